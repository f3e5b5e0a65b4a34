# The start-up tests run the program itself from a copy in a temporary folder.
add_dependencies(test_app corvane)
# The crash reports name the test's own functions through the dynamic symbol table.
target_link_options(test_app PRIVATE -rdynamic)
