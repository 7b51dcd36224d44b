# File transfer: directory records, path rules, the fetcher, the side controllers and the model.
target_sources(veskara_models PRIVATE
  src/models/file_controller.cpp
  src/models/file_directory.cpp
  src/models/file_fetcher.cpp
  src/models/file_model.cpp
  src/models/job_controller.cpp
  src/models/job_result_listener.cpp
  src/models/path_util.cpp)

if(VESKARA_BUILD_TESTS)
  # Records, sorting, path rules and the fetcher on a hand-driven clock.
  add_executable(files_tests
    tests/files/file_directory_test.cpp
    tests/files/path_util_test.cpp
    tests/files/file_fetcher_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(files_tests)
  target_include_directories(files_tests PRIVATE tests/files tests/frame_core tests/frame_windows tests/support)
  target_link_libraries(files_tests PRIVATE ${VESKARA_APP_UP_TO_models} Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(files_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

  # The side controllers and the model against the stand-in peers' file systems.
  add_executable(files_core_tests
    tests/files/file_controller_test.cpp
    tests/support/test_main.cpp
  )
  veskara_warnings(files_core_tests)
  target_include_directories(files_core_tests PRIVATE tests/files tests/models tests/frame_core tests/frame_windows tests/support)
  target_compile_definitions(files_core_tests PRIVATE TAVRIX_LIBRARY_PATH="$<TARGET_FILE:tavrix>")
  target_link_libraries(files_core_tests PRIVATE ${VESKARA_APP_UP_TO_models} tavrix Qt6::Test GTest::gtest GTest::gmock)
  gtest_discover_tests(files_core_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
