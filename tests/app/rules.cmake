# The start-up tests run the program itself from a copy in a temporary folder.
add_dependencies(test_app corvane)
# The crash reports name the test's own functions through the dynamic symbol table.
target_link_options(test_app PRIVATE -rdynamic)
# The program runs of the start-up tests boot a disc that mkdisc writes.
if(TARGET mkdisc)
  add_dependencies(test_app mkdisc)
endif()
# The native tier's program test compiles the default game's overlay with
# the toolchain folder beside the program.
if(TARGET overlay_toolchain)
  add_dependencies(test_app overlay_toolchain)
endif()
