# The translator's library (decoding, discovery, emission, the programs' entry).
target_link_libraries(test_${label} PRIVATE corvane_recomp)

# The differential test (tests/recompiler/run): every guest/tests fixture
# program relinked inside the game code window, translated by corvane-game
# into a module of its own, and run through the runtime translated and
# interpreted. The program links the runtime without the build's game
# module: its own lookups switch between the fixture modules.
if(NOT CORVANE_MIPS_GCC)
  message(STATUS "mipsel-linux-gnu-gcc not found: the translator's differential test is not built")
  return()
endif()

set(fx_dir "${CMAKE_CURRENT_BINARY_DIR}/recompiler_fixtures")
file(GLOB fx_srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/guest/tests/*.S")
# Compiled programs of the translator's own.
file(GLOB fx_c_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/recompiler/fixtures/*.c")
list(APPEND fx_srcs ${fx_c_srcs})
set(fx_sources)
set(fx_decls "")
set(fx_rows "")
foreach(src IN LISTS fx_srcs)
  get_filename_component(name "${src}" NAME_WE)
  corvane_translated_fixture(${name} "${src}" "${fx_dir}" outputs exe)
  list(APPEND fx_sources ${outputs})
  string(APPEND fx_decls "namespace fx_${name} { extern const GameModuleTables k_tables; }\n")
  string(APPEND fx_rows "    {\"${name}\", \"${exe}\", &fx_${name}::k_tables},\n")
endforeach()
list(LENGTH fx_srcs fx_count)
set(registry "${fx_dir}/fixture_registry.cpp")
file(CONFIGURE OUTPUT "${registry}" CONTENT
"// The fixture modules of the differential test (written by tests/recompiler/rules.cmake).
#include \"tests/recompiler/run/fixture_registry.h\"

${fx_decls}
const TranslatedFixture k_translated_fixtures[] = {
${fx_rows}    {nullptr, nullptr, nullptr},
};
const unsigned k_translated_fixture_count = ${fx_count};
")

file(GLOB run_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/recompiler/run/*.cpp")
file(GLOB support_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp")
add_executable(test_recompiler_run ${run_srcs} ${support_srcs} ${fx_sources} "${registry}")
target_link_libraries(test_recompiler_run PRIVATE corvane_recomp corvane_all
                      GTest::gtest GTest::gmock GTest::gtest_main)
target_include_directories(test_recompiler_run PRIVATE "${CMAKE_SOURCE_DIR}")
target_compile_definitions(test_recompiler_run PRIVATE
  CORVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(test_recompiler_run
  DISCOVERY_MODE PRE_TEST
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
  PROPERTIES LABELS recompiler ENVIRONMENT "SDL_AUDIODRIVER=dummy")
