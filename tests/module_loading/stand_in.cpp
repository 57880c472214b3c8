// A DLL that stands in for another build of a library a host may ship beside itself
// (Qt5Core.dll, libstdc++-6.dll): it says which one it is, and nothing else.
extern "C" __declspec(dllexport) const char* CDROMS_STAND_IN_FUNCTION() { return CDROMS_STAND_IN; }
