// The test programs' main. ctest runs each program as one test: a program that passed with some of
// its cases skipped says so by its exit status (77, which ctest reports as a skip), since ctest
// would otherwise show it as passed whole. A run whose filter selects no case fails: a misspelt or
// renamed case would otherwise pass having tried nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Whether the cases were run at all: listing them (--gtest_list_tests), the help and a repeat count
// of 0 run none and select none, rightly.
class RunSeen : public testing::EmptyTestEventListener {
public:
    bool seen = false;

private:
    void OnTestIterationStart(const testing::UnitTest&, int) override { seen = true; }
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    auto* run = new RunSeen;  // the listeners' list owns it
    testing::UnitTest& tests = *testing::UnitTest::GetInstance();
    tests.listeners().Append(run);
    if (const int failed = RUN_ALL_TESTS(); failed != 0) {
        return failed;
    }
    // A shard of a sharded run may rightly be given none of the cases.
    if (run->seen && tests.test_to_run_count() == 0 && std::getenv("GTEST_TOTAL_SHARDS") == nullptr) {
        std::fprintf(stderr, "No case matches the filter %s: nothing was tested.\n",
                     GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    return tests.skipped_test_count() > 0 ? 77 : 0;
}
