# The fixture tests run the guest programs through exe_runner and check
# mkexe's output.
foreach(tool exe_runner mkexe guest_tests)
  if(TARGET ${tool})
    add_dependencies(test_core ${tool})
  endif()
endforeach()

# The dispatch, delivery and scheduler tests call the stand-in BIOS's
# functions: this program runs on the stand-in's BIOS module.
target_link_libraries(test_core PRIVATE corvane_standin_bios)
