// The test programs' main. ctest runs each program as one test: a program that passed with some of
// its cases skipped says so by its exit status (77, which ctest reports as a skip), since ctest
// would otherwise show it as passed whole.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (const int failed = RUN_ALL_TESTS(); failed != 0) {
        return failed;
    }
    return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? 77 : 0;
}
