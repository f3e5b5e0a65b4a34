# The derived-disc build runs the xdelta3 decoder found beside the program:
# the build puts a link to the system's xdelta3 there.
find_program(CORVANE_XDELTA3_PROGRAM xdelta3)
if(CORVANE_XDELTA3_PROGRAM)
  add_custom_command(
    OUTPUT "${CMAKE_BINARY_DIR}/xdelta3"
    COMMAND ${CMAKE_COMMAND} -E create_symlink "${CORVANE_XDELTA3_PROGRAM}" "${CMAKE_BINARY_DIR}/xdelta3"
    COMMENT "Linking xdelta3 beside the program"
    VERBATIM)
  add_custom_target(corvane_xdelta3_link DEPENDS "${CMAKE_BINARY_DIR}/xdelta3")
  add_dependencies(corvane_mod_runtime corvane_xdelta3_link)
endif()
