# The module is built from the build's variant image with the toolchain folder.
target_compile_definitions(bench_${name} PRIVATE CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
foreach(dep overlay_toolchain openbios_variant_image)
  if(TARGET ${dep})
    add_dependencies(bench_${name} ${dep})
  endif()
endforeach()
