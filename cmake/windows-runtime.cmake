# What the Windows build's programs need around them. Every program, the module and the DLLs they
# load go to one folder, bin/, as they are shipped: the system looks for a program's DLLs beside
# it first.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The compiler's runtime DLLs, shared by the programs, the module and the toolkit.
set(cdroms_runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    find_file(found_${dll} ${dll} PATHS /usr/i686-w64-mingw32/lib NO_DEFAULT_PATH)
    set(found ${found_${dll}})
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "the compiler's runtime ${dll} was not found")
  endif()
  list(APPEND cdroms_runtime_dlls ${found})
endforeach()
get_target_property(cdroms_toolkit_dll Qt5::Core IMPORTED_LOCATION_RELEASE)
if(NOT cdroms_toolkit_dll)
  get_target_property(cdroms_toolkit_dll Qt5::Core LOCATION)
endif()
file(COPY ${cdroms_runtime_dlls} ${cdroms_toolkit_dll} DESTINATION ${CMAKE_BINARY_DIR}/bin)

# Boost.Format is headers only, and Debian's headers serve every target. Only they are made
# visible to the Windows build, not the rest of the build machine's include folder.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/boost-headers)
if(NOT EXISTS ${CMAKE_BINARY_DIR}/boost-headers/boost)
  file(CREATE_LINK /usr/include/boost ${CMAKE_BINARY_DIR}/boost-headers/boost SYMBOLIC)
endif()
add_library(Boost::boost INTERFACE IMPORTED)
set_target_properties(Boost::boost PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/boost-headers)

# The toolkit's release DLL asserts nothing; without this its inline code would call qt_assert.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
