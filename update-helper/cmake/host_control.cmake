# Closing the host's processes (with the stand-in restart manager beneath it), and admitting and
# starting the installed host.
vesk_update_sources(
  src/platform/restart_manager_linux.cpp
  src/vesk_update_host_processes.cpp
  src/vesk_update_host_start.cpp
)

# The helper's own version is compiled into each program that links the libraries (not into the
# libraries), so one program can carry another version: VESKARA_PROGRAM_HELPER_VERSION.
foreach(t vesk_update_core vesk_update_core_testing)
  target_sources(${t} INTERFACE
    "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_CURRENT_SOURCE_DIR}/src/vesk_update_helper_version.cpp>")
  target_compile_definitions(${t} INTERFACE VESKARA_HELPER_VERSION_DEFAULT="${VESKARA_HELPER_VERSION}")
endforeach()

if(VESKARA_BUILD_TESTS)
  # A testing helper of the installed version 1.5.5, for installations that an update leaves behind.
  add_executable(veskara-update-helper-testing-1.5.5 src/main.cpp)
  veskara_warnings(veskara-update-helper-testing-1.5.5)
  target_link_libraries(veskara-update-helper-testing-1.5.5 PRIVATE vesk_update_core_testing)
  vesk_packaged_helper(veskara-update-helper-testing-1.5.5)
  target_compile_definitions(veskara-update-helper-testing-1.5.5 PRIVATE VESKARA_PROGRAM_HELPER_VERSION="1.5.5")

  add_executable(vesk_host_control_tests
    tests/host_control/host_processes_test.cpp
    tests/host_control/host_start_test.cpp
    tests/host_control/service_streams_test.cpp
    tests/host_control/support/tray_process.cpp
  )
  veskara_warnings(vesk_host_control_tests)
  target_include_directories(vesk_host_control_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/host_control)
  target_link_libraries(vesk_host_control_tests PRIVATE vesk_service_test_support vesk_transaction_test_support
                                                        GTest::gtest_main)
  veskara_test_paths(vesk_host_control_tests
    VESKARA_HELPER_TESTING_BINARY $<TARGET_FILE:veskara-update-helper-testing>
    VESKARA_HELPER_TESTING_155_BINARY $<TARGET_FILE:veskara-update-helper-testing-1.5.5>)
  add_dependencies(vesk_host_control_tests veskara-update-helper-testing veskara-update-helper-testing-1.5.5)
  gtest_discover_tests(vesk_host_control_tests TEST_PREFIX "host_control." DISCOVERY_MODE PRE_TEST)
endif()
