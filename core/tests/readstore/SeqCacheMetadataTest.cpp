#include "readstore/SeqCacheMetadata.h"

#include <gtest/gtest.h>

#include <thread>

// A clip written while another thread sets and clears flags of the same word loses neither.
TEST(SeqCacheMetadataWord, ClipWritesKeepFlagsSetMeanwhile) {
    SeqCacheMetadata e(500, 0, 7, 1);
    constexpr int kRounds = 200000;
    std::thread flagger([&] {
        for (int i = 0; i < kRounds; i++) {
            e.setFlags(0x40);
            e.clearFlags(0x40);
        }
        e.setFlags(0x81);
    });
    for (int i = 0; i < kRounds; i++) e.setClipOffset(1 + i % 16000);
    flagger.join();
    EXPECT_EQ(e.flags(), 0x81);
    EXPECT_EQ(e.fileIdx(), 7);
    EXPECT_EQ(e.clipOffset(), 1 + (kRounds - 1) % 16000);
    EXPECT_EQ(e.length, 500);
}
