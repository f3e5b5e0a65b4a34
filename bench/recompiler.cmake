# bench_recompiler runs the translator's compiled guest programs
# (tests/recompiler/fixtures: workout, mixer) through the runtime translated
# and interpreted. Like the differential test it links the runtime without
# the build's game module and switches to each program's translated module.
set(bench_program_sources)
foreach(program workout mixer)
  corvane_translated_fixture(${program} "${CMAKE_SOURCE_DIR}/tests/recompiler/fixtures/${program}.c"
                             "${CMAKE_CURRENT_BINARY_DIR}/recompiler_bench" program_sources program_exe)
  list(APPEND bench_program_sources ${program_sources})
  string(TOUPPER "${program}" upper)
  target_compile_definitions(bench_${name} PRIVATE ${upper}_EXE="${program_exe}")
endforeach()
target_sources(bench_${name} PRIVATE ${bench_program_sources}
  "${CMAKE_SOURCE_DIR}/tests/recompiler/run/game_switch.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/guest_machine.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/clock_fixture.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/test_paths.cpp")
set_property(TARGET bench_${name} PROPERTY LINK_LIBRARIES
  corvane_standin_bios corvane_all benchmark::benchmark benchmark::benchmark_main)
target_include_directories(bench_${name} PRIVATE "${CMAKE_SOURCE_DIR}")
