# What our own code is compiled with besides the build type's and the packager's flags:
# warnings, the sanitizers a build asks for, and failure reports that name their source file as
# the tree knows it (plugins/cdroms/cdroms.cpp), never the absolute path of the machine that
# built it. They sit on one interface target that every target of the tree links
# (cdroms_link_build_flags, called once all are defined), so that no target is forgotten and
# nothing reaches the targets of the libraries built beside ours.
add_library(cdroms_build_flags INTERFACE)
# C++ only: the resource compiler of the Windows build takes none of them.
function(cdroms_build_flags_compile)
  foreach(option ${ARGN})
    target_compile_options(cdroms_build_flags INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${option}>")
  endforeach()
endfunction()
cdroms_build_flags_compile(-Wall -Wextra "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

if(CDROMS_SANITIZE)
  # Hosts reach the module's objects by slot position and hand in objects of their own making,
  # whose type information the module never sees: the vptr check has nothing to compare.
  cdroms_build_flags_compile(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                             -fno-sanitize-recover=undefined)
  target_link_options(cdroms_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(CDROMS_THREAD_SANITIZE)
  cdroms_build_flags_compile(-fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(cdroms_build_flags INTERFACE -fsanitize=thread)
endif()
if(CDROMS_FUZZ)
  cdroms_build_flags_compile(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                             -fno-sanitize-recover=undefined)
  target_link_options(cdroms_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(WIN32)
  # The toolkit's release DLL asserts nothing; without this its inline code would call qt_assert.
  target_compile_definitions(cdroms_build_flags INTERFACE $<$<NOT:$<CONFIG:Debug>>:QT_NO_DEBUG>)
endif()

# Every target compiled from the tree links cdroms_build_flags; those of folders outside it
# (GoogleTest's sources, built for the Windows build) do not.
function(cdroms_link_build_flags)
  cdroms_targets_below(targets ${PROJECT_SOURCE_DIR})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH place ${PROJECT_SOURCE_DIR} ${source_dir})
    if(type MATCHES "^(UTILITY|INTERFACE_LIBRARY)$" OR place MATCHES "^[.][.]/")
      continue()
    endif()
    target_link_libraries(${target} PRIVATE cdroms_build_flags)
  endforeach()
endfunction()
