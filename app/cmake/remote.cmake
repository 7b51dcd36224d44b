# The remote-desktop window: its tabs, its pages, the painting of the peer's screen and the pointer
# and key regions that hand input to the session.
target_sources(veskara_desktop PRIVATE
  src/desktop/pages/connection_tab_page_state.cpp
  src/desktop/pages/remote_page.cpp
  src/desktop/pages/remote_page_state.cpp
  src/desktop/pages/remote_tab_page.cpp
  src/desktop/screen/desktop_remote_screen.cpp
  src/desktop/widgets/camera_raw_pointer_mouse_region.cpp
  src/desktop/widgets/cursor_paint.cpp
  src/desktop/widgets/hover_region.cpp
  src/desktop/widgets/image_cursor_rule.cpp
  src/desktop/widgets/image_paint.cpp
  src/desktop/widgets/image_paint_layout.cpp
  src/desktop/widgets/image_painter.cpp
  src/desktop/widgets/layer_stack.cpp
  src/desktop/widgets/raw_key_focus_scope.cpp
  src/desktop/widgets/raw_pointer_mouse_region.cpp
  src/desktop/widgets/remote_tab_label.cpp
  src/desktop/widgets/remote_toolbar.cpp
  src/desktop/widgets/toolbar_state.cpp
  src/desktop/widgets/view_style_updater.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/remote_window.cpp)

if(VESKARA_BUILD_TESTS)
  # The painters, layouts and regions, offscreen and without a core.
  add_executable(remote_paint_tests
    tests/remote/remote_paint_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(remote_paint_tests)
  target_include_directories(remote_paint_tests PRIVATE tests/remote tests/support)
  target_link_libraries(remote_paint_tests PRIVATE ${VESKARA_APP_UP_TO_desktop} Qt6::Test GTest::gtest)
  gtest_discover_tests(remote_paint_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # Remote windows over the stand-in core.
  add_executable(remote_window_tests
    tests/remote/remote_page_test.cpp
    tests/remote/remote_window_test.cpp
    tests/remote/session_dialogs_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(remote_window_tests)
  target_include_directories(remote_window_tests PRIVATE tests/remote tests/support)
  target_compile_definitions(remote_window_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(remote_window_tests PRIVATE ${VESKARA_APP_UP_TO_instance} tavrix GTest::gtest)
  gtest_discover_tests(remote_window_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
