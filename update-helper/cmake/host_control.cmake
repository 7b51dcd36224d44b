# Closing the host's processes (with the stand-in restart manager beneath it), and admitting and
# starting the installed host.
vesk_update_sources(
  src/platform/restart_manager_linux.cpp
  src/vesk_update_host_processes.cpp
)

if(VESKARA_BUILD_TESTS)
  add_executable(vesk_host_control_tests
    tests/host_control/host_processes_test.cpp
    tests/host_control/service_streams_test.cpp
    tests/host_control/support/tray_process.cpp
  )
  veskara_warnings(vesk_host_control_tests)
  target_include_directories(vesk_host_control_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/host_control)
  target_link_libraries(vesk_host_control_tests PRIVATE vesk_service_test_support GTest::gtest_main)
  gtest_discover_tests(vesk_host_control_tests TEST_PREFIX "host_control." DISCOVERY_MODE PRE_TEST)
endif()
