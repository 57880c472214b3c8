// The few calls of the system that the programs built for Microsoft's C++ ABI make, declared
// here: those builds have no system headers of their own (clang and lld-link alone). The import
// libraries come from kernel32.def and version.def.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned int UINT;
typedef uint16_t WCHAR;
typedef void* HANDLE;
typedef struct module_handle* HMODULE;
typedef void* FARPROC;
typedef DWORD(__stdcall* LPTHREAD_START_ROUTINE)(void*);

#define WINAPI __stdcall
#define INFINITE 0xFFFFFFFFu
#define MAX_PATH 260

extern "C" {
__declspec(dllimport) HMODULE WINAPI LoadLibraryW(const wchar_t* name);
__declspec(dllimport) FARPROC WINAPI GetProcAddress(HMODULE module, const char* name);
__declspec(dllimport) BOOL WINAPI FreeLibrary(HMODULE module);
__declspec(dllimport) HMODULE WINAPI GetModuleHandleW(const wchar_t* name);
__declspec(dllimport) DWORD WINAPI GetModuleFileNameW(HMODULE module, wchar_t* path, DWORD size);
__declspec(dllimport) DWORD WINAPI GetLastError();
__declspec(dllimport) DWORD WINAPI GetVersion();
__declspec(dllimport) HANDLE WINAPI CreateThread(void* attributes, size_t stack, LPTHREAD_START_ROUTINE start,
                                                 void* parameter, DWORD flags, DWORD* id);
__declspec(dllimport) DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
__declspec(dllimport) BOOL WINAPI CloseHandle(HANDLE handle);
__declspec(dllimport) BOOL WINAPI QueryPerformanceCounter(int64_t* count);
__declspec(dllimport) BOOL WINAPI QueryPerformanceFrequency(int64_t* frequency);

__declspec(dllimport) DWORD WINAPI GetFileVersionInfoSizeW(const wchar_t* file, DWORD* unused);
__declspec(dllimport) BOOL WINAPI GetFileVersionInfoW(const wchar_t* file, DWORD unused, DWORD size, void* data);
__declspec(dllimport) BOOL WINAPI VerQueryValueW(const void* data, const wchar_t* key, void** value, UINT* length);
}
