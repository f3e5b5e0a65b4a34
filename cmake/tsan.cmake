# The ThreadSanitizer build: only the sources that run on more than one
# thread by design (the render thread's command ring and its clock, the
# present-thread worker, frame generation's counters) and their tests, so
# it stays small and fast. The whole program cannot take
# this sanitizer next to AddressSanitizer, and does not need to.
# scripts/test configures it in a build folder of its own and runs it.
set(CORVANE_TSAN_SOURCES
  platform/host_clock.cpp
  render_gl/ring/gl_clock.cpp
  render_gl/ring/gl_ring.cpp
  render_gl/ring/gl_ring_worker.cpp
  render_gl/ring/gl_present_worker.cpp
  present/framegen/framegen_counts.cpp)
set(CORVANE_TSAN_TESTS tests/render_gl/ring/*_test.cpp tests/present/framegen/framegen_counts_test.cpp)

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -fsanitize=thread -g -O1)
add_link_options(-fsanitize=thread)

list(TRANSFORM CORVANE_TSAN_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")
add_library(corvane_tsan_subjects STATIC ${CORVANE_TSAN_SOURCES})
target_include_directories(corvane_tsan_subjects PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(corvane_tsan_subjects PUBLIC Threads::Threads)

list(TRANSFORM CORVANE_TSAN_TESTS PREPEND "${CMAKE_SOURCE_DIR}/")
file(GLOB tsan_tests CONFIGURE_DEPENDS ${CORVANE_TSAN_TESTS})
add_executable(test_tsan ${tsan_tests})
target_link_libraries(test_tsan PRIVATE corvane_tsan_subjects GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_tsan
  DISCOVERY_TIMEOUT 120
  # A report is a failure, not a warning to scroll past.
  PROPERTIES LABELS tsan ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1" TIMEOUT 300)
