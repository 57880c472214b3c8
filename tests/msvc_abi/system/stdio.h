// The runtime's output calls, as the system's msvcrt.dll exports them (msvcrt.def).
#pragma once

extern "C" {
__declspec(dllimport) int __cdecl printf(const char* format, ...);
__declspec(dllimport) int __cdecl puts(const char* text);
__declspec(dllimport) int __cdecl fflush(void* stream);  // null: every stream
}
