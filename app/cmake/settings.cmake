# The settings: the draft with its save bar and confirm dialog, the setting controls, the settings
# page with its tab list, and the account, about and Wayland cards.
target_sources(veskara_models PRIVATE
  src/models/settings_draft.cpp
  src/models/settings_draft_native.cpp)
target_sources(veskara_widgets PRIVATE
  src/widgets/settings_save_bar.cpp)
target_sources(veskara_desktop PRIVATE
  src/desktop/pages/desktop_setting_cards.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/settings_window.cpp)

veskara_app_test(settings_draft_tests UP_TO models PREFIX "settings." STANDIN_CORE
  SOURCES tests/settings/settings_draft_test.cpp
  INCLUDES tests/frame_windows tests/settings)
veskara_app_test(setting_controls_tests UP_TO widgets PREFIX "settings."
  SOURCES tests/settings/setting_controls_test.cpp
  INCLUDES tests/dialogs tests/frame_windows tests/settings
  LIBRARIES Qt6::Test)
# In a real main window over the stand-in core.
veskara_app_test(settings_page_tests UP_TO instance PREFIX "settings." STANDIN_CORE
  SOURCES tests/settings/settings_page_test.cpp
  INCLUDES tests/settings
  LIBRARIES veskara_test_servers Qt6::Test
  PATHS
    VESKARA_DEMO_CONFIG ${PROJECT_SOURCE_DIR}/scripts/data/demo-standin-config.json
    VESKARA_DEMO_API_FIXTURE ${PROJECT_SOURCE_DIR}/scripts/data/demo-api-fixture.json)
