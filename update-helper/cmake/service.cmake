# Host service control, health messages and the health check, session barrier and registry, and
# the stand-in service control manager and named pipes beneath them.
vesk_update_sources(
  src/platform/canonical_path_linux.cpp
  src/platform/named_pipe_linux.cpp
  src/platform/service_control.cpp
  src/platform/service_control_store.cpp
  src/transport/health_frame.cpp
  src/transport/health_frame_header.cpp
  src/transport/health_messages.cpp
  src/vesk_update_barrier.cpp
  src/vesk_update_bootstrap.cpp
  src/vesk_update_health.cpp
  src/vesk_update_health_reply.cpp
  src/vesk_update_paths.cpp
  src/vesk_update_process_identity.cpp
  src/vesk_update_random.cpp
  src/vesk_update_service.cpp
  src/vesk_update_service_binding.cpp
  src/vesk_update_service_image.cpp
  src/vesk_update_sessions.cpp
)

if(VESKARA_BUILD_TESTS)
  # The host stand-in installed by tests, and the helpers that install it.
  add_library(vesk_service_test_support STATIC
    tests/service/support/host_installation.cpp
    tests/service/support/session_owners.cpp
  )
  veskara_warnings(vesk_service_test_support)
  target_include_directories(vesk_service_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/service)
  veskara_test_paths(vesk_service_test_support VESKARA_TEST_HOST_IMAGE $<TARGET_FILE:tavrix_host>)
  target_link_libraries(vesk_service_test_support PUBLIC vesk_update_test_support GTest::gtest)
  add_dependencies(vesk_service_test_support tavrix_host)

  add_executable(vesk_service_tests
    tests/service/health_check_test.cpp
    tests/service/health_frame_test.cpp
    tests/service/health_messages_test.cpp
    tests/service/health_reply_test.cpp
    tests/service/named_pipe_test.cpp
    tests/service/service_image_test.cpp
    tests/service/service_test.cpp
    tests/service/sessions_test.cpp
  )
  veskara_warnings(vesk_service_tests)
  # The transaction fixture of helper-transaction's tests, for the rollback service.
  target_link_libraries(vesk_service_tests PRIVATE vesk_service_test_support vesk_transaction_test_support
                                                   GTest::gtest_main)
  gtest_discover_tests(vesk_service_tests TEST_PREFIX "service." DISCOVERY_MODE PRE_TEST)
endif()
