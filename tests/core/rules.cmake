# The fixture tests run the guest programs through exe_runner and check
# mkexe's output.
foreach(tool exe_runner mkexe guest_tests)
  if(TARGET ${tool})
    add_dependencies(test_core ${tool})
  endif()
endforeach()

# The dispatch, delivery and scheduler tests call the stand-ins'
# functions: this program runs on the stand-ins' BIOS and game modules.
target_link_libraries(test_core PRIVATE corvane_standin_bios corvane_standin_game)
