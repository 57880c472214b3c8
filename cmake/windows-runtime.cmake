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
