# The session bundle and its models: event dispatch, frames, per-peer states and the records that
# travel between windows.
target_sources(veskara_common PRIVATE src/common/frame_copy.cpp)
target_sources(veskara_models PRIVATE
  src/models/cached_peer_data.cpp
  src/models/canvas_coords.cpp
  src/models/canvas_model.cpp
  src/models/cursor_coords.cpp
  src/models/display.cpp
  src/models/edge_scroll_fallback_state.cpp
  src/models/elevation_model.cpp
  src/models/ffi.cpp
  src/models/ffi_model.cpp
  src/models/ffi_model_displays.cpp
  src/models/ffi_model_msgbox.cpp
  src/models/ffi_model_peer_info.cpp
  src/models/ffi_model_permissions.cpp
  src/models/ffi_model_side_features.cpp
  src/models/frame_decoder.cpp
  src/models/image_model.cpp
  src/models/input_model_keyboard_mode.cpp
  src/models/json_fields.cpp
  src/models/peer_info.cpp
  src/models/quality_monitor_model.cpp
  src/models/recording_model.cpp
  src/models/remote_window_coords.cpp
  src/models/scroll_controller.cpp
  src/models/scroll_style.cpp
  src/models/shared_state.cpp
  src/models/system_clipboard.cpp
  src/models/view_style.cpp)
# Range-checked whole numbers from the peer and the core.
target_sources(veskara_common PRIVATE src/common/checked_int.cpp)
# The window's side of the session models' UI seam.
target_sources(veskara_widgets PRIVATE
  src/widgets/quality_monitor.cpp
  src/widgets/window_session_ui.cpp)

# Pure records and registry rules.
veskara_app_test(sessions_tests UP_TO models
  SOURCES tests/models/coords_records_test.cpp tests/models/frame_copy_test.cpp tests/models/shared_state_test.cpp
  INCLUDES tests/models
  LIBRARIES Qt6::Test GTest::gmock)
# Against the stand-in core's simulated peer.
veskara_app_test(sessions_core_tests UP_TO models STANDIN_CORE
  SOURCES
    tests/models/canvas_model_test.cpp
    tests/models/displays_test.cpp
    tests/models/event_dispatch_test.cpp
    tests/models/peer_info_test.cpp
    tests/models/quality_recording_test.cpp
    tests/models/permissions_test.cpp
    tests/models/session_bundle_test.cpp
    tests/models/session_displays_end_to_end_test.cpp
  INCLUDES tests/models tests/frame_core tests/frame_windows
  LIBRARIES Qt6::Test GTest::gmock)
# Window instances over the stand-in core: the global FFI and the sessions' UI services.
veskara_app_test(sessions_window_tests UP_TO instance STANDIN_CORE
  SOURCES tests/models/window_sessions_test.cpp)
# The session overlays, rendered offscreen.
veskara_app_test(sessions_widget_tests UP_TO widgets
  SOURCES tests/models/quality_monitor_test.cpp)
