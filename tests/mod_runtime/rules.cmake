# The program runs start the program on the default game, rebuild its disc
# with mkdisc and find files on it with disc_tool.
add_dependencies(test_mod_runtime corvane)
foreach(tool mkdisc disc_tool)
  if(TARGET ${tool})
    add_dependencies(test_mod_runtime ${tool})
  endif()
endforeach()
