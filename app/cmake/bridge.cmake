# The core-library bindings: sources in veskara_bridge, tests in app/tests/generated_bridge/.
target_sources(veskara_bridge PRIVATE
  src/generated_bridge/core_call_error.cpp
  src/generated_bridge/event_to_ui.cpp
  src/generated_bridge/msg_from_ui.cpp
  src/generated_bridge/tavrix_impl.cpp
  src/generated_bridge/tavrix_library.cpp
  src/generated_bridge/tavrix_platform.cpp
  src/generated_bridge/tavrix_ports.cpp
  src/generated_bridge/tavrix_reply.cpp
  src/generated_bridge/tavrix_stream.cpp
  src/generated_bridge/tavrix_types.cpp
  src/generated_bridge/tavrix_wire.cpp
  src/generated_bridge/wire_value.cpp)

if(VESKARA_BUILD_TESTS)
  find_package(Threads REQUIRED)
  # A small core that answers with whatever a test prepares, for the call-convention tests.
  add_library(bridge_test_core SHARED tests/generated_bridge/misbehaving_core.cpp)
  veskara_warnings(bridge_test_core)
  target_include_directories(bridge_test_core PRIVATE src)
  set_target_properties(bridge_test_core PROPERTIES CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(bridge_test_core PRIVATE Threads::Threads)

  # A test executable run against one core library, whose file it knows as CORE_DEFINE.
  function(bridge_test_executable name core core_define)
    add_executable(${name} ${ARGN} tests/support/test_main.cpp)
    veskara_warnings(${name})
    target_compile_definitions(${name} PRIVATE ${core_define}="$<TARGET_FILE:${core}>")
    target_include_directories(${name} PRIVATE tests/support)
    target_link_libraries(${name} PRIVATE veskara_bridge ${core} GTest::gtest Qt6::Test)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endfunction()

  bridge_test_executable(bridge_tests bridge_test_core BRIDGE_TEST_CORE_PATH
    tests/generated_bridge/wire_value_test.cpp
    tests/generated_bridge/call_convention_test.cpp)
  # All operations of the table against the stand-in core.
  bridge_test_executable(bridge_table_tests tavrix BRIDGE_STANDIN_CORE_PATH
    tests/generated_bridge/operation_table_test.cpp)
endif()
