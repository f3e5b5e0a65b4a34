# The fixture tests run the guest programs through exe_runner and check
# mkexe's output.
foreach(tool exe_runner mkexe guest_tests)
  if(TARGET ${tool})
    add_dependencies(test_core ${tool})
  endif()
endforeach()
