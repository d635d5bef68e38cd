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
target_link_libraries(test_core PRIVATE rivulo_test_support GTest::gtest_main GTest::gmock)
add_test(NAME test_core COMMAND test_core)
