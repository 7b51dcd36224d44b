# Peer records and lists, ID formatting, the home page and its left pane.
target_sources(veskara_models PRIVATE
  src/models/global_peer_lists.cpp
  src/models/peer.cpp
  src/models/peer_match.cpp
  src/models/peer_model.cpp
  src/models/peers_text_decoder.cpp
  src/models/server_model.cpp
  src/models/tavrix_home_core_calls.cpp
  src/models/user_model.cpp)
target_sources(veskara_desktop PRIVATE
  src/desktop/pages/desktop_home_page.cpp
  src/desktop/pages/desktop_setting_page.cpp
  src/desktop/pages/home_left_pane.cpp
  src/desktop/pages/main_window_call_handler.cpp
  src/desktop/pages/overlay_home_page_dialogs.cpp
  src/desktop/pages/tray_hand_over.cpp
  src/desktop/pages/vesk_portal_page.cpp
  src/desktop/pages/vesk_update_page.cpp
  src/desktop/widgets/online_status_widget.cpp)

target_sources(veskara_common PRIVATE
  src/common/formatter/id_formatter.cpp
  src/common/formatter/id_text_editing_controller.cpp
  src/common/formatter/id_text_input_formatter.cpp)
target_sources(veskara_widgets PRIVATE
  src/widgets/text_field_binding.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/main_home_page.cpp)
set(VESKARA_PRICING_URL "https://veskara.example/pricing" CACHE STRING
  "The public web site's pricing page, opened by the home page's status line")
set_property(SOURCE src/instance/main_home_page.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS VESKARA_PRICING_URL="${VESKARA_PRICING_URL}")

if(VESKARA_BUILD_TESTS)
  add_executable(home_tests
    tests/support/test_main.cpp
    tests/home/peer_model_test.cpp
    tests/home/id_formatter_test.cpp
    tests/home/desktop_home_page_test.cpp
    tests/home/desktop_setting_page_test.cpp
    tests/home/server_model_test.cpp
  )
  veskara_warnings(home_tests)
  target_include_directories(home_tests PRIVATE tests/support tests/frame_windows tests/home)
  target_compile_definitions(home_tests PRIVATE VESKARA_TEST_HOST="$<TARGET_FILE:tavrix_host>")
  add_dependencies(home_tests tavrix_host)
  target_link_libraries(home_tests PRIVATE ${VESKARA_APP_UP_TO_instance} Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(home_tests TEST_PREFIX "home." DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # The home page over the stand-in core.
  add_executable(home_core_tests
    tests/support/test_main.cpp
    tests/home/home_page_core_test.cpp
  )
  veskara_warnings(home_core_tests)
  target_include_directories(home_core_tests PRIVATE tests/support)
  target_compile_definitions(home_core_tests PRIVATE
    TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>"
    VESKARA_DEMO_CONFIG="${PROJECT_SOURCE_DIR}/scripts/data/demo-standin-config.json"
    VESKARA_TEST_HOST="$<TARGET_FILE:tavrix_host>")
  add_dependencies(home_core_tests tavrix tavrix_host)
  target_link_libraries(home_core_tests PRIVATE ${VESKARA_APP_UP_TO_instance} Qt6::Test GTest::gtest)
  gtest_discover_tests(home_core_tests TEST_PREFIX "home." DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
