# What the Windows build's programs need around them. Every program and the module go to one
# folder, bin/, as they are shipped; they link the toolkit and the compiler's runtime in, so no
# other DLL goes with them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Boost.Format is headers only, and Debian's headers serve every target. Only they are made
# visible to the Windows build, not the rest of the build machine's include folder.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/boost-headers)
if(NOT EXISTS ${CMAKE_BINARY_DIR}/boost-headers/boost)
  file(CREATE_LINK /usr/include/boost ${CMAKE_BINARY_DIR}/boost-headers/boost SYMBOLIC)
endif()
add_library(Boost::boost INTERFACE IMPORTED)
set_target_properties(Boost::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/boost-headers)

# The version resource every shipped binary carries: the project's version, and the version of
# the interfaces it is reached through, as interfaces.h defines it, which a host reads with
# GetFileVersionInfoW before it loads the module (docs/host-guide.md).
enable_language(RC)
file(STRINGS ${PROJECT_SOURCE_DIR}/plugins/cdroms/interfaces.h cdroms_interface_line
     REGEX "^#define CDROMS_INTERFACE_VERSION [0-9]+$")
string(REGEX REPLACE ".* " "" CDROMS_INTERFACE_VERSION "${cdroms_interface_line}")
if(NOT CDROMS_INTERFACE_VERSION)
  message(FATAL_ERROR "plugins/cdroms/interfaces.h defines no CDROMS_INTERFACE_VERSION")
endif()
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE cdroms_notice REGEX "^Copyright ")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/plugins/cdroms/interfaces.h ${PROJECT_SOURCE_DIR}/LICENSE)

#   cdroms_version_resource(TARGET DESCRIPTION)
function(cdroms_version_resource target description)
  get_target_property(type ${target} TYPE)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(CDROMS_RC_NAME ${name})
  set(CDROMS_RC_DESCRIPTION "${description}")
  set(CDROMS_RC_COPYRIGHT "${cdroms_notice}; MIT licence")
  if(type STREQUAL "EXECUTABLE")
    set(CDROMS_RC_TYPE VFT_APP)
    set(CDROMS_RC_FILE ${name}.exe)
  else()
    set(CDROMS_RC_TYPE VFT_DLL)
    set(CDROMS_RC_FILE ${name}.dll)
  endif()
  set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
  list(APPEND parts 0 0 0 0)
  list(SUBLIST parts 0 4 parts)
  string(REPLACE ";" "," CDROMS_RC_VERSION_COMMAS "${parts}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
