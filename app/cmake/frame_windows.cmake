# Window instances, the multi-window facility, the sub-window manager, window geometry and links.
target_sources(veskara_common PRIVATE
  src/common/links.cpp
  src/common/state_global.cpp
  src/common/window_types.cpp)
target_sources(veskara_platform PRIVATE
  src/platform/link_channel.cpp
  src/platform/multi_window_facility.cpp
  src/platform/native_window_manager.cpp
  src/platform/shift_key_listener.cpp
  src/platform/window_border.cpp
  src/platform/window_call_value.cpp
  src/platform/window_event_source.cpp
  src/platform/window_frame.cpp)
target_sources(veskara_utils PRIVATE
  src/utils/connection_requests.cpp
  src/utils/deferred_runner.cpp
  src/utils/precise_frame_ticker.cpp
  src/utils/detached_task.cpp
  src/utils/last_window_position.cpp
  src/utils/monitor_switch.cpp
  src/utils/platform_instance_core.cpp
  src/utils/tavrix_multi_window_manager.cpp
  src/utils/window_geometry.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/app_main.cpp
  src/instance/launch_dispatch.cpp
  src/instance/window_instance.cpp
  src/instance/window_process.cpp)

veskara_app_test(frame_windows_tests UP_TO instance PREFIX "frame_windows."
  SOURCES
    tests/frame_windows/launch_dispatch_test.cpp
    tests/frame_windows/window_geometry_test.cpp
    tests/frame_windows/multi_window_manager_test.cpp
    tests/frame_windows/links_test.cpp
    tests/frame_windows/window_start_test.cpp
    tests/frame_windows/main_window_calls_test.cpp
    tests/frame_windows/monitor_switch_test.cpp
    tests/frame_windows/window_lifetime_test.cpp
    tests/frame_windows/log_masking_test.cpp
  LIBRARIES Qt6::Test GTest::gmock)
# Window instances over the stand-in core.
veskara_app_test(frame_windows_core_tests UP_TO instance PREFIX "frame_windows." STANDIN_CORE
  SOURCES tests/frame_windows/real_core_test.cpp)
# Two starts of the program itself.
veskara_app_test(frame_windows_process_tests PREFIX "frame_windows."
  SOURCES tests/frame_windows/second_start_test.cpp
  LIBRARIES Qt6::Widgets
  PATHS TAVRIX_LIBRARY_PATH $<TARGET_FILE:tavrix> VESKARA_APP_PATH $<TARGET_FILE:veskara-app>
  DEPENDS tavrix veskara-app)
