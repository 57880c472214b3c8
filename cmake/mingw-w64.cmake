# Windows with the MinGW-w64 cross compilers, the test programs run through Wine: what the
# toolchain files of the two targets share, 32-bit (mingw-w64-i686.cmake) and 64-bit
# (mingw-w64-x86_64.cmake), which set CMAKE_SYSTEM_PROCESSOR and CDROMS_WINE first.
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
#   -DCDROMS_WINDOWS_TOOLKIT=PREFIX   the toolkit built for this target (scripts/windows-toolkit.sh)
#
# The -posix compilers are used: the -win32 ones have no std::thread or std::mutex. The module
# and every program link the compiler's runtime in (libstdc++, libgcc, winpthread), as the
# module links the toolkit in: cdroms.dll imports only the system's DLLs, so it loads beside
# whatever runtime or toolkit DLLs a host brings, and from any folder. Nothing is thrown from one
# of them into another: each unwinds with a runtime of its own.
set(CMAKE_SYSTEM_NAME Windows)
set(cdroms_mingw ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${cdroms_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${cdroms_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${cdroms_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${cdroms_mingw})
if(CDROMS_WINDOWS_TOOLKIT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CDROMS_WINDOWS_TOOLKIT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR ${CDROMS_WINE})
