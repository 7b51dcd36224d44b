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
target_sources(veskara_widgets PRIVATE
  src/widgets/animated_rotation_widget.cpp
  src/widgets/avatar_widget.cpp
  src/widgets/blockable_overlay.cpp
  src/widgets/blockable_overlay_state.cpp
  src/widgets/busy_circle.cpp
  src/widgets/close_connection.cpp
  src/widgets/common_dialogs.cpp
  src/widgets/count_down_button.cpp
  src/widgets/custom_alert_dialog.cpp
  src/widgets/custom_app_bar.cpp
  src/widgets/dialog_2fa_field.cpp
  src/widgets/dialog_button.cpp
  src/widgets/dialog_layer.cpp
  src/widgets/dialog_text_field.cpp
  src/widgets/dialog_verification_code_field.cpp
  src/widgets/error_banner.cpp
  src/widgets/fixed_width_button.cpp
  src/widgets/future_builder.h
  src/widgets/hard_drive_icon.cpp
  src/widgets/list_search_action_listener.cpp
  src/widgets/menu_button.cpp
  src/widgets/menu_entry_base.cpp
  src/widgets/menu_entry_button.cpp
  src/widgets/menu_entry_switch.cpp
  src/widgets/menu_entry_switch_base.cpp
  src/widgets/menu_entry_switch_sync.cpp
  src/widgets/mobile_actions_overlay.cpp
  src/widgets/msg_box.cpp
  src/widgets/msgbox_icon.cpp
  src/widgets/network_error_widget.cpp
  src/widgets/overlay_dialog_manager.cpp
  src/widgets/password_strength_indicator.cpp
  src/widgets/password_widget.cpp
  src/widgets/popup_menu.cpp
  src/widgets/popup_menu_list.cpp
  src/widgets/popup_menu_surface.cpp
  src/widgets/popup_menu_window.cpp
  src/widgets/powered_by.cpp
  src/widgets/preset_password_warning.cpp
  src/widgets/prevent_mouse_key.cpp
  src/widgets/radio_row.h
  src/widgets/remote_block.cpp
  src/widgets/remote_menu_entry.cpp
  src/widgets/toast.cpp
  src/widgets/unread_badge.cpp
  src/widgets/validation_field.h
)
# The password-strength estimator, with its built-in list of common passwords.
target_include_directories(veskara_common PRIVATE ${ZXCVBN_INCLUDE_DIR})
target_link_libraries(veskara_common PRIVATE ${ZXCVBN_LIBRARY})

veskara_app_test(dialogs_tests UP_TO instance PREFIX "dialogs."
  SOURCES
    tests/dialogs/dialog_engine_test.cpp
    tests/dialogs/message_box_test.cpp
    tests/dialogs/window_dialogs_test.cpp
    tests/dialogs/popup_menu_test.cpp
    tests/dialogs/dialog_inputs_test.cpp
    tests/dialogs/shared_views_test.cpp
  INCLUDES tests/frame_windows
  LIBRARIES Qt6::Test GTest::gmock)
