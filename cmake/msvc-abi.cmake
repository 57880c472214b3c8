# Programs built for Microsoft's C++ ABI, as most Windows hosts are: clang for
# i686-pc-windows-msvc (or x86_64-pc-windows-msvc in the 64-bit build) and lld-link, against the
# system's own msvcrt.dll and kernel32.dll,
# without a C++ library. The build has no system headers for that target:
# tests/msvc_abi/system/ declares the calls these programs make, its .def files are their
# import libraries, and start.cpp their entry point.
#
#   cdroms_msvc_program(NAME SOURCE...)   bin/NAME.exe, built with everything else
find_program(CDROMS_CLANG NAMES clang++ clang REQUIRED)
find_program(CDROMS_LLD_LINK NAMES lld-link REQUIRED)
find_program(CDROMS_DLLTOOL NAMES llvm-dlltool REQUIRED)

set(cdroms_msvc_source ${PROJECT_SOURCE_DIR}/tests/msvc_abi)
set(cdroms_msvc_build ${CMAKE_BINARY_DIR}/msvc-abi)
file(MAKE_DIRECTORY ${cdroms_msvc_build})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(cdroms_msvc_target x86_64-pc-windows-msvc)
  set(cdroms_msvc_machine i386:x86-64)
else()
  set(cdroms_msvc_target i686-pc-windows-msvc)
  set(cdroms_msvc_machine i386)
endif()
set(cdroms_msvc_flags --target=${cdroms_msvc_target} -std=c++17 -O2 -Wall -Wextra -ffreestanding -fno-exceptions
    -fno-rtti -isystem ${cdroms_msvc_source}/system -I${CMAKE_BINARY_DIR}/offered/cdroms_interfaces
    -I${CMAKE_BINARY_DIR}/package-include
    "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

set(cdroms_msvc_libraries)
foreach(dll kernel32 msvcrt version)
  # The .def files name the 32-bit symbols, __stdcall's decorated with their argument bytes
  # (@N); 64-bit Windows has one calling convention and no decoration.
  set(def ${cdroms_msvc_source}/${dll}.def)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    file(READ ${def} names)
    string(REGEX REPLACE "@[0-9]+" "" names "${names}")
    set(def ${cdroms_msvc_build}/${dll}.def)
    file(WRITE ${def} "${names}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cdroms_msvc_source}/${dll}.def)
  endif()
  add_custom_command(OUTPUT ${cdroms_msvc_build}/${dll}.lib
    COMMAND ${CDROMS_DLLTOOL} -m ${cdroms_msvc_machine} -k -d ${def} -l ${cdroms_msvc_build}/${dll}.lib
    DEPENDS ${def} VERBATIM)
  list(APPEND cdroms_msvc_libraries ${cdroms_msvc_build}/${dll}.lib)
endforeach()

function(cdroms_msvc_object source object)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CDROMS_CLANG} ${cdroms_msvc_flags} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source} DEPFILE ${object}.d VERBATIM)
endfunction()

cdroms_msvc_object(${cdroms_msvc_source}/start.cpp ${cdroms_msvc_build}/start.obj)
# What every such program links; the target owns the rules that make it.
add_custom_target(cdroms_msvc_runtime DEPENDS ${cdroms_msvc_build}/start.obj ${cdroms_msvc_libraries})

function(cdroms_msvc_program name)
  set(objects ${cdroms_msvc_build}/start.obj)
  foreach(source ${ARGN})
    get_filename_component(stem ${source} NAME_WE)
    set(object ${cdroms_msvc_build}/${name}-${stem}.obj)
    cdroms_msvc_object(${source} ${object})
    list(APPEND objects ${object})
  endforeach()
  set(program ${CMAKE_BINARY_DIR}/bin/${name}.exe)
  add_custom_command(OUTPUT ${program}
    COMMAND ${CDROMS_LLD_LINK} /nologo /nodefaultlib /entry:mainCRTStartup /subsystem:console /out:${program}
            ${objects} ${cdroms_msvc_libraries}
    DEPENDS ${objects} ${cdroms_msvc_libraries} VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${program})
  add_dependencies(${name} cdroms_msvc_runtime)
endfunction()
