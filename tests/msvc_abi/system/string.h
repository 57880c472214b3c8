// The runtime's string calls, as the system's msvcrt.dll exports them (msvcrt.def).
#pragma once

#include <stddef.h>

extern "C" {
__declspec(dllimport) int __cdecl memcmp(const void* a, const void* b, size_t n);
__declspec(dllimport) void* __cdecl memcpy(void* to, const void* from, size_t n);
__declspec(dllimport) void* __cdecl memset(void* to, int c, size_t n);
__declspec(dllimport) int __cdecl strcmp(const char* a, const char* b);
__declspec(dllimport) size_t __cdecl strlen(const char* text);
__declspec(dllimport) char* __cdecl strstr(const char* text, const char* part);
}
