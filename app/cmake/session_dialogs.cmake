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

if(VESKARA_BUILD_TESTS)
  # Through the session's event dispatcher, against the stand-in core, on a hand-driven clock.
  add_executable(session_msgbox_tests
    tests/models/msgbox_dispatch_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(session_msgbox_tests)
  target_include_directories(session_msgbox_tests PRIVATE tests/models tests/frame_core tests/frame_windows tests/support)
  target_compile_definitions(session_msgbox_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(session_msgbox_tests PRIVATE ${VESKARA_APP_UP_TO_models} tavrix veskara_test_servers Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(session_msgbox_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # The dialogs in a remote window over the stand-in peer.
  add_executable(session_dialog_window_tests
    tests/remote/session_msgbox_window_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(session_dialog_window_tests)
  target_include_directories(session_dialog_window_tests PRIVATE tests/remote tests/support)
  target_compile_definitions(session_dialog_window_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(session_dialog_window_tests PRIVATE ${VESKARA_APP_UP_TO_instance} tavrix Qt6::Test GTest::gtest)
  gtest_discover_tests(session_dialog_window_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
