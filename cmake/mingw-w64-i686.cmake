# 32-bit Windows with the MinGW-w64 cross compilers, the test programs run through Wine.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
#   -DCDROMS_WINDOWS_TOOLKIT=PREFIX   the toolkit built for this target (scripts/windows-toolkit.sh)
#
# The -posix compilers are used: the -win32 ones have no std::thread or std::mutex. Programs and
# the module link the compiler's runtime as DLLs, one copy for the whole process: an exception
# crosses from the module into the host only when both unwind with the same runtime. The build
# puts those DLLs beside its programs (cmake/windows-runtime.cmake); a missing one makes Wine
# exit with 53 and, with WINEDEBUG=-all, no message.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
if(CDROMS_WINDOWS_TOOLKIT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CDROMS_WINDOWS_TOOLKIT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CDROMS_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CDROMS_WINE})
