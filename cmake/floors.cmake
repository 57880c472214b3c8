# Who may include whom. A library offers its headers only through an include directory of its
# own, which holds links to exactly the headers it offers: a file can then include only what the
# libraries it links offer, besides its own folder's headers. There is no include directory for
# the whole tree; tests/, testing/ and bench/, which may use everything, add the tree themselves.
# scripts/check-includes.sh checks the same table by reading the includes.
#
#   cdroms_offer(TARGET PUBLIC|INTERFACE HEADER...)  HEADER relative to the tree, as included
#   cdroms_own_folder(TARGET FOLDER...)              TARGET's own sources see FOLDER's headers

function(cdroms_header_links root)
  foreach(header ${ARGN})
    get_filename_component(dir ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
  endforeach()
endfunction()

function(cdroms_offer target scope)
  set(root ${CMAKE_BINARY_DIR}/offered/${target})
  cdroms_header_links(${root} ${ARGN})
  target_include_directories(${target} ${scope} ${root})
endfunction()

function(cdroms_own_folder target)
  set(headers)
  foreach(folder ${ARGN})
    file(GLOB_RECURSE found RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND headers ${found})
  endforeach()
  set(root ${CMAKE_BINARY_DIR}/own/${target})
  cdroms_header_links(${root} ${headers})
  target_include_directories(${target} PRIVATE ${root})
endfunction()
