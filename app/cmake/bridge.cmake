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
endif()
veskara_app_test(bridge_tests UP_TO bridge
  SOURCES tests/generated_bridge/wire_value_test.cpp tests/generated_bridge/call_convention_test.cpp
  LIBRARIES bridge_test_core Qt6::Test
  PATHS BRIDGE_TEST_CORE_PATH $<TARGET_FILE:bridge_test_core>)
# All operations of the table against the stand-in core.
veskara_app_test(bridge_table_tests UP_TO bridge
  SOURCES tests/generated_bridge/operation_table_test.cpp
  LIBRARIES tavrix Qt6::Test
  PATHS BRIDGE_STANDIN_CORE_PATH $<TARGET_FILE:tavrix>)
