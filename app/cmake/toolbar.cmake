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

if(VESKARA_BUILD_TESTS)
  # The toolbar's rules, state, docking, drags, menu kit and paste button, offscreen over a scripted core.
  add_executable(toolbar_tests
    tests/toolbar/toolbar_rules_test.cpp
    tests/toolbar/toolbar_state_test.cpp
    tests/toolbar/remote_toolbar_test.cpp
    tests/toolbar/toolbar_kit_test.cpp
    tests/toolbar/toolbar_looks_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(toolbar_tests)
  target_include_directories(toolbar_tests PRIVATE tests/toolbar tests/frame_windows tests/support)
  target_link_libraries(toolbar_tests PRIVATE ${VESKARA_APP_UP_TO_desktop} Qt6::Test GTest::gtest)
  gtest_discover_tests(toolbar_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # The toolbar in remote windows over the stand-in core.
  add_executable(toolbar_window_tests
    tests/toolbar/toolbar_window_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(toolbar_window_tests)
  target_include_directories(toolbar_window_tests PRIVATE tests/toolbar tests/remote tests/support)
  target_compile_definitions(toolbar_window_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(toolbar_window_tests PRIVATE ${VESKARA_APP_UP_TO_instance} tavrix GTest::gtest)
  gtest_discover_tests(toolbar_window_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # The menu kit's pointer moves against the stand-in core's input record.
  add_executable(toolbar_core_tests
    tests/toolbar/toolbar_kit_input_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(toolbar_core_tests)
  target_include_directories(toolbar_core_tests PRIVATE
    tests/toolbar tests/input tests/models tests/frame_core tests/frame_windows tests/support)
  target_compile_definitions(toolbar_core_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(toolbar_core_tests PRIVATE ${VESKARA_APP_UP_TO_widgets} tavrix Qt6::Test GTest::gtest)
  gtest_discover_tests(toolbar_core_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
