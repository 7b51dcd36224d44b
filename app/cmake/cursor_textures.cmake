# The peer's cursor, the display textures and the pixel-buffer renderer; each source in the layer of
# its folder.
target_sources(veskara_platform PRIVATE
  src/platform/gpu_texture_renderer.cpp
  src/platform/pixelbuffer_texture_renderer.cpp)
target_sources(veskara_models PRIVATE
  src/models/gpu_texture.cpp
  src/models/pixelbuffer_texture.cpp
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
