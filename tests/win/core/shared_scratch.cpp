// Removes the shared scratch root when the test program ends; death-test
// children end inside their test and never get here.
#include "tests/win/core/core_test_util.h"

namespace {

struct shared_scratch_cleanup : testing::Environment {
    void TearDown() override
    {
        if (!core_test::shared_root_is_own) {
            return;
        }
        try {
            remove_tree(core_test::shared_root());
        } catch (const std::exception& error) {
            // Scratch left behind is no test failure.
            fprintf(stderr, "note: %s\n", error.what());
        }
    }
};

testing::Environment* const cleanup = testing::AddGlobalTestEnvironment(new shared_scratch_cleanup);

}  // namespace
