# Terminals: the emulator and its view over libvterm, the terminal model and the shared sessions, the
# terminal window with its tabs and pages.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)
target_link_libraries(veskara_platform PUBLIC PkgConfig::VTERM)
target_sources(veskara_common PRIVATE
  src/common/exception_text.cpp)
target_sources(veskara_platform PRIVATE
  src/platform/terminal/terminal_controller.cpp
  src/platform/terminal/terminal_view.cpp
  src/platform/terminal/vterm_emulator.cpp)
target_sources(veskara_models PRIVATE
  src/models/terminal_connection_manager.cpp
  src/models/terminal_model.cpp)
target_sources(veskara_desktop PRIVATE
  src/desktop/pages/terminal_page.cpp
  src/desktop/pages/terminal_tab_page.cpp
  src/desktop/screen/desktop_terminal_screen.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/terminal_window.cpp)

# The emulator and the model, offscreen and without a core.
veskara_app_test(terminal_model_tests UP_TO models
  SOURCES tests/terminal/emulator_test.cpp tests/terminal/terminal_model_test.cpp
  INCLUDES tests/terminal)
# Terminal windows over the stand-in core and its real shells.
veskara_app_test(terminal_window_tests UP_TO instance STANDIN_CORE
  SOURCES tests/terminal/terminal_window_test.cpp tests/terminal/clipboard_access.cpp
  INCLUDES tests/terminal)
