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
  src/desktop/widgets/pass_through_layer.cpp
  src/desktop/widgets/raw_key_focus_scope.cpp
  src/desktop/widgets/raw_pointer_mouse_region.cpp
  src/desktop/widgets/remote_tab_label.cpp
  src/desktop/widgets/remote_toolbar.cpp
  src/desktop/widgets/toolbar_state.cpp
  src/desktop/widgets/view_style_updater.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/remote_window.cpp)

# The painters, layouts and regions, offscreen and without a core.
veskara_app_test(remote_paint_tests UP_TO desktop
  SOURCES tests/remote/remote_paint_test.cpp
  INCLUDES tests/remote
  LIBRARIES Qt6::Test)
# Remote windows over the stand-in core.
veskara_app_test(remote_window_tests UP_TO instance STANDIN_CORE
  SOURCES tests/remote/remote_page_test.cpp tests/remote/remote_window_test.cpp tests/remote/session_dialogs_test.cpp
  INCLUDES tests/remote)
