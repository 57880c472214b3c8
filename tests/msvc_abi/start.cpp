// The entry point of the programs built for Microsoft's C++ ABI without a C++ library: what the
// compiler's own start-up would do, in the little these programs need. They have no static
// objects with constructors, so nothing else needs running before main().
#include <stdlib.h>

extern "C" {
__declspec(dllimport) int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int wildcards, int* start_info);
}

int main(int argc, char** argv);

// Referenced wherever floating point is used; the runtime needs no more than its presence.
extern "C" int _fltused = 0;

extern "C" void __cdecl mainCRTStartup() {
    int argc = 0;
    char** argv = nullptr;
    char** env = nullptr;
    int start_info = 0;
    __getmainargs(&argc, &argv, &env, 0, &start_info);
    exit(main(argc, argv));
}
