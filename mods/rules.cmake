# The packages that declare the built-in features (mods/bundled, one
# id/version/manifest.toml each) go to mods/bundled beside the program, the
# store root the program reads. Anything that links the mods library brings
# the copy up to date.
file(GLOB_RECURSE bundled_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/mods/bundled/*")
set(bundled_out "${CMAKE_BINARY_DIR}/mods/bundled")
set(bundled_stamp "${CMAKE_BINARY_DIR}/mods/bundled.stamp")
add_custom_command(
  OUTPUT "${bundled_stamp}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${bundled_out}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_SOURCE_DIR}/mods/bundled" "${bundled_out}"
  COMMAND ${CMAKE_COMMAND} -E touch "${bundled_stamp}"
  DEPENDS ${bundled_files}
  COMMENT "Copying the bundled mod packages"
  VERBATIM)
add_custom_target(corvane_bundled_mods DEPENDS "${bundled_stamp}")
add_dependencies(corvane_mods corvane_bundled_mods)
