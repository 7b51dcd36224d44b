# Keyboard and pointer input of a session: the platform's key and pointer events, the HID usage
# table, and the input model's keys, mouse messages and pointer mapping.
target_sources(veskara_native PRIVATE
  src/native/hid_usage_table.cpp
  src/native/key_adapter.cpp
  src/native/keyboard_lock_state.cpp
  src/native/pointer_adapter.cpp
  src/native/xkb_key_adapter.cpp)
target_sources(veskara_models PRIVATE
  src/models/input_model.cpp
  src/models/input_model_mapping.cpp
  src/models/input_model_mouse.cpp
  src/models/input_model_reads.cpp
  src/models/relative_mouse_model.cpp
  src/models/to_release_keys.cpp)

if(VESKARA_BUILD_TESTS)
  # The adapters and the HID table, without a core.
  add_executable(input_tests
    tests/input/hid_usage_table_test.cpp
    tests/input/key_adapter_test.cpp
    tests/input/pointer_adapter_test.cpp
    tests/input/pointer_mapping_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(input_tests)
  target_include_directories(input_tests PRIVATE tests/input tests/support)
  target_link_libraries(input_tests PRIVATE ${VESKARA_APP_UP_TO_models} Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(input_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # Frames and the mapping across windows on a scaled screen.
  add_executable(input_scaled_tests
    tests/input/scaled_screen_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(input_scaled_tests)
  target_include_directories(input_scaled_tests PRIVATE tests/input tests/support)
  target_link_libraries(input_scaled_tests PRIVATE ${VESKARA_APP_UP_TO_models} Qt6::Test GTest::gtest)
  gtest_discover_tests(input_scaled_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # The input model over the stand-in core: what reaches the core, read from its call log.
  add_executable(input_core_tests
    tests/input/focus_scope_window.cpp
    tests/input/input_end_to_end_test.cpp
    tests/input/input_model_keys_test.cpp
    tests/input/input_model_mouse_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(input_core_tests)
  target_include_directories(input_core_tests PRIVATE tests/input tests/models tests/frame_core tests/frame_windows tests/support)
  target_compile_definitions(input_core_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(input_core_tests PRIVATE ${VESKARA_APP_UP_TO_models} tavrix Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(input_core_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # Keys and clicks through a remote window's page over the stand-in core.
  add_executable(input_remote_tests
    tests/input/input_remote_window_test.cpp
    tests/input/window_pointer.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(input_remote_tests)
  target_include_directories(input_remote_tests PRIVATE tests/remote tests/support)
  target_compile_definitions(input_remote_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(input_remote_tests PRIVATE ${VESKARA_APP_UP_TO_instance} tavrix Qt6::Test GTest::gtest)
  gtest_discover_tests(input_remote_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
