# The built-in BIOS's build checks read the image, its ELF and the
# translated module; the boot test runs the BIOS in this process through
# exe_runner's boot code; the fixture tests run exe_runner itself.
target_link_libraries(test_${label} PRIVATE corvane_recomp)
target_sources(test_${label} PRIVATE "${CMAKE_SOURCE_DIR}/tools/exe_runner/bios_boot.cpp")
foreach(tool exe_runner bios_fixtures bios_disc_fixtures mkdisc openbios_image)
  if(TARGET ${tool})
    add_dependencies(test_${label} ${tool})
  endif()
endforeach()
