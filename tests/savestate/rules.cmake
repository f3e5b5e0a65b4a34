# The program-level save-state tests run exe_runner on a guest fixture, the
# program on the default game, and the Python state reader.
foreach(tool corvane exe_runner guest_tests)
  if(TARGET ${tool})
    add_dependencies(test_savestate ${tool})
  endif()
endforeach()
