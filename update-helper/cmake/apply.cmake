# The apply run of the helper copy: its steps, the recovery worker, and the tests that run whole
# updates, crash them and recover them.
vesk_update_sources(
  src/vesk_update_apply_run.cpp
  src/vesk_update_apply_steps.cpp
  src/vesk_update_recover.cpp
)

if(VESKARA_BUILD_TESTS)
  # A testing helper of version 1.5.7, carried by the package that follows a committed update.
  add_executable(veskara-update-helper-testing-1.5.7 src/main.cpp)
  veskara_warnings(veskara-update-helper-testing-1.5.7)
  target_link_libraries(veskara-update-helper-testing-1.5.7 PRIVATE vesk_update_core_testing)
  vesk_packaged_helper(veskara-update-helper-testing-1.5.7)
  target_compile_definitions(veskara-update-helper-testing-1.5.7 PRIVATE VESKARA_PROGRAM_HELPER_VERSION="1.5.7")

  add_library(vesk_apply_test_support STATIC
    tests/apply/support/power_loss.cpp
    tests/apply/support/update_stage.cpp
    tests/host_control/support/tray_process.cpp
  )
  veskara_warnings(vesk_apply_test_support)
  target_include_directories(vesk_apply_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/apply
                                                            ${CMAKE_CURRENT_SOURCE_DIR}/tests/host_control)
  veskara_test_paths(vesk_apply_test_support PUBLIC
    VESKARA_HELPER_TESTING_BINARY $<TARGET_FILE:veskara-update-helper-testing>
    VESKARA_HELPER_TESTING_155_BINARY $<TARGET_FILE:veskara-update-helper-testing-1.5.5>
    VESKARA_HELPER_TESTING_157_BINARY $<TARGET_FILE:veskara-update-helper-testing-1.5.7>)
  target_link_libraries(vesk_apply_test_support PUBLIC vesk_launch_test_support)
  add_dependencies(vesk_apply_test_support veskara-update-helper-testing veskara-update-helper-testing-1.5.5
                                           veskara-update-helper-testing-1.5.7)

  add_executable(vesk_apply_tests
    tests/apply/apply_run_test.cpp
    tests/apply/apply_steps_test.cpp
    tests/apply/crash_matrix_test.cpp
    tests/apply/end_to_end_test.cpp
  )
  veskara_warnings(vesk_apply_tests)
  target_link_libraries(vesk_apply_tests PRIVATE vesk_apply_test_support GTest::gtest_main)
  # Each test runs whole updates with several processes and a 15 s health-check bound: counted as
  # three processors, so a loaded machine runs fewer at once and no check misses its bound.
  gtest_discover_tests(vesk_apply_tests TEST_PREFIX "apply." DISCOVERY_MODE PRE_TEST
    PROPERTIES PROCESSORS 3)

  # The power-loss rows share one recording per scenario, kept below the build folder: a row only
  # rebuilds a disk and boots it, mostly waiting, so each counts as one processor. Only the first
  # row of a scenario records; the others wait for its lock.
  add_executable(vesk_power_loss_tests tests/apply/power_loss_test.cpp)
  veskara_warnings(vesk_power_loss_tests)
  target_link_libraries(vesk_power_loss_tests PRIVATE vesk_apply_test_support GTest::gtest_main)
  veskara_test_paths(vesk_power_loss_tests
    VESKARA_POWER_LOSS_CACHE ${CMAKE_CURRENT_BINARY_DIR}/power-loss-recordings
    VESKARA_TEST_HOST_IMAGE $<TARGET_FILE:tavrix_host>
    VESKARA_TEST_SCHTASKS_IMAGE $<TARGET_FILE:schtasks_standin>)
  gtest_discover_tests(vesk_power_loss_tests TEST_PREFIX "apply." DISCOVERY_MODE PRE_TEST
    PROPERTIES PROCESSORS 1)
endif()
