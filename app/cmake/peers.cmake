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

veskara_app_test(peers_tests UP_TO instance PREFIX "peers."
  SOURCES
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
  INCLUDES tests/frame_windows tests/dialogs tests/peers
  LIBRARIES Qt6::Test GTest::gmock)
# The peer pages over the stand-in core.
veskara_app_test(peers_core_tests UP_TO instance PREFIX "peers." STANDIN_CORE
  SOURCES tests/peers/peers_core_test.cpp
  LIBRARIES Qt6::Test
  PATHS VESKARA_DEMO_CONFIG ${PROJECT_SOURCE_DIR}/scripts/data/demo-standin-config.json)
