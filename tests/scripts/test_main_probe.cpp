// A test program on the suite's main (tests/test_main.cpp) with a case that passes, one that is
// skipped and one that fails, the last disabled (run only on request). tests/scripts/test_main_test.sh
// runs it.
#include <gtest/gtest.h>

TEST(Probe, Passes)
{
    SUCCEED();
}

TEST(Probe, Skips)
{
    GTEST_SKIP() << "skipped as a case is when a tool it needs is missing";
}

TEST(Probe, DISABLED_Fails)
{
    FAIL() << "failed on request";
}
