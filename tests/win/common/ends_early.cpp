// A test program that leaves with status 0 in the middle of its tests, as a program whose output
// pipe broke under Wine once did. The launcher must report it as failed.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(EndsEarly, LeavesWithStatusZeroBeforeTheNextTest) { std::exit(0); }
TEST(EndsEarly, NeverRuns) { SUCCEED(); }
