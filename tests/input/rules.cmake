# The guest fixture of the pads and cards runs through exe_runner.
foreach(tool exe_runner guest_tests)
  if(TARGET ${tool})
    add_dependencies(test_input ${tool})
  endif()
endforeach()
