# The Windows tests: cross-built, run under Wine by scripts/test.d/windows
# (or on Windows itself), one process per test program so that Wine starts
# once per program rather than once per test.
enable_testing()

# The tests are built optimised here (no sanitizers for this target), and
# GCC 12's flow analysis then reports tables of test cases and vector inserts
# as uninitialised, out of bounds or over-read where they are not. The Linux debug build
# keeps both warnings on for the same sources.
set(RIVULO_TEST_WARNINGS ${RIVULO_WARNINGS} -Wno-maybe-uninitialized -Wno-array-bounds -Wno-stringop-overread)

rivulo_sources(CORE_TESTS tests/core tests/engine tests/graph tests/project tests/monitor tests/simulation tests/cli)
add_executable(test_core ${CORE_TESTS})
target_compile_options(test_core PRIVATE ${RIVULO_TEST_WARNINGS})
target_link_libraries(test_core PRIVATE rivulo_test_support GTest::gtest_main)
add_test(NAME test_core COMMAND test_core)

# A stand-in for the WinDivert library: the six calls over a scripted list of
# packets, recording every call. Built into tests/, never next to rivulo.exe,
# so that a manual run of the program does not pick it up.
add_library(windivert_stand_in SHARED tests/platform/windows/windivert_stand_in.cpp)
set_target_properties(windivert_stand_in PROPERTIES PREFIX "" OUTPUT_NAME WinDivert
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_include_directories(windivert_stand_in PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(windivert_stand_in PRIVATE ${RIVULO_WARNINGS})

# The Windows pieces: the WinDivert driver in the program and in this test,
# the monitor probe, the hotkey devices, the dialogs' settings.
rivulo_sources(WINDOWS_TESTS tests/platform/windows)
list(FILTER WINDOWS_TESTS EXCLUDE REGEX "/windivert_stand_in\\.cpp$")
add_executable(test_windows ${WINDOWS_TESTS})
target_compile_options(test_windows PRIVATE ${RIVULO_TEST_WARNINGS})
target_link_libraries(test_windows PRIVATE rivulo_platform rivulo_test_support GTest::gtest_main)
add_dependencies(test_windows rivulo windivert_stand_in)
add_test(NAME test_windows COMMAND test_windows)
