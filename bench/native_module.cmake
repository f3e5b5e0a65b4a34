# bench_native_module translates its guest loop with the translator's
# library and starts gcc through the tests' child-process helper.
target_link_libraries(bench_${name} PRIVATE corvane_recomp)
target_sources(bench_${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support/run_program.cpp")
target_include_directories(bench_${name} PRIVATE "${CMAKE_SOURCE_DIR}")
