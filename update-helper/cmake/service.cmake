# Sources and tests of this area: vesk_update_sources(...), test executables linking vesk_update_core_testing with gtest_discover_tests.
