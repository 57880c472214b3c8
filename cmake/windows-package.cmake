# The package for host authors, made from the Windows build: cdroms-VERSION-win32.zip
# (cpack -G ZIP in build-win), or cdroms-VERSION-win64.zip from the 64-bit build, one folder
# holding
#
#   cdroms.dll, cdroms-host.exe      stripped; nothing else is needed beside them
#   include/cdroms/interfaces.h     the classes a host reaches the module through
#   host-guide.md, sample_host.cpp  how to host the module, and the smallest host that does
#   source/                         cdroms-host's own source, as the tree holds it
#   LICENSE.txt                     the terms of the project's own code (MIT)
#   licences/                       those of what cdroms.dll and cdroms-host.exe link in
#
# The module links the toolkit in statically; the toolkit's licence (LGPL 3) then asks that the
# user can link the module again against another build of it. This project's sources and build
# scripts are that relinkable form (the README says so); the licences go with the binaries.
set(CDROMS_TOOLKIT_LICENCES ${CDROMS_WINDOWS_TOOLKIT}/licences)
if(NOT EXISTS ${CDROMS_TOOLKIT_LICENCES}/LICENSE.LGPL3)
  message(FATAL_ERROR "the toolkit in ${CDROMS_WINDOWS_TOOLKIT} has no licences; build it with scripts/windows-toolkit.sh")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/plugins/cdroms/interfaces.h DESTINATION include/cdroms)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/docs/host-guide.md ${PROJECT_SOURCE_DIR}/docs/sample_host.cpp DESTINATION .)
foreach(file host/loader/module.h host/loader/module.cpp host/loader/module_windows.cpp)
  get_filename_component(folder ${file} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${file} DESTINATION source/${folder})
endforeach()
file(GLOB host_sources ${PROJECT_SOURCE_DIR}/host/windows/*.cpp ${PROJECT_SOURCE_DIR}/host/windows/*.h)
install(FILES ${host_sources} DESTINATION source/host/windows)
install(FILES ${PROJECT_SOURCE_DIR}/plugins/cdroms/interfaces.h DESTINATION source/plugins/cdroms)

# The toolkit's terms and the notices of the parts of it the Core library holds; the compiler's
# runtime (libstdc++ and libgcc under the GCC Runtime Library Exception, winpthreads and the
# MinGW-w64 start-up code under their own notices), as the build machine's packages give them.
install(FILES ${CDROMS_TOOLKIT_LICENCES}/LICENSE.LGPL3 ${CDROMS_TOOLKIT_LICENCES}/LICENSE.GPL2
              ${CDROMS_TOOLKIT_LICENCES}/LICENSE.GPL3 ${CDROMS_TOOLKIT_LICENCES}/LICENSE.GPL3-EXCEPT
        DESTINATION licences/toolkit)
file(GLOB toolkit_parts LIST_DIRECTORIES true ${CDROMS_TOOLKIT_LICENCES}/*)
foreach(part ${toolkit_parts})
  if(IS_DIRECTORY ${part})
    install(DIRECTORY ${part} DESTINATION licences/toolkit)
  endif()
endforeach()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CDROMS_WINDOWS_BITS 64)
  set(runtime_package gcc-mingw-w64-x86-64-posix-runtime)
else()
  set(CDROMS_WINDOWS_BITS 32)
  set(runtime_package gcc-mingw-w64-i686-posix-runtime)
endif()
foreach(package ${runtime_package} mingw-w64-common)
  if(NOT EXISTS /usr/share/doc/${package}/copyright)
    message(FATAL_ERROR "the licence of the compiler's runtime was not found: /usr/share/doc/${package}/copyright")
  endif()
  install(FILES /usr/share/doc/${package}/copyright DESTINATION licences/runtime RENAME ${package}.txt)
endforeach()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cdroms)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME cdroms-${PROJECT_VERSION}-win${CDROMS_WINDOWS_BITS})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
