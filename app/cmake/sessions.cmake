# The session bundle and its models: event dispatch, frames, per-peer states and the records that
# travel between windows.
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
  src/models/terminal_model.cpp
  src/models/view_style.cpp)
# The window's side of the session models' UI seam.
target_sources(veskara_widgets PRIVATE
  src/widgets/quality_monitor.cpp
  src/widgets/window_session_ui.cpp)

if(VESKARA_BUILD_TESTS)
  # Pure records and registry rules.
  add_executable(sessions_tests
    tests/models/coords_records_test.cpp
    tests/models/shared_state_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(sessions_tests)
  target_include_directories(sessions_tests PRIVATE tests/models tests/support)
  target_link_libraries(sessions_tests PRIVATE ${VESKARA_APP_UP_TO_models} Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(sessions_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # Against the stand-in core's simulated peer.
  add_executable(sessions_core_tests
    tests/models/canvas_model_test.cpp
    tests/models/displays_test.cpp
    tests/models/event_dispatch_test.cpp
    tests/models/peer_info_test.cpp
    tests/models/quality_recording_test.cpp
    tests/models/permissions_test.cpp
    tests/models/session_bundle_test.cpp
    tests/models/session_displays_end_to_end_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(sessions_core_tests)
  target_include_directories(sessions_core_tests PRIVATE tests/models tests/frame_core tests/frame_windows tests/support)
  target_compile_definitions(sessions_core_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(sessions_core_tests PRIVATE ${VESKARA_APP_UP_TO_models} tavrix Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(sessions_core_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # Window instances over the stand-in core: the global FFI and the sessions' UI services.
  add_executable(sessions_window_tests
    tests/models/window_sessions_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(sessions_window_tests)
  target_include_directories(sessions_window_tests PRIVATE tests/support)
  target_compile_definitions(sessions_window_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(sessions_window_tests PRIVATE ${VESKARA_APP_UP_TO_instance} tavrix GTest::gtest)
  gtest_discover_tests(sessions_window_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # The session overlays, rendered offscreen.
  add_executable(sessions_widget_tests
    tests/models/quality_monitor_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(sessions_widget_tests)
  target_include_directories(sessions_widget_tests PRIVATE tests/support)
  target_link_libraries(sessions_widget_tests PRIVATE ${VESKARA_APP_UP_TO_widgets} GTest::gtest)
  gtest_discover_tests(sessions_widget_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
