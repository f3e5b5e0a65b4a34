# The fixture manifests that should read are valid TOML for another reader
# too (Debian 12's python3 has tomllib).
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND Python3_VERSION VERSION_GREATER_EQUAL 3.11)
  add_test(NAME mods_fixtures_load_with_tomllib
    COMMAND "${Python3_EXECUTABLE}" "${dir}/manifest/data/load_with_tomllib.py" "${dir}/manifest/data/good")
  set_tests_properties(mods_fixtures_load_with_tomllib PROPERTIES LABELS mods)
endif()

# The default game's package is checked against the EXE this build makes,
# and the plug-in audit runs as the program itself.
add_dependencies(test_mods corvane)
if(TARGET demo_disc)
  add_dependencies(test_mods demo_disc)
endif()

# What the selection file's writer makes is TOML for Python's reader too:
# the test program writes a selection with awkward texts, the script
# compares what tomllib finds in it with the values the program saved.
if(Python3_Interpreter_FOUND AND Python3_VERSION VERSION_GREATER_EQUAL 3.11)
  set(state_export "${CMAKE_CURRENT_BINARY_DIR}/mods_state_export")
  add_test(NAME mods_state_written COMMAND test_mods --gtest_filter=SelectionSave.ExportForTomllib)
  set_tests_properties(mods_state_written PROPERTIES LABELS mods FIXTURES_SETUP mods_state_export
    ENVIRONMENT "CORVANE_STATE_EXPORT=${state_export}")
  add_test(NAME mods_state_loads_with_tomllib
    COMMAND "${Python3_EXECUTABLE}" "${dir}/store/data/state_with_tomllib.py" "${state_export}")
  set_tests_properties(mods_state_loads_with_tomllib PROPERTIES LABELS mods FIXTURES_REQUIRED mods_state_export)
endif()
