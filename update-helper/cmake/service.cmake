# Host service control, health messages and the health check, session barrier and registry, and
# the stand-in service control manager and named pipes beneath them.
vesk_update_sources(
  src/platform/service_control.cpp
  src/platform/service_control_store.cpp
  src/platform/named_pipe_linux.cpp
  src/transport/health_frame_header.cpp
  src/transport/health_frame.cpp
  src/transport/health_messages.cpp
)

if(VESKARA_BUILD_TESTS)
  add_executable(vesk_service_tests
    tests/service/health_frame_test.cpp
    tests/service/health_messages_test.cpp
  )
  veskara_warnings(vesk_service_tests)
  target_include_directories(vesk_service_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/service)
  target_link_libraries(vesk_service_tests PRIVATE vesk_update_core_testing GTest::gtest_main)
  gtest_discover_tests(vesk_service_tests TEST_PREFIX "service." DISCOVERY_MODE PRE_TEST)
endif()
