# Binding and transaction, journal, signed envelope, trees, package checks and staging.
vesk_update_sources(
  src/vesk_update_base64.cpp
  src/vesk_update_zip_reader.cpp
)

if(VESKARA_BUILD_TESTS)
  find_package(ZLIB REQUIRED)

  # Test-only helpers: a byte-level ZIP writer and the envelope signer.
  add_library(vesk_transaction_test_support STATIC
    tests/transaction/support/zip_writer.cpp
    tests/transaction/support/temp_dir.cpp
  )
  veskara_warnings(vesk_transaction_test_support)
  target_include_directories(vesk_transaction_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/transaction
                                                                  ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(vesk_transaction_test_support PUBLIC vesk_update_core_testing ZLIB::ZLIB)

  add_executable(vesk_transaction_tests
    tests/transaction/base64_test.cpp
    tests/transaction/zip_reader_test.cpp
  )
  veskara_warnings(vesk_transaction_tests)
  target_link_libraries(vesk_transaction_tests PRIVATE vesk_transaction_test_support GTest::gtest_main)
  gtest_discover_tests(vesk_transaction_tests TEST_PREFIX "transaction." DISCOVERY_MODE PRE_TEST)
endif()
