/*
 * Pins the size comparisons that choose between two packing methods, at the values where the
 * verdict flips.
 */
#include <gtest/gtest.h>

#include "archive/member_packing.h"

namespace {

TEST(MethodChoice, WholeRunTieKeepsHsc) {
  EXPECT_TRUE(HscWinsWholeRun(500, 500));
  EXPECT_FALSE(HscWinsWholeRun(500, 501));
  EXPECT_TRUE(HscWinsWholeRun(500, 10));
}

TEST(MethodChoice, TrialMarginIsAShareOf128) {
  // The results fit hsc <= asc - asc / 128 in whole numbers: 1000 / 128 is 7, so 993 wins and 994
  // loses.
  struct Case {
    uint32_t asc, hsc;
    bool hsc_wins;
  } cases[] = {{1000, 993, true},   {1000, 994, false}, {10000, 9922, true}, {10000, 9923, false},
               {1000, 1001, false}, {100, 100, true},   {0, 0, true}};
  for (const Case& c : cases) EXPECT_EQ(HscWinsTrial(c.asc, c.hsc), c.hsc_wins) << c.asc << " vs " << c.hsc;
}

}  // namespace
