# The OpenGL runs of exe_runner draw the guest fixtures.
foreach(tool exe_runner guest_tests)
  if(TARGET ${tool})
    add_dependencies(test_render_gl ${tool})
  endif()
endforeach()
