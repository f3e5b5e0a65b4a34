# The capture program tests run exe_runner on the default game's disc and
# on a disc they pack with mkdisc around a BIOS fixture program.
foreach(tool exe_runner demo_disc bios_disc_fixtures mkdisc openbios_image)
  if(TARGET ${tool})
    add_dependencies(test_${label} ${tool})
  endif()
endforeach()
