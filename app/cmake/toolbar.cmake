# The session toolbar: its records, geometry, menu kit and theme, the sign-in paste button, and the
# toolbar controls of the remote page.
target_sources(veskara_widgets PRIVATE
  src/widgets/toolbar/toolbar_core_calls.cpp
  src/widgets/toolbar/toolbar_geometry.cpp
  src/widgets/toolbar/toolbar_icon_buttons.cpp
  src/widgets/toolbar/toolbar_menu_entries.cpp
  src/widgets/toolbar/toolbar_row_rules.cpp
  src/widgets/toolbar/toolbar_theme.cpp
  src/widgets/vesk_windows_login_paste_button.cpp)
target_sources(veskara_desktop PRIVATE
  src/desktop/widgets/remote_toolbar_docking.cpp
  src/desktop/widgets/remote_toolbar_handle.cpp
  src/desktop/widgets/remote_toolbar_menus.cpp)

# The toolbar's rules, state, docking, drags, menu kit and paste button, offscreen over a scripted core.
veskara_app_test(toolbar_tests UP_TO desktop
  SOURCES
    tests/toolbar/toolbar_rules_test.cpp
    tests/toolbar/toolbar_state_test.cpp
    tests/toolbar/remote_toolbar_test.cpp
    tests/toolbar/toolbar_kit_test.cpp
    tests/toolbar/toolbar_looks_test.cpp
  INCLUDES tests/toolbar tests/frame_windows
  LIBRARIES Qt6::Test)
# The toolbar in remote windows over the stand-in core.
veskara_app_test(toolbar_window_tests UP_TO instance STANDIN_CORE
  SOURCES tests/toolbar/toolbar_window_test.cpp
  INCLUDES tests/toolbar tests/remote)
# The menu kit's pointer moves against the stand-in core's input record.
veskara_app_test(toolbar_core_tests UP_TO widgets STANDIN_CORE
  SOURCES tests/toolbar/toolbar_kit_input_test.cpp
  INCLUDES tests/toolbar tests/input tests/models tests/frame_core tests/frame_windows
  LIBRARIES Qt6::Test)
