// What the Windows backend's files share: the system's own types for the layer's.
//
// platform.h comes first: windows.h spells the DRIVE_ and ERROR_ names as macros, and the
// system's functions are reached by `::`.
#pragma once

#include "platform/platform.h"

#include <windows.h>

namespace platform::detail {

static_assert(sizeof(WCHAR) == sizeof(wchar_t), "a UTF-16 unit is the system's wide character");
static_assert(sizeof(DWORD) == sizeof(::DWORD), "a DWORD is 32 bits");

inline const wchar_t* wide(LPCWSTR text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* wide(LPWSTR text) { return reinterpret_cast<wchar_t*>(text); }
inline ::DWORD* dword(LPDWORD value) { return reinterpret_cast<::DWORD*>(value); }

}  // namespace platform::detail
