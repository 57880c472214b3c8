# The sample disc, made at build time: nested directories, names outside ASCII, a hidden file, a
# file of some megabytes and one of 48 MiB, for cp's progress bar.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/sample-disc.stamp
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/make-sample-disc.sh ${CMAKE_BINARY_DIR}/sample-disc 48
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/sample-disc.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/make-sample-disc.sh
  COMMENT "Making the sample disc")
add_custom_target(sample_disc ALL DEPENDS ${CMAKE_BINARY_DIR}/sample-disc.stamp)
