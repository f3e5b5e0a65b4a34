# The guest drawing test runs the fixture programs through exe_runner.
foreach(tool exe_runner guest_tests)
  if(TARGET ${tool})
    add_dependencies(test_gpu ${tool})
  endif()
endforeach()
