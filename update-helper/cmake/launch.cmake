# Prepare and launch: the handoff, the helper copy, the boot recovery task through the task tool,
# the receipts, and the backup and tree swap the apply run works with.
vesk_update_sources(
  src/vesk_update_apply_entry.cpp
  src/vesk_update_backup.cpp
  src/vesk_update_handoff.cpp
  src/vesk_update_helper_bundle.cpp
  src/vesk_update_launch.cpp
  src/vesk_update_prepare.cpp
  src/vesk_update_receipt.cpp
  src/vesk_update_recovery_task.cpp
  src/vesk_update_swap.cpp
  src/vesk_update_task_tool.cpp
)

if(VESKARA_BUILD_TESTS)
  add_library(vesk_launch_test_support STATIC
    tests/launch/support/task_tool.cpp
  )
  veskara_warnings(vesk_launch_test_support)
  target_include_directories(vesk_launch_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/launch)
  veskara_test_paths(vesk_launch_test_support VESKARA_TEST_SCHTASKS_IMAGE $<TARGET_FILE:schtasks_standin>)
  target_link_libraries(vesk_launch_test_support PUBLIC vesk_transaction_test_support vesk_service_test_support)
  add_dependencies(vesk_launch_test_support schtasks_standin)

  # Packaged by the tests as the update's "veskara-update-helper.exe".
  add_executable(vesk_apply_entry_probe tests/launch/support/apply_entry_probe.cpp)
  veskara_warnings(vesk_apply_entry_probe)
  target_link_libraries(vesk_apply_entry_probe PRIVATE vesk_update_core_testing)
  vesk_packaged_helper(vesk_apply_entry_probe)

  add_executable(vesk_launch_tests
    tests/launch/backup_test.cpp
    tests/launch/helper_bundle_test.cpp
    tests/launch/helper_launch_test.cpp
    tests/launch/receipt_test.cpp
    tests/launch/recovery_task_test.cpp
    tests/launch/swap_test.cpp
  )
  veskara_warnings(vesk_launch_tests)
  target_link_libraries(vesk_launch_tests PRIVATE vesk_launch_test_support GTest::gtest_main)
  veskara_test_paths(vesk_launch_tests
    VESKARA_HELPER_TESTING_BINARY $<TARGET_FILE:veskara-update-helper-testing>
    VESKARA_APPLY_ENTRY_PROBE $<TARGET_FILE:vesk_apply_entry_probe>)
  add_dependencies(vesk_launch_tests veskara-update-helper-testing vesk_apply_entry_probe)
  gtest_discover_tests(vesk_launch_tests TEST_PREFIX "launch." DISCOVERY_MODE PRE_TEST)
endif()
