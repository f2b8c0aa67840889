// Pulling values through connections allocates nothing.
#include "scene/frameinfo.h"
#include "tests/support/chainnodes.h"
#include "tests/util/alloccounter.h"

#include <gtest/gtest.h>

TEST(PullAllocations, ChainOfFloatNodesAllocatesNothingPerPass)
{
    testnodes::CChain chain(200);
    CFrameInfo frame;
    chain.Step(0, &frame); // first pass: device bookkeeping of new nodes
    testutil::CAllocationScope allocations;
    for (int pass = 0; pass < 10; ++pass)
        chain.Step(pass / 30.0f, &frame);
    EXPECT_EQ(allocations.Count(), 0);
    EXPECT_EQ(chain.Result(), 200.0f);
}
