// The runtime's memory and exit calls, as the system's msvcrt.dll exports them (msvcrt.def).
#pragma once

#include <stddef.h>

extern "C" {
__declspec(dllimport) void* __cdecl malloc(size_t size);
__declspec(dllimport) void __cdecl free(void* block);
__declspec(dllimport) void __cdecl exit(int status);
}
