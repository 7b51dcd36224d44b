# The session's message boxes, reconnection, login, elevation and note dialogs, and its side features.
target_sources(veskara_models PRIVATE
  src/models/printer_model.cpp)
target_sources(veskara_widgets PRIVATE
  src/widgets/audit_dialog.cpp
  src/widgets/connection_dialogs.cpp
  src/widgets/elevation_dialogs.cpp
  src/widgets/session_dialog_parts.cpp
  src/widgets/session_notices.cpp
  src/widgets/setting_widgets.cpp)

# Through the session's event dispatcher, against the stand-in core, on a hand-driven clock.
veskara_app_test(session_msgbox_tests UP_TO models STANDIN_CORE
  SOURCES tests/models/msgbox_dispatch_test.cpp
  INCLUDES tests/models tests/frame_core tests/frame_windows
  LIBRARIES veskara_test_servers Qt6::Test GTest::gmock)
# The dialogs in a remote window over the stand-in peer.
veskara_app_test(session_dialog_window_tests UP_TO instance STANDIN_CORE
  SOURCES tests/remote/session_msgbox_window_test.cpp
  INCLUDES tests/remote
  LIBRARIES veskara_test_servers Qt6::Test)
# The note dialog on a hand-driven clock against the test server, and the setting controls it uses.
veskara_app_test(session_widgets_tests UP_TO widgets STANDIN_CORE
  SOURCES tests/remote/session_widgets_test.cpp
  INCLUDES tests/models tests/frame_core tests/frame_windows tests/dialogs
  LIBRARIES veskara_test_servers)
