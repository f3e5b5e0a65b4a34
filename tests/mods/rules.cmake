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
