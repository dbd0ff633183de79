/*
 * Pins the state of an output read record when new and when cleared, its count of bases without
 * pads, the ordering of pair flows, and the exact walk order of a hash index from int keys to
 * record pointers. The index is walked bucket by bucket, so the order depends on the bucket count
 * and on the order of insertion as well as on the keys. The two helpers flatten that walk into
 * vectors, one of keys and one of record pointers.
 */
#include <gtest/gtest.h>

#include <vector>

#include "output/ACEInfo.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "output/ReadHashIndex.h"
#include "scaffold/PairFlow.h"

namespace {

std::vector<int> keys(const ReadHashIndex& idx) {
    std::vector<int> out;
    for (const auto& e : idx) out.push_back(e.first);
    return out;
}

// Entries with equal keys look the same in keys(), so their order among themselves shows only
// through the record pointers.
std::vector<OutputRead*> records(const ReadHashIndex& idx) {
    std::vector<OutputRead*> out;
    for (const auto& e : idx) out.push_back(e.second.second);
    return out;
}

}  // namespace

TEST(OutputRead, ConstructedAndClearedDiffer) {
    OutputRead r;
    for (int v : {r.seqId, r.refIndex, r.alignStart, r.alignEnd, r.clipStart, r.clipEnd, r.rawLength,
                  r.complemented, r.paddedStart, r.mapStart, r.mapEnd})
        EXPECT_EQ(v, INTNULL);
    EXPECT_EQ(r.sectionSeq, 0);
    EXPECT_EQ(r.direction, '\0');
    EXPECT_GE(r.name.capacity(), 128u);
    EXPECT_GE(r.refText.capacity(), 128u);

    // Fields are set away from their cleared values first, so the checks below show that clear()
    // resets them; sectionSeq, for one, already starts at 0.
    r.name = "read1";
    r.alignedSeq = "AC*GT";
    r.chromatFile = "read1.scf";
    r.alignStart = 7;
    r.sectionSeq = 4;
    r.clear();
    EXPECT_EQ(r.seqId, INTNULL);
    EXPECT_EQ(r.refIndex, INTNULL);
    for (int v : {r.alignStart, r.alignEnd, r.phdStart, r.phdEnd, r.clipStart, r.clipEnd, r.rawLength,
                  r.complemented, r.paddedStart, r.mapStart, r.mapEnd, r.sectionSeq})
        EXPECT_EQ(v, 0);
    EXPECT_EQ(r.direction, 'X');
    EXPECT_TRUE(r.name.empty() && r.alignedSeq.empty() && r.chromatFile.empty());
    // Clearing empties the name but keeps its reserved room, so a reused record can take a name of
    // up to 128 characters without allocating.
    EXPECT_GE(r.name.capacity(), 128u);
}

TEST(OutputRead, NumBasesSkipsPads) {
    struct Case { const char* what; const char* aligned; uint32_t want; };
    const Case cases[] = {{"empty", "", 0}, {"only pads", "***", 0}, {"mixed", "A*CG**T", 4}, {"no pads", "ACGT", 4}};
    OutputRead r;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r.alignedSeq = c.aligned;
        EXPECT_EQ(r.getNumBases(), c.want);
    }
}

TEST(OutputRead, PairFlowOrder) {
    // The two differ only in the third and fourth fields, 5 against 9 and 3 against 1, so neither
    // field may take part in the order.
    const PairFlow a{1, 0, 5, 3, 10.5f}, b{1, 0, 9, 1, 10.5f};
    EXPECT_FALSE(PairFlow::less(a, b));  // equal in the ordering fields: neither is less
    EXPECT_FALSE(PairFlow::less(b, a));
    // An earlier field outweighs the later ones: 1 against 2 decides here although the second and
    // last fields point the other way. The last field counts only when the first two tie.
    EXPECT_TRUE(PairFlow::less(PairFlow{1, 1, 0, 0, 99}, PairFlow{2, 0, 0, 0, 0}));
    EXPECT_TRUE(PairFlow::less(PairFlow{1, 0, 0, 0, 99}, PairFlow{1, 1, 0, 0, 0}));
    EXPECT_TRUE(PairFlow::less(PairFlow{1, 1, 0, 0, 2}, PairFlow{1, 1, 0, 0, 3}));
}

