# The disc tests drive the image tools, and compare against zlib.
target_link_libraries(test_disc_audio PRIVATE ZLIB::ZLIB)
if(TARGET mkdisc AND TARGET disc_tool)
  add_dependencies(test_disc_audio mkdisc disc_tool)
endif()
# The drive's guest test and the SPU tone test run fixture programs through
# exe_runner.
foreach(tool exe_runner guest_tests)
  if(TARGET ${tool})
    add_dependencies(test_disc_audio ${tool})
  endif()
endforeach()
