# Binding and transaction, journal, signed envelope, trees, package checks and staging.
vesk_update_sources(
  src/platform/directory_listing_linux.cpp
  src/platform/file_position_linux.cpp
  src/vesk_update_base64.cpp
  src/vesk_update_binding.cpp
  src/vesk_update_candidate.cpp
  src/vesk_update_envelope.cpp
  src/vesk_update_file_chunks.cpp
  src/vesk_update_journal.cpp
  src/vesk_update_journal_record.cpp
  src/vesk_update_package.cpp
  src/vesk_update_phase.cpp
  src/vesk_update_sha256.cpp
  src/vesk_update_staging.cpp
  src/vesk_update_transaction.cpp
  src/vesk_update_tree.cpp
  src/vesk_update_tree_cache.cpp
  src/vesk_update_tree_walk.cpp
  src/vesk_update_zip_reader.cpp
)

if(VESKARA_BUILD_TESTS)
  find_package(ZLIB REQUIRED)

  # Test-only helpers: a byte-level ZIP writer and the envelope signer.
  add_library(vesk_transaction_test_support STATIC
    tests/transaction/support/envelope_signer.cpp
    tests/transaction/support/package_builder.cpp
    tests/transaction/support/file_bytes.cpp
    tests/transaction/support/transaction_fixture.cpp
    tests/transaction/support/zip_writer.cpp
  )
  veskara_warnings(vesk_transaction_test_support)
  target_include_directories(vesk_transaction_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/transaction
                                                                  ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_link_libraries(vesk_transaction_test_support PUBLIC vesk_update_test_support ZLIB::ZLIB)

  add_executable(vesk_transaction_tests
    tests/transaction/base64_test.cpp
    tests/transaction/envelope_test.cpp
    tests/transaction/journal_test.cpp
    tests/transaction/package_test.cpp
    tests/transaction/phase_test.cpp
    tests/transaction/staging_test.cpp
    tests/transaction/transaction_test.cpp
    tests/transaction/tree_test.cpp
    tests/transaction/zip_reader_test.cpp
  )
  veskara_warnings(vesk_transaction_tests)
  target_link_libraries(vesk_transaction_tests PRIVATE vesk_transaction_test_support GTest::gtest_main)
  gtest_discover_tests(vesk_transaction_tests TEST_PREFIX "transaction." DISCOVERY_MODE PRE_TEST)
endif()
