# 32-bit Windows (cmake/mingw-w64.cmake): cdroms.dll for 32-bit hosts, as the contract names.
set(CMAKE_SYSTEM_PROCESSOR i686)
find_program(CDROMS_WINE NAMES wine REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
