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
# The settings' about card: its two links and the owner's notice ("%1" is the year).
set(VESKARA_PRIVACY_URL "https://veskara.example/privacy" CACHE STRING
  "The privacy statement, opened by the settings' about card")
set(VESKARA_WEBSITE_URL "https://veskara.example" CACHE STRING
  "The public web site, opened by the settings' about card")
set(VESKARA_OWNER_NOTICE "Copyright %1 Veskara. All rights reserved." CACHE STRING
  "The owner's notice of the settings' about card; %1 stands for the year")
set_property(SOURCE src/instance/settings_window.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS VESKARA_PRIVACY_URL="${VESKARA_PRIVACY_URL}" VESKARA_WEBSITE_URL="${VESKARA_WEBSITE_URL}"
  VESKARA_OWNER_NOTICE="${VESKARA_OWNER_NOTICE}")

veskara_app_test(home_tests UP_TO instance PREFIX "home."
  SOURCES
    tests/home/peer_model_test.cpp
    tests/home/id_formatter_test.cpp
    tests/home/desktop_home_page_test.cpp
    tests/home/desktop_setting_page_test.cpp
    tests/home/server_model_test.cpp
  INCLUDES tests/frame_windows tests/home
  LIBRARIES Qt6::Test GTest::gmock
  PATHS VESKARA_TEST_HOST $<TARGET_FILE:tavrix_host>
  DEPENDS tavrix_host)
# The home page over the stand-in core.
veskara_app_test(home_core_tests UP_TO instance PREFIX "home." STANDIN_CORE
  SOURCES tests/home/home_page_core_test.cpp
  LIBRARIES Qt6::Test
  PATHS
    VESKARA_DEMO_CONFIG ${PROJECT_SOURCE_DIR}/scripts/data/demo-standin-config.json
    VESKARA_TEST_HOST $<TARGET_FILE:tavrix_host>
  DEPENDS tavrix_host)
