# The account of the ID/API server: the web API's records and rules, the user model and sign-in,
# the device groups and their panel.
target_sources(veskara_common PRIVATE
  src/common/zarns/zarns.cpp)
target_sources(veskara_models PRIVATE
  src/models/account_core.cpp
  src/models/server_ab.cpp
  src/models/legacy_ab.cpp)
target_sources(veskara_widgets PRIVATE
  src/widgets/login.cpp
  src/widgets/my_group.cpp)

# Against the stand-in core and the local ID/API test server.
veskara_app_test(account_tests UP_TO instance PREFIX "account." STANDIN_CORE
  SOURCES
    tests/account/web_api_test.cpp
    tests/account/book_records_test.cpp
    tests/account/group_model_test.cpp
    tests/account/account_ui_test.cpp
    tests/account/account_start_test.cpp
    tests/account/server_ab_test.cpp
    tests/account/legacy_ab_test.cpp
    tests/home/user_model_test.cpp
  INCLUDES tests/frame_core tests/frame_windows tests/dialogs tests/peers tests/account
  LIBRARIES veskara_test_servers Qt6::Test GTest::gmock
  PATHS
    VESKARA_DEMO_CONFIG ${PROJECT_SOURCE_DIR}/scripts/data/demo-standin-config.json
    VESKARA_DEMO_API_FIXTURE ${PROJECT_SOURCE_DIR}/scripts/data/demo-api-fixture.json)
