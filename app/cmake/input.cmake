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
  src/models/input_model_wheel.cpp
  src/models/relative_mouse_model.cpp
  src/models/to_release_keys.cpp)

target_sources(veskara_desktop PRIVATE
  src/desktop/widgets/relative_mouse_hint.cpp)

# The adapters and the HID table, without a core.
veskara_app_test(input_tests UP_TO models
  SOURCES
    tests/input/hid_usage_table_test.cpp
    tests/input/key_adapter_test.cpp
    tests/input/pointer_adapter_test.cpp
    tests/input/pointer_mapping_test.cpp
  INCLUDES tests/input
  LIBRARIES Qt6::Test GTest::gmock)
# Frames and the mapping across windows on a scaled screen.
veskara_app_test(input_scaled_tests UP_TO models
  SOURCES tests/input/scaled_screen_test.cpp
  INCLUDES tests/input
  LIBRARIES Qt6::Test)
# The input model over the stand-in core: what reaches the core, read from its call log.
veskara_app_test(input_core_tests UP_TO models STANDIN_CORE
  SOURCES
    tests/input/focus_scope_window.cpp
    tests/input/input_end_to_end_test.cpp
    tests/input/input_model_keys_test.cpp
    tests/input/input_model_mouse_test.cpp
    tests/input/input_model_wheel_test.cpp
    tests/input/relative_mouse_test.cpp
  INCLUDES tests/input tests/models tests/frame_core tests/frame_windows
  LIBRARIES Qt6::Test GTest::gmock)
# Keys and clicks through a remote window's page over the stand-in core.
veskara_app_test(input_remote_tests UP_TO instance STANDIN_CORE
  SOURCES tests/input/input_remote_window_test.cpp tests/input/window_pointer.cpp
  INCLUDES tests/remote
  LIBRARIES Qt6::Test)
