# Core loading and global events, option helpers and text utilities, secret masking, HTTP service.
target_sources(veskara_native PRIVATE
  src/native/platform_services.cpp
  src/native/win_version.cpp)
set_property(SOURCE src/native/platform_services.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS VESKARA_APP_VERSION="${PROJECT_VERSION}")
target_sources(veskara_common PRIVATE
  src/common/option_rules.cpp
  src/common/secret_masking.cpp
  src/common/server_config.cpp
  src/common/text_utils.cpp)
target_sources(veskara_core PRIVATE
  src/core/global_event_router.cpp
  src/core/platform_ffi.cpp)
target_sources(veskara_utils PRIVATE
  src/utils/core_http_queue.cpp
  src/utils/http_service.cpp
  src/utils/option_helpers.cpp
  src/utils/server_config_import.cpp)
# A gzip body the caller asked for is inflated on the plain road.
find_package(ZLIB REQUIRED)
target_link_libraries(veskara_utils PRIVATE ZLIB::ZLIB)

# Pure logic: no core library needed.
veskara_app_test(frame_core_tests UP_TO utils
  SOURCES
    tests/frame_core/global_event_router_test.cpp
    tests/frame_core/option_rules_test.cpp
    tests/frame_core/text_utils_test.cpp
    tests/frame_core/secret_masking_test.cpp
    tests/frame_core/server_config_test.cpp
    tests/frame_core/http_response_test.cpp
    tests/frame_core/frame_path_and_platform_test.cpp
    tests/frame_core/observable_test.cpp
  INCLUDES tests/frame_core
  LIBRARIES Qt6::Test GTest::gmock)
# Against the stand-in core and the local ID/API test server.
if(VESKARA_BUILD_TESTS)
  add_executable(frame_core_option_peer tests/frame_core/option_peer_main.cpp)
  veskara_warnings(frame_core_option_peer)
  target_link_libraries(frame_core_option_peer PRIVATE ${VESKARA_APP_UP_TO_utils})
endif()
veskara_app_test(frame_core_core_tests UP_TO utils STANDIN_CORE
  SOURCES
    tests/frame_core/platform_ffi_test.cpp
    tests/frame_core/option_helpers_test.cpp
    tests/frame_core/http_service_test.cpp
    tests/frame_core/shared_options_test.cpp
  INCLUDES tests/frame_core
  LIBRARIES veskara_test_servers Qt6::Test GTest::gmock
  PATHS FRAME_CORE_OPTION_PEER $<TARGET_FILE:frame_core_option_peer>
  DEPENDS frame_core_option_peer)
