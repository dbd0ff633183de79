/*
 * Checks that the constructor flag reverses the order by depth and that the order is strict, so
 * equal depths compare false.
 */
#include <gtest/gtest.h>

#include "annotation/Gene.h"
#include "annotation/SortByGeneDepth.h"

TEST(SortByGeneDepth, RisingOrFalling) {
    Gene a, b;
    a.depth = 2;
    b.depth = 7;
    const SortByGeneDepth up(false), down(true);
    EXPECT_TRUE(up.compare(a, b));
    EXPECT_FALSE(up.compare(b, a));
    EXPECT_TRUE(down.compare(b, a));
    EXPECT_FALSE(down.compare(a, b));
    EXPECT_FALSE(down.compare(a, a));
}