TEST(ReadHashIndex, StartsWith193Buckets) {
    EXPECT_EQ(ReadHashIndex().bucket_count(), 193u);
    EXPECT_EQ(ACEInfo().reads.bucket_count(), 193u);
    EXPECT_EQ(OutputContig().reads.bucket_count(), 193u);
    // A request gets the first table size that is not below it, so 53 stays 53 and 54 moves to 97.
    // Past the largest size the result stays at that size.
    struct Case { size_t n, want; };
    for (const Case& c : {Case{0, 53}, Case{53, 53}, Case{54, 97}, Case{194, 389}, Case{12290, 24593},
                          Case{size_t(4294967291ul) + 1, 4294967291ul}})
        EXPECT_EQ(ReadHashIndex::nextSize(c.n), c.want) << c.n;
}

TEST(ReadHashIndex, OrderByBucketHeadInsertionAndEqualKeys) {
    ReadHashIndex idx;
    OutputRead r[6];
    // 5 and 198 share bucket 5; 1 is bucket 1; INTNULL hashes as 2^32 - 2 (bucket 175).
    idx.emplace(5, {1, &r[0]});
    idx.emplace(198, {1, &r[1]});  // head of bucket 5
    idx.emplace(1, {1, &r[2]});
    idx.emplace(5, {1, &r[3]});    // right behind the first 5
    idx.emplace(INTNULL, {1, &r[4]});
    idx.emplace(5, {1, &r[5]});    // again right behind the first 5
    EXPECT_EQ(keys(idx), (std::vector<int>{1, 198, 5, 5, 5, INTNULL}));
    EXPECT_EQ(records(idx), (std::vector<OutputRead*>{&r[2], &r[1], &r[0], &r[5], &r[3], &r[4]}));
    EXPECT_EQ(idx.count(5), 3u);
    EXPECT_EQ(idx.find(198)->second.second, &r[1]);
    EXPECT_TRUE(idx.find(7) == idx.end());

    idx.clear();
    EXPECT_TRUE(idx.empty());
    EXPECT_TRUE(idx.begin() == idx.end());
    idx.emplace(3, {1, &r[0]});
    EXPECT_EQ(keys(idx), std::vector<int>{3});
}

TEST(ReadHashIndex, GrowsPastTheBucketCountAndKeepsChainsReversed) {
    ReadHashIndex idx;
    OutputRead r;
    // 193 entries fit; the 194th grows the table to 389 buckets.
    for (int i = 0; i < 193; i++) idx.emplace(i * 389, {1, &r});
    EXPECT_EQ(idx.bucket_count(), 193u);
    idx.emplace(1000, {1, &r});
    EXPECT_EQ(idx.bucket_count(), 389u);
    EXPECT_EQ(idx.size(), 194u);
    // Every multiple of 389 lands in bucket 0, each moved to the head as its old bucket is
    // walked in ascending order: so the old walk order comes back reversed.
    std::vector<int> got = keys(idx);
    ASSERT_EQ(got.size(), 194u);
    EXPECT_EQ(got.back(), 1000);  // bucket 1000 % 389 = 222
    std::vector<int> zeros(got.begin(), got.end() - 1);
    ReadHashIndex small;
    // Since 389 = 2 * 193 + 3, key i * 389 falls in bucket 3i mod 193, which gives each of these
    // keys its own bucket. The walk starts with i = 0, 129, 65 and ends with i = 64, which comes
    // first after growth.
    for (int i = 0; i < 193; i++) small.emplace(i * 389, {1, &r});
    std::vector<int> before = keys(small);
    EXPECT_EQ(zeros, std::vector<int>(before.rbegin(), before.rend()));
}
