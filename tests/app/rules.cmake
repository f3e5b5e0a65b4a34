# The start-up tests run the program itself from a copy in a temporary folder.
add_dependencies(test_app corvane)
