# File transfer: directory records, path rules, the fetcher, the side controllers and the model.
target_sources(veskara_models PRIVATE
  src/models/file_controller.cpp
  src/models/file_directory.cpp
  src/models/file_fetcher.cpp
  src/models/file_model.cpp
  src/models/job_controller.cpp
  src/models/job_result_listener.cpp
  src/models/path_util.cpp)
target_sources(veskara_widgets PRIVATE src/widgets/file_transfer_dialogs.cpp)

# Records, sorting, path rules and the fetcher on a hand-driven clock.
veskara_app_test(files_tests UP_TO models
  SOURCES tests/files/file_directory_test.cpp tests/files/path_util_test.cpp tests/files/file_fetcher_test.cpp
    tests/files/job_controller_test.cpp
  INCLUDES tests/files tests/frame_core tests/frame_windows
  LIBRARIES Qt6::Test GTest::gmock)
# The side controllers and the model against the stand-in peers' file systems.
veskara_app_test(files_core_tests UP_TO models STANDIN_CORE
  SOURCES tests/files/file_controller_test.cpp tests/files/transfer_test.cpp
  INCLUDES tests/files tests/models tests/frame_core tests/frame_windows
  LIBRARIES Qt6::Test GTest::gmock)
# The file questions in a shown window's overlay, rendered offscreen.
veskara_app_test(files_dialogs_tests UP_TO widgets
  SOURCES tests/files/file_transfer_dialogs_test.cpp
  INCLUDES tests/dialogs tests/frame_windows
  LIBRARIES Qt6::Test GTest::gmock)
