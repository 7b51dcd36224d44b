# The peer's cursor, the display textures and the pixel-buffer renderer; each source in the layer of
# its folder.
target_sources(veskara_platform PRIVATE
  src/platform/gpu_texture_renderer.cpp
  src/platform/pixelbuffer_texture_renderer.cpp)
target_sources(veskara_models PRIVATE
  src/models/cursor_data.cpp
  src/models/cursor_event_fields.cpp
  src/models/cursor_model.cpp
  src/models/display_texture.cpp
  src/models/gpu_texture.cpp
  src/models/input_model_coords.cpp
  src/models/pixelbuffer_texture.cpp
  src/models/predefined_cursor.cpp
  src/models/texture_model.cpp
  src/models/withdrawal_gate.cpp)

# The renderer alone, with a writer thread in place of the core.
veskara_app_test(texture_renderer_tests UP_TO platform
  SOURCES tests/textures/pixelbuffer_texture_renderer_test.cpp
  LIBRARIES Qt6::Test)
# The session's textures and cursor against the stand-in core.
veskara_app_test(cursor_textures_core_tests UP_TO models STANDIN_CORE
  SOURCES tests/textures/cursor_model_test.cpp tests/textures/texture_model_test.cpp
  INCLUDES tests/textures tests/models tests/frame_core tests/frame_windows
  LIBRARIES Qt6::Test)
