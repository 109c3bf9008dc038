// Compiled only to make the precompiled gtest header the test programs share
// (tests/CMakeLists.txt); gtest_main gives the program its entry point.
