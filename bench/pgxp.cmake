# bench_pgxp runs the translator's workout program (tests/recompiler/fixtures)
# through its translated module with precision tracking off and on. Like
# bench_recompiler it brings its own game lookups in place of the build's
# game module.
corvane_translated_fixture(workout "${CMAKE_SOURCE_DIR}/tests/recompiler/fixtures/workout.c"
                           "${CMAKE_CURRENT_BINARY_DIR}/pgxp_bench" pgxp_program_sources pgxp_program_exe)
target_compile_definitions(bench_${name} PRIVATE WORKOUT_EXE="${pgxp_program_exe}")
target_sources(bench_${name} PRIVATE ${pgxp_program_sources}
  "${CMAKE_SOURCE_DIR}/tests/recompiler/run/game_switch.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/guest_machine.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/clock_fixture.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/test_paths.cpp")
# game_switch.cpp's lookups are the ones the module registration finds.
set_property(TARGET bench_${name} PROPERTY LINK_LIBRARIES
  corvane_all benchmark::benchmark benchmark::benchmark_main)
target_include_directories(bench_${name} PRIVATE "${CMAKE_SOURCE_DIR}")
