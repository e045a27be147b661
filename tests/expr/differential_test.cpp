// The evaluator against the reference evaluator that looks every name up afresh, over generated
// sessions in which the store changes between runs of the same compiled expressions.
#include <gtest/gtest.h>

#include "reference/expr_diff.h"

namespace kova::reference {
namespace {

TEST(Differential, GeneratedSessionsAgreeWithTheReference) {
  DiffStats stats;
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    SeededChooser choose(seed);
    const std::string diff = RunDiffSession(choose, 200, &stats);
    ASSERT_EQ(diff, "") << "seed " << seed;
  }
  // The corpus must reach both outcomes and change the store often, or it proves little.
  EXPECT_GT(stats.evaluations, 15000);
  EXPECT_GT(stats.failures, 2000);
  EXPECT_GT(stats.evaluations - stats.failures, 5000);
  EXPECT_GT(stats.mutations, 6000);
  std::printf("%d evaluations (%d failed), %d store changes\n", stats.evaluations, stats.failures,
              stats.mutations);
}

}  // namespace
}  // namespace kova::reference
