#include <gtest/gtest.h>

#include <cstdlib>

#include "stats/GlibcRandom.h"

TEST(GlibcRandom, FollowsTheCLibrarySequence) {
    for (unsigned seed : {1u, 2u, 12345u}) {
        srandom(seed);
        GlibcRandom mine(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(mine.next(), int32_t(random())) << seed << " " << i;
    }
    // Seed 1 begins with the C library's well-known first value.
    GlibcRandom one(1);
    EXPECT_EQ(one.next(), 1804289383);
}
