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

if(VESKARA_BUILD_TESTS)
  # The renderer alone, with a writer thread in place of the core.
  add_executable(texture_renderer_tests
    tests/textures/pixelbuffer_texture_renderer_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(texture_renderer_tests)
  target_include_directories(texture_renderer_tests PRIVATE tests/support)
  target_link_libraries(texture_renderer_tests PRIVATE ${VESKARA_APP_UP_TO_platform} Qt6::Test GTest::gtest)
  gtest_discover_tests(texture_renderer_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

if(VESKARA_BUILD_TESTS)
  # The session's textures and cursor against the stand-in core.
  add_executable(cursor_textures_core_tests
    tests/textures/cursor_model_test.cpp
    tests/textures/texture_model_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(cursor_textures_core_tests)
  target_include_directories(cursor_textures_core_tests PRIVATE
    tests/textures tests/models tests/frame_core tests/frame_windows tests/support)
  target_compile_definitions(cursor_textures_core_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(cursor_textures_core_tests PRIVATE ${VESKARA_APP_UP_TO_models} tavrix Qt6::Test GTest::gtest)
  gtest_discover_tests(cursor_textures_core_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
