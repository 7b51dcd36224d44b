# The connection manager: incoming clients, their cards and the window that holds them.
target_sources(veskara_models PRIVATE
  src/models/server_model_cm.cpp
  src/models/tavrix_cm_core_calls.cpp)
target_sources(veskara_widgets PRIVATE
  src/widgets/audio_input.cpp)
target_sources(veskara_desktop PRIVATE
  src/desktop/pages/server_page.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/server_window.cpp)

veskara_app_test(cm_model_tests UP_TO models PREFIX "cm."
  SOURCES
    tests/cm/server_model_cm_test.cpp
  INCLUDES tests/cm tests/home tests/frame_windows
  LIBRARIES Qt6::Test)

veskara_app_test(cm_window_tests UP_TO instance PREFIX "cm." STANDIN_CORE
  SOURCES
    tests/cm/cm_window_test.cpp)
