# 64-bit Windows (cmake/mingw-w64.cmake): cdroms.dll for 64-bit hosts, from the same sources.
# Its programs run under Wine's 64-bit loader, in a 64-bit prefix.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
find_program(CDROMS_WINE NAMES wine64 HINTS /usr/lib/wine REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
