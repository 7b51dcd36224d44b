# Platform layer, failure words, value rules, strict JSON, command line and workspace.

set(VESKARA_UPDATE_TRUST_KEY "CORiKfpghoJdh8/k5076NDBvl4ZFpayJ91i9t9zL/aA=" CACHE STRING
    "The maker's Ed25519 update key, standard Base64 (44 characters)")
set(VESKARA_HELPER_VERSION "1.5.6" CACHE STRING "The update helper's own version")
set(VESKARA_UPDATE_ORIGIN "https://downloads.veskara.example" CACHE STRING
    "The maker's download origin: scheme and host, no trailing slash")
# The public half of the test key in tests/support/test_keys.h; only the testing library has it.
set(VESKARA_TEST_TRUST_KEY "5Bzt3loKZR8Df/+hMGOHs/Vgdxg4jFQHuW4hqJZ3FfY=")

vesk_update_sources(
  src/vesk_update_build_values.cpp
  src/vesk_update_cli.cpp
  src/vesk_update_dacl.cpp
  src/vesk_update_dispatch.cpp
  src/vesk_update_hex.cpp
  src/vesk_update_json.cpp
  src/vesk_update_file_version.cpp
  src/vesk_update_outcome.cpp
  src/vesk_update_rules.cpp
  src/vesk_update_runtime.cpp
  src/vesk_update_unicode.cpp
  src/vesk_update_workspace.cpp
  src/platform/clock_linux.cpp
  src/platform/drives_linux.cpp
  src/platform/elevation_linux.cpp
  src/platform/file_handle_linux.cpp
  src/platform/file_version_linux.cpp
  src/platform/files_linux.cpp
  src/platform/plain_file_linux.cpp
  src/platform/locks_linux.cpp
  src/platform/process_start_linux.cpp
  src/platform/processes_linux.cpp
  src/platform/security_linux.cpp
  src/platform/sys_error.cpp
  src/platform/test_hooks.cpp
)

foreach(t vesk_update_core vesk_update_core_testing)
  target_compile_definitions(${t} PRIVATE
    VESKARA_HELPER_VERSION="${VESKARA_HELPER_VERSION}"
    VESKARA_UPDATE_ORIGIN="${VESKARA_UPDATE_ORIGIN}")
endforeach()
target_compile_definitions(vesk_update_core PRIVATE
  VESKARA_UPDATE_TRUST_KEY="${VESKARA_UPDATE_TRUST_KEY}")
target_compile_definitions(vesk_update_core_testing PRIVATE
  VESKARA_UPDATE_TRUST_KEY="${VESKARA_TEST_TRUST_KEY}")

if(VESKARA_BUILD_TESTS)
  add_library(vesk_update_test_support STATIC
    tests/support/run_program.cpp
    tests/support/temp_windows_root.cpp)
  veskara_warnings(vesk_update_test_support)
  target_include_directories(vesk_update_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(vesk_update_test_support PUBLIC vesk_update_core_testing GTest::gtest)

  add_executable(vesk_update_foundation_tests
    tests/foundation/build_values_test.cpp
    tests/foundation/cli_test.cpp
    tests/foundation/dacl_test.cpp
    tests/foundation/file_version_test.cpp
    tests/foundation/helper_binary_test.cpp
    tests/foundation/json_test.cpp
    tests/foundation/outcome_test.cpp
    tests/foundation/platform_test.cpp
    tests/foundation/process_start_test.cpp
    tests/foundation/rules_test.cpp
    tests/foundation/unicode_test.cpp
    tests/foundation/workspace_test.cpp)
  veskara_warnings(vesk_update_foundation_tests)
  target_link_libraries(vesk_update_foundation_tests PRIVATE vesk_update_test_support
                                                             GTest::gtest_main)
  veskara_test_paths(vesk_update_foundation_tests
    VESKARA_HELPER_PRODUCT_BINARY $<TARGET_FILE:veskara-update-helper>
    VESKARA_HELPER_TESTING_BINARY $<TARGET_FILE:veskara-update-helper-testing>)
  target_compile_definitions(vesk_update_foundation_tests PRIVATE
    VESKARA_UPDATE_TRUST_KEY="${VESKARA_UPDATE_TRUST_KEY}")
  add_dependencies(vesk_update_foundation_tests veskara-update-helper veskara-update-helper-testing)
  gtest_discover_tests(vesk_update_foundation_tests DISCOVERY_MODE PRE_TEST)
endif()
