# The peer tabs, views and cards, the connection page with its suggestions, the set-password
# dialog, and the least address-book and device-group models.
target_sources(veskara_models PRIVATE
  src/models/ab_model.cpp
  src/models/group_model.cpp
  src/models/peer_sort.cpp
  src/models/peer_tab_model.cpp
  src/models/peer_view_settings.cpp
  src/models/peers_online_poller.cpp
  src/models/tavrix_peer_core_calls.cpp
  src/models/vesk_password_write.cpp)

target_sources(veskara_widgets PRIVATE
  src/widgets/all_peers_loader.cpp
  src/widgets/autocomplete.cpp
  src/widgets/autocomplete_popup.cpp
  src/widgets/connection_page_title.cpp
  src/widgets/dialog.cpp
  src/widgets/labeled_peer_tab.cpp
  src/widgets/peer_card.cpp
  src/widgets/peer_card_menu.cpp
  src/widgets/peer_list_controls.cpp
  src/widgets/peer_tab_page.cpp
  src/widgets/peers_view.cpp
  src/widgets/set_password_dialog.cpp
  src/widgets/tag_painter.cpp)
target_sources(veskara_desktop PRIVATE
  src/desktop/pages/connection_page.cpp)

if(VESKARA_BUILD_TESTS)
  add_executable(peers_tests
    tests/support/test_main.cpp
    tests/peers/peer_tab_model_test.cpp
    tests/peers/peer_sort_test.cpp
    tests/peers/peers_online_poller_test.cpp
    tests/peers/ab_model_test.cpp
    tests/peers/autocomplete_test.cpp
    tests/peers/connection_page_test.cpp
    tests/peers/peer_card_menu_test.cpp
    tests/peers/peers_view_test.cpp
    tests/peers/peer_tab_page_test.cpp
    tests/peers/set_password_dialog_test.cpp
  )
  veskara_warnings(peers_tests)
  target_include_directories(peers_tests PRIVATE tests/support tests/frame_windows tests/dialogs tests/peers)
  target_link_libraries(peers_tests PRIVATE ${VESKARA_APP_UP_TO_instance} Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(peers_tests TEST_PREFIX "peers." DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # The peer pages over the stand-in core.
  add_executable(peers_core_tests
    tests/support/test_main.cpp
    tests/peers/peers_core_test.cpp
  )
  veskara_warnings(peers_core_tests)
  target_include_directories(peers_core_tests PRIVATE tests/support)
  target_compile_definitions(peers_core_tests PRIVATE
    TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>"
    VESKARA_DEMO_CONFIG="${PROJECT_SOURCE_DIR}/scripts/data/demo-standin-config.json")
  add_dependencies(peers_core_tests tavrix)
  target_link_libraries(peers_core_tests PRIVATE ${VESKARA_APP_UP_TO_instance} Qt6::Test GTest::gtest)
  gtest_discover_tests(peers_core_tests TEST_PREFIX "peers." DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
