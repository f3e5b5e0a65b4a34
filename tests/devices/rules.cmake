# The geometry scene test runs a guest fixture program in process.
if(TARGET guest_tests)
  add_dependencies(test_devices guest_tests)
endif()
