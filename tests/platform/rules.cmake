# The stack sampler names the test's own functions through the dynamic symbol table.
target_link_options(test_platform PRIVATE -rdynamic)
