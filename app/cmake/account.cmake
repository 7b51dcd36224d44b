# The account of the ID/API server: the web API's records and rules, the user model and sign-in,
# the device groups and their panel.
target_sources(veskara_common PRIVATE
  src/common/zarns/zarns.cpp)
target_sources(veskara_models PRIVATE
  src/models/account_core.cpp)
target_sources(veskara_widgets PRIVATE
  src/widgets/login.cpp
  src/widgets/my_group.cpp)

if(VESKARA_BUILD_TESTS)
  # Against the stand-in core and the local ID/API test server.
  add_executable(account_tests
    tests/support/test_main.cpp
    tests/account/web_api_test.cpp
    tests/account/book_records_test.cpp
    tests/account/group_model_test.cpp
    tests/account/account_ui_test.cpp
    tests/account/account_start_test.cpp
    tests/home/user_model_test.cpp
  )
  veskara_warnings(account_tests)
  target_include_directories(account_tests PRIVATE
    tests/support tests/frame_core tests/frame_windows tests/dialogs tests/peers tests/account)
  target_compile_definitions(account_tests PRIVATE
    TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>"
    VESKARA_DEMO_CONFIG="${PROJECT_SOURCE_DIR}/scripts/data/demo-standin-config.json"
    VESKARA_DEMO_API_FIXTURE="${PROJECT_SOURCE_DIR}/scripts/data/demo-api-fixture.json")
  add_dependencies(account_tests tavrix)
  target_link_libraries(account_tests PRIVATE
    ${VESKARA_APP_UP_TO_instance} tavrix veskara_test_servers Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(account_tests TEST_PREFIX "account." DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
