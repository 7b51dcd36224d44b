# The tab framework: themes, the object registry, tab controller and tab bar, the main window's tab
# page, and the platform services beside them; each source in the layer of its folder.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(veskara_native PUBLIC Qt6::DBus)

target_sources(veskara_native PRIVATE
  src/native/screen_saver_wake_lock.cpp
  src/native/session_bus.cpp
  src/native/system_brightness.cpp)
target_sources(veskara_common PRIVATE
  src/common/app_assets.cpp
  src/common/color_lerp.cpp
  src/common/color_theme_extension.cpp
  src/common/object_registry.cpp
  src/common/svg_color.cpp
  src/common/tabbar_theme.cpp
  src/common/text_colors.cpp
  src/common/theme_data.cpp)
target_sources(veskara_platform PRIVATE
  src/platform/cursor_cache.cpp
  src/platform/custom_cursors.cpp
  src/platform/tx_platform_channel.cpp
  src/platform/wakelock_manager.cpp)
target_sources(veskara_utils PRIVATE
  src/utils/base_event_loop.cpp
  src/utils/file_dialog_event_loop.cpp
  src/utils/periodic_immediate.cpp
  src/utils/platform_helpers.cpp)
target_sources(veskara_models PRIVATE
  src/models/desktop_tab_controller.cpp
  src/models/my_theme.cpp
  src/models/tab_connection_closer.cpp)
target_sources(veskara_widgets PRIVATE
  src/widgets/logo_view.cpp
  src/widgets/platform_image.cpp
  src/widgets/refresh_widget.cpp)
target_sources(veskara_desktop PRIVATE
  src/desktop/pages/desktop_tab_page.cpp
  src/desktop/widgets/action_icon.cpp
  src/desktop/widgets/add_button.cpp
  src/desktop/widgets/close_confirm_dialog.cpp
  src/desktop/widgets/desktop_tab.cpp
  src/desktop/widgets/desktop_tab_item.cpp
  src/desktop/widgets/desktop_tab_label.cpp
  src/desktop/widgets/desktop_tab_services.cpp
  src/desktop/widgets/hidden_tab_menu.cpp
  src/desktop/widgets/right_menu.cpp
  src/desktop/widgets/tab_strip.cpp
  src/desktop/widgets/tab_window_events.cpp
  src/desktop/widgets/window_action_panel.cpp
  src/desktop/widgets/window_moves.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/tab_framework.cpp)

# The pictures and the "Tabbar" glyphs, loaded by name as ":/assets/…". A plain resource source (no
# resource target): the library's users need no Qt set-up of their own.
file(GLOB_RECURSE VESKARA_ASSET_FILES RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/assets/*)
set(VESKARA_ASSET_QRC "<RCC><qresource prefix=\"/\">")
foreach(asset IN LISTS VESKARA_ASSET_FILES)
  string(APPEND VESKARA_ASSET_QRC "<file alias=\"${asset}\">${CMAKE_CURRENT_SOURCE_DIR}/${asset}</file>")
endforeach()
string(APPEND VESKARA_ASSET_QRC "</qresource></RCC>")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/veskara_assets.qrc CONTENT "${VESKARA_ASSET_QRC}")
qt6_add_resources(VESKARA_ASSET_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/veskara_assets.qrc)
target_sources(veskara_common PRIVATE ${VESKARA_ASSET_SOURCES})

veskara_app_test(tabs_tests UP_TO instance PREFIX "tabs."
  SOURCES
    tests/tabs/theme_test.cpp
    tests/tabs/tab_controller_test.cpp
    tests/tabs/platform_services_test.cpp
    tests/tabs/tab_bar_test.cpp
    tests/tabs/views_test.cpp
  INCLUDES tests/frame_windows
  LIBRARIES Qt6::Test GTest::gmock)
# Starts of the program itself.
veskara_app_test(tabs_process_tests PREFIX "tabs."
  SOURCES tests/tabs/outside_start_test.cpp
  LIBRARIES Qt6::Widgets
  PATHS TAVRIX_LIBRARY_PATH $<TARGET_FILE:tavrix> VESKARA_APP_PATH $<TARGET_FILE:veskara-app>
  DEPENDS tavrix veskara-app)
