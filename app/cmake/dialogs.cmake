# The dialog engine, message boxes, toasts, dialog inputs, popup menus and the shared views.
find_library(ZXCVBN_LIBRARY NAMES zxcvbn REQUIRED)
find_path(ZXCVBN_INCLUDE_DIR zxcvbn.h REQUIRED)

target_sources(veskara_common PRIVATE
  src/common/avatar_source.cpp
  src/common/custom_scale.cpp
  src/common/decode_image.cpp
  src/common/menu_placement.cpp
  src/common/message_box_rules.cpp
  src/common/password_strength.cpp
  src/common/text_editing_controller.h
  src/common/text_selection.cpp
  src/common/validation_rule.cpp
)
target_sources(veskara_platform PRIVATE
  src/platform/back_interceptors.cpp
  src/platform/overlay.cpp
)
target_sources(veskara_utils PRIVATE
  src/utils/instance_dialog_services.cpp
)
target_sources(veskara_common_widgets PRIVATE
  src/common/widgets/animated_rotation_widget.cpp
  src/common/widgets/avatar_widget.cpp
  src/common/widgets/blockable_overlay.cpp
  src/common/widgets/blockable_overlay_state.cpp
  src/common/widgets/busy_circle.cpp
  src/common/widgets/close_connection.cpp
  src/common/widgets/common_dialogs.cpp
  src/common/widgets/count_down_button.cpp
  src/common/widgets/custom_alert_dialog.cpp
  src/common/widgets/custom_app_bar.cpp
  src/common/widgets/dialog_2fa_field.cpp
  src/common/widgets/dialog_button.cpp
  src/common/widgets/dialog_layer.cpp
  src/common/widgets/dialog_text_field.cpp
  src/common/widgets/dialog_verification_code_field.cpp
  src/common/widgets/error_banner.cpp
  src/common/widgets/fixed_width_button.cpp
  src/common/widgets/future_builder.h
  src/common/widgets/hard_drive_icon.cpp
  src/common/widgets/list_search_action_listener.cpp
  src/common/widgets/menu_button.cpp
  src/common/widgets/menu_entry_base.cpp
  src/common/widgets/menu_entry_button.cpp
  src/common/widgets/menu_entry_switch.cpp
  src/common/widgets/menu_entry_switch_base.cpp
  src/common/widgets/menu_entry_switch_sync.cpp
  src/common/widgets/mobile_actions_overlay.cpp
  src/common/widgets/msg_box.cpp
  src/common/widgets/msgbox_icon.cpp
  src/common/widgets/network_error_widget.cpp
  src/common/widgets/overlay_dialog_manager.cpp
  src/common/widgets/password_strength_indicator.cpp
  src/common/widgets/password_widget.cpp
  src/common/widgets/popup_menu.cpp
  src/common/widgets/popup_menu_list.cpp
  src/common/widgets/popup_menu_surface.cpp
  src/common/widgets/popup_menu_window.cpp
  src/common/widgets/powered_by.cpp
  src/common/widgets/preset_password_warning.cpp
  src/common/widgets/prevent_mouse_key.cpp
  src/common/widgets/radio_row.h
  src/common/widgets/remote_block.cpp
  src/common/widgets/remote_menu_entry.cpp
  src/common/widgets/toast.cpp
  src/common/widgets/unread_badge.cpp
  src/common/widgets/validation_field.h
)
# The password-strength estimator, with its built-in list of common passwords.
target_include_directories(veskara_common PRIVATE ${ZXCVBN_INCLUDE_DIR})
target_link_libraries(veskara_common PRIVATE ${ZXCVBN_LIBRARY})

if(VESKARA_BUILD_TESTS)
  add_executable(dialogs_tests
    tests/support/test_main.cpp
    tests/dialogs/dialog_engine_test.cpp
    tests/dialogs/message_box_test.cpp
    tests/dialogs/window_dialogs_test.cpp
    tests/dialogs/popup_menu_test.cpp
    tests/dialogs/dialog_inputs_test.cpp
    tests/dialogs/shared_views_test.cpp
  )
  veskara_warnings(dialogs_tests)
  target_include_directories(dialogs_tests PRIVATE tests/support tests/frame_windows)
  target_link_libraries(dialogs_tests PRIVATE ${VESKARA_APP_UP_TO_instance} Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(dialogs_tests TEST_PREFIX "dialogs." DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
