# The boot runs through exe_runner's boot code and the disc is made with
# mkdisc's writer; the image lies in the build.
target_sources(bench_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tools/exe_runner/bios_boot.cpp"
                                      "${CMAKE_SOURCE_DIR}/tools/mkdisc/iso_writer.cpp")
target_compile_definitions(bench_${name} PRIVATE CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
if(TARGET openbios_image)
  add_dependencies(bench_${name} openbios_image)
endif()
