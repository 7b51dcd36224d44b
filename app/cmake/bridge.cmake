# Sources and tests of this area: target_sources(veskara_app_lib PRIVATE ...), test executables with gtest_discover_tests.
