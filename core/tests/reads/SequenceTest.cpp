/*
 * Checks the read record one behaviour at a time: clipping, flipping, homopolymer runs, quality
 * and signal lookups, carry-forward scores, clearing and buffer reuse. A test fills a Sequence
 * through its setters and then queries it by 1-based positions that count from the first unclipped
 * base. The helpers clipped and full give the two views of the bases, inside the clip points and
 * over the whole sequence. Order counts: flip works on what has been set so far and does nothing
 * more until clear. The death test expects failed position checks to end the process with code
 * 255.
 */
#include "reads/Sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "reads/SeqUtil.h"

namespace {

// Positions start at 1 and the last one is included, so 1 to getLength() covers the clipped read.
// An empty read is skipped because it has no position 1, and the position check would end the
// process.
std::string clipped(const Sequence& s) {
    stringbuffer out;
    if (s.getLength() > 0) s.getSubstring(out, 1, s.getLength());
    return out.c_str();
}

// Reads the stored bases from index 0 over all seqlen of them, regardless of the clip points.
std::string full(const Sequence& s) {
    stringbuffer out;
    s.bases.getSequence(out, 0, s.bases.seqlen);
    return out.c_str();
}

void setQuals(Sequence& s, std::vector<unsigned char> q) { s.setQualityScores((int)q.size(), q.data()); }
// Flow numbers count from 1, one per base of the whole sequence; number f stands for signal index
// f - 1.
void setFlows(Sequence& s, std::vector<uint16_t> f) { s.setFlowIndex((int)f.size(), f.data()); }

TEST(Sequence, NewRecordIsEmpty) {
    Sequence s;
    EXPECT_EQ(s.getId(), INTNULL);
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(s.accno.getLen(), 0);
    EXPECT_EQ(s.numQualityScores, 0);
    EXPECT_EQ(s.qualCapacity, 0);
    EXPECT_EQ(s.annot, nullptr);
    EXPECT_FALSE(s.flipped);
    EXPECT_FALSE(s.hasFlowgram());
}

TEST(Sequence, ClipPointsFromReaders) {
    struct Case { int S, E, offset, end, length; };
    // S and E are 1-based and inclusive, and are stored as 0-based inclusive indexes: 2 and 8
    // become 1 and 7, length 7 - 1 + 1 = 7. A start below 1 is taken as the first base. An end
    // before the start is raised to it, so 5 and 3 give 4 and 4, a read of one base.
    const Case cases[] = {{2, 8, 1, 7, 7}, {0, 10, 0, 9, 10}, {1, 1, 0, 0, 1}, {5, 3, 4, 4, 1}, {-3, 4, 0, 3, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.S << ".." << c.E);
        Sequence s;
        s.setSequence("ACGTACGTAC");
        s.setClipPoints(c.S, c.E);
        EXPECT_EQ(s.clipOffset, c.offset);
        EXPECT_EQ(s.clipEnd, c.end);
        EXPECT_EQ(s.getLength(), c.length);
    }
    Sequence s;
    s.setSequence("ACGTACGTAC");
    s.setClipPoints(2, 8);
    EXPECT_EQ(clipped(s), "CGTACGT");
    stringbuffer part;
    // Positions count within the clipped read CGTACGT, so 2 to 3 is GT; in the whole sequence it
    // would be CG.
    s.getSubstring(part, 2, 3);
    EXPECT_STREQ(part.c_str(), "GT");
}

TEST(Sequence, FlipReverseComplementsEverything) {
    Sequence s;
    s.setSequence("AACGTTTGCN");
    s.setClipPoints(2, 8);  // clipOffset 1, clipEnd 7
    setQuals(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    std::string before = clipped(s);
    // The clip points are mirrored with the bases. With 10 bases, offset 1 and end 7 become 10 - 1
    // - 7 = 2 and 10 - 1 - 1 = 8, so the same bases stay inside.
    s.flip();
    EXPECT_TRUE(s.flipped);
    EXPECT_EQ(s.clipOffset, 2);
    EXPECT_EQ(s.clipEnd, 8);
    EXPECT_EQ(s.getLength(), 7);
    EXPECT_EQ(full(s), "NGCAAACGTT");
    EXPECT_EQ(clipped(s), SeqUtil::reverseComplement(before));
    EXPECT_EQ(s.getRawQualityScore(1), 8);  // quals reversed with the bases

    s.flip();  // one-way until clear
    EXPECT_EQ(full(s), "NGCAAACGTT");
    EXPECT_EQ(s.clipOffset, 2);

    // clear also drops the flipped state, so the record can be flipped again. With an odd length
    // the middle score 20 keeps its place, while the middle base C still has to become G.
    s.clear();
    s.setSequence("ACG");
    setQuals(s, {10, 20, 30});
    s.setClipPoints(1, 3);
    s.flip();
    EXPECT_EQ(full(s), "CGT");
    EXPECT_EQ(std::vector<unsigned char>(s.quals, s.quals + 3), (std::vector<unsigned char>{30, 20, 10}));
}

TEST(Sequence, FlipReversesFlowIndexOnlyWithFlowgram) {
    Sequence s;
    s.setSequence("ACGT");
    s.setClipPoints(1, 4);
    setFlows(s, {1, 2, 3, 4});
    s.flip();
    // Without a flowgram flip leaves the flow numbers in their order.
    EXPECT_EQ(s.flowIndex, (std::vector<uint16_t>{1, 2, 3, 4}));

    Sequence t;
    t.setSequence("ACGT");
    t.setClipPoints(1, 4);
    setFlows(t, {1, 2, 3, 4});
    std::vector<uint16_t> signals = {100, 101, 102, 103};
    t.setFlowgram(4, signals.data());
    t.flip();
    EXPECT_EQ(t.flowIndex, (std::vector<uint16_t>{4, 3, 2, 1}));
    // Only the index is reversed; the signals stay in flow order. Base 1 now has flow 4, hence
    // signal index 3 and the value 103.
    EXPECT_EQ(t.flowgram, signals);
    EXPECT_EQ(t.getFlowSignalAtBase(1), 103);
}

TEST(Sequence, FlipInManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so no element moves while they run. Thread t writes
    // results[t] alone, which is why no lock is needed.
    std::vector<std::string> results(6);
    for (int t = 0; t < 6; t++) {
        threads.emplace_back([t, &results] {
            // Different lengths and the single C at the front would expose data mixed between
            // threads: the flipped read must be 199 + t letters T and a final G.
            std::string bases(200 + t, 'A');
            bases[0] = 'C';
            for (int round = 0; round < 50; round++) {
                Sequence s;
                s.setSequence(bases);
                s.setClipPoints(1, (int)bases.size());
                s.flip();
                results[t] = clipped(s);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 6; t++) EXPECT_EQ(results[t], std::string(199 + t, 'T') + "G");
}

TEST(Sequence, HomopolymerQueries) {
    Sequence s;
    s.setSequence("GAAACCTG");
    s.setClipPoints(2, 7);  // clipped read AAACCT
    // With 0 as second argument the search goes back to the first base of the run, with 1 forward
    // to its last. In AAACCT the runs span 1 to 3, 4 to 5 and 6.
    EXPECT_EQ(s.getNmerStartPos(3, 0), 1);
    EXPECT_EQ(s.getNmerStartPos(1, 1), 3);
    EXPECT_EQ(s.getNmerStartPos(4, 1), 5);
    EXPECT_EQ(s.getNmerSize(5), 2);
    EXPECT_EQ(s.getNmerSize(6), 1);
    // The pair holds the last position of the first run and the first position of the last run.
    // End bases lie at or before 3, or at or after 6.
    EXPECT_EQ(s.getEndNmerBases(), std::make_pair(3, 6));
    EXPECT_TRUE(s.isEndNmerBase(2));
    EXPECT_FALSE(s.isEndNmerBase(4));
    EXPECT_TRUE(s.isEndNmerBase(6));

    Sequence a;
    a.setSequence("AAAA");
    for (int p = 1; p <= 4; p++) EXPECT_TRUE(a.isEndNmerBase(p)) << p;
    EXPECT_EQ(a.getEndNmerBases(), std::make_pair(4, 1));  // the cache filled by isEndNmerBase
    Sequence b;
    b.setSequence("AAAA");
    // Asked on a fresh record, the same bases give 4 and 4, so for a one-run read the pair depends
    // on which of the two methods ran first.
    EXPECT_EQ(b.getEndNmerBases(), std::make_pair(4, 4));

    Sequence f;  // with flows the flow numbers decide
    f.setSequence("AACGT");
    setFlows(f, {1, 1, 2, 3, 5});
    std::vector<uint16_t> signals(5, 100);
    f.setFlowgram(5, signals.data());
    const bool want[] = {true, true, false, false, true};
    for (int p = 1; p <= 5; p++) EXPECT_EQ(f.isEndNmerBase(p), want[p - 1]) << p;
}

TEST(Sequence, QualityEstimates) {
    Sequence s;
    s.setSequence("ACGTA");
    EXPECT_EQ(s.getAvgQualityScore(1), 18);
    EXPECT_EQ(s.getExpQualityScore(1, 5), 18);

    setQuals(s, {10, 20, 30, 40, 41});
    EXPECT_EQ(s.getAvgQualityScore(1), 28);  // 141 / 5 over positions 1..5
    setQuals(s, {10, 11, 10, 11, 10});
    EXPECT_EQ(s.getAvgQualityScore(3), 10);   // 52 / 5 = 10.4
    s.setSequence("AC");
    setQuals(s, {10, 11});
    EXPECT_EQ(s.getAvgQualityScore(1), 11);   // 10.5 rounds up

    s.setSequence("ACGT");
    setQuals(s, {30, 30, 30, 20});
    EXPECT_EQ(s.getExpQualityScore(1, 2), 28);  // 110 / 4 = 27 r 2, rounded up; below the lowest 30
    EXPECT_EQ(s.getExpQualityScore(4, 4), 20);  // the lowest score in range wins
    // The scores add up to 90, and 90 / 4 = 22.5 rounds to 23. The zero counts although it lies
    // outside the asked range 1 to 1.
    setQuals(s, {30, 30, 0, 30});
    EXPECT_EQ(s.getExpQualityScore(1, 1), 11);  // mean 23 halved for the zero
}

TEST(Sequence, QualityAndSignalThroughClipPoints) {
    Sequence s;
    s.setSequence("ACGTAC");
    s.setClipPoints(3, 6);
    setQuals(s, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(s.getRawQualityScore(1), 3);
    EXPECT_EQ(s.getRawQualityScore(4), 6);
    // No base has flow 6, so flow numbers and base positions drift apart. Position 4 is base 6
    // with flow 7, and signal index 6 holds 150.
    setFlows(s, {1, 2, 3, 4, 5, 7});
    std::vector<uint16_t> signals = {90, 100, 110, 120, 130, 140, 150};
    s.setFlowgram(7, signals.data());
    EXPECT_EQ(s.getNumFlows(), 7);
    EXPECT_EQ(s.getFlowSignalAtBase(1), 110);
    EXPECT_EQ(s.getFlowSignalAtBase(4), 150);

    setQuals(s, std::vector<unsigned char>(300, 7));  // grows with headroom, then is reused
    EXPECT_EQ(s.qualCapacity, 400);
    unsigned char* kept = s.quals;
    setQuals(s, {1, 2});
    EXPECT_EQ(s.quals, kept);
    EXPECT_EQ(s.numQualityScores, 2);
}

TEST(Sequence, CarryForwardScores) {
    Sequence s;
    s.setSequence("ACGTAC");
    EXPECT_EQ(s.getCafieScore(3), 0);  // no flow index
    // Old content must be replaced, not appended to, so the 9 has to vanish.
    std::vector<int> out = {9};
    s.getCafieScores(out);
    EXPECT_EQ(out, std::vector<int>(6, 0));

    // In this data a base scores 2 when the next run's flow is 4 later (1 to 5, 9 to 13), else 1
    // when the run before is 4 earlier. Flow 6 lies between 5 and 9, gaps of 1 and 3, and scores
    // 0.
    setFlows(s, {1, 5, 5, 6, 9, 13});
    EXPECT_EQ(s.getCafieScore(1), 2);
    EXPECT_EQ(s.getCafieScore(2), 1);
    EXPECT_EQ(s.getCafieScore(4), 0);
    s.getCafieScores(out);
    EXPECT_EQ(out, (std::vector<int>{2, 1, 1, 0, 2, 1}));

    // The first remaining base, with flow 5, still scores 1 although the base with flow 1 is
    // clipped off: neighbours outside the clip points count.
    s.setClipPoints(2, 6);  // flows 5 5 6 9 13
    s.getCafieScores(out);
    EXPECT_EQ(out, (std::vector<int>{1, 1, 0, 2, 1}));
}

TEST(Sequence, ClearKeepsAllocationsAndResetsAnnotation) {
    Sequence s;
    s.id = 7;
    s.accno.append("read1");
    s.setSequence("ACGTACGTAC");
    setQuals(s, std::vector<unsigned char>(10, 30));
    setFlows(s, std::vector<uint16_t>(10, 1));
    SeqAnnot a;
    a.trimStart = 3;
    a.trimEnd = 9;
    a.phd = "x.phd";
    a.library = "lib";
    a.direction = 'F';
    s.setSeqAnnot(a);
    EXPECT_EQ(s.annot->trimEnd, 9);
    EXPECT_EQ(s.annot->library, "lib");
    // Fills the cached run data, so that clear has a firstRunLength to reset.
    s.getEndNmerBases();
    unsigned char* quals = s.quals;
    SeqAnnot* annot = s.annot;

    s.clear();
    EXPECT_EQ(s.id, INTNULL);
    EXPECT_EQ(s.accno.getLen(), 0);
    EXPECT_EQ(s.getLength(), 0);
    EXPECT_EQ(s.bases.seqlen, 0);
    EXPECT_EQ(s.numQualityScores, 0);
    EXPECT_EQ(s.firstRunLength, 0);
    EXPECT_TRUE(s.flowIndex.empty());
    EXPECT_EQ(s.quals, quals);
    ASSERT_EQ(s.annot, annot);
    EXPECT_EQ(s.annot->trimStart, 0);
    EXPECT_EQ(s.annot->scfPoints, 0);
    EXPECT_EQ(s.annot->direction, 0);
    EXPECT_TRUE(s.annot->phd.empty());
}

// A record reused for reads of other lengths: scores and flows of a longer, a shorter and a
// longer read again read back right; the arrays are kept while big enough, grow by half again
// at least when not, and scores cleared and set again reuse their array.
TEST(Sequence, ReusedBuffersFollowEachRead) {
    Sequence s;
    auto quals = [](int n, unsigned char base) {
        std::vector<unsigned char> q((size_t)n);
        for (int i = 0; i < n; i++) q[(size_t)i] = (unsigned char)(base + i % 40);
        return q;
    };
    auto flows = [](int n, uint16_t base) {
        std::vector<uint16_t> f((size_t)n);
        for (int i = 0; i < n; i++) f[(size_t)i] = (uint16_t)(base + i);
        return f;
    };
    // 300 comes first and gets room for 400, so the other sizes fit, the last one exactly. The
    // empty read must leave the arrays in place too.
    for (int n : {300, 20, 399, 0, 400}) {
        SCOPED_TRACE(n);
        const unsigned char* before = s.quals;
        const uint16_t* flowsBefore = s.flowgram.data();
        const std::vector<unsigned char> q = quals(n, (unsigned char)(n % 7));
        const std::vector<uint16_t> f = flows(n, (uint16_t)n);
        setQuals(s, q);
        s.setFlowgram(n, f.data());
        setFlows(s, f);
        ASSERT_EQ(s.numQualityScores, n);
        EXPECT_TRUE(std::equal(q.begin(), q.end(), s.quals));
        EXPECT_EQ(s.flowgram, f);
        EXPECT_EQ(s.flowIndex, f);
        if (n != 300) {  // the first read's array has 100 to spare
            EXPECT_EQ(s.quals, before);
            EXPECT_EQ(s.flowgram.data(), flowsBefore);
        }
    }
    s.clear();
    EXPECT_EQ(s.numQualityScores, 0);
    s.setSequence("ACGTTTGCA");
    s.setClipPoints(1, 9);
    EXPECT_EQ(s.getAvgQualityScore(3), 18);  // no scores after a clear
    const unsigned char* kept = s.quals;
    setQuals(s, {30, 31, 32, 33, 34, 35, 36, 37, 38});
    EXPECT_EQ(s.quals, kept);
    EXPECT_EQ(s.getRawQualityScore(9), 38);

    // Ever longer reads: the arrays move a few times only.
    int moves = 0;
    // Growing by half from 400, an array reaches 20000 in 10 moves (600, 900, 1350 and so on),
    // which gives 20 for scores and flow index together. Growing to just the needed size would
    // move them at nearly every read.
    for (int n = 500; n <= 20000; n += 101) {
        const unsigned char* before = s.quals;
        const uint16_t* flowsBefore = s.flowIndex.data();
        const std::vector<unsigned char> q = quals(n, 2);
        setQuals(s, q);
        setFlows(s, flows(n, 1));
        moves += (s.quals != before) + (s.flowIndex.data() != flowsBefore);
        ASSERT_EQ(s.quals[n - 1], q[(size_t)n - 1]);
    }
    EXPECT_LE(moves, 20);
}

TEST(Sequence, ReserveKeepsContentAndMakesLaterSettersAllocateNothing) {
    Sequence s;
    s.setSequence("ACGTNACGTA");
    setQuals(s, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    s.setClipPoints(1, 10);
    s.reserve(2000, 2000, 2000, 2100);
    EXPECT_EQ(full(s), "ACGTNACGTA");
    EXPECT_EQ(s.getRawQualityScore(10), 10);
    EXPECT_GE(s.qualCapacity, 2000);
    // The pointers are taken after reserve, which may itself move the arrays; the setters below
    // must not.
    const unsigned char* q = s.quals;
    const uint16_t* w = s.bases.words;
    const uint16_t* fi = s.flowIndex.data();
    const uint16_t* fg = s.flowgram.data();
    const std::string b(2000, 'C');
    s.setSequence(b);
    setQuals(s, std::vector<unsigned char>(2000, 40));
    setFlows(s, std::vector<uint16_t>(2000, 3));
    s.setFlowgram(2100, std::vector<uint16_t>(2100, 100).data());
    EXPECT_EQ(s.quals, q);
    EXPECT_EQ(s.bases.words, w);
    EXPECT_EQ(s.flowIndex.data(), fi);
    EXPECT_EQ(s.flowgram.data(), fg);
    EXPECT_EQ(full(s), b);
}

TEST(SequenceDeathTest, PositionChecks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Sequence s;
    s.accno.append("r7");
    s.setSequence("ACGTAC");
    s.setClipPoints(2, 5);
    stringbuffer out;
    EXPECT_EXIT(s.getSubstring(out, 1, 5), testing::ExitedWithCode(255),
                "Assertion:  startPos >= 1 && startPos <= getLength\\(\\)");
    EXPECT_EXIT(s.getNmerSize(0), testing::ExitedWithCode(255), "Assertion:  pos >= 1 && pos <= getLength\\(\\)");
    // Position 1 is inside the read, but no scores are set, so numQualityScores is 0.
    EXPECT_EXIT(s.getRawQualityScore(1), testing::ExitedWithCode(255),
                "Assertion:  pos >= 1 && pos <= numQualityScores");
    EXPECT_EXIT(s.getNumFlows(), testing::ExitedWithCode(255), "Assertion:  hasFlowgram\\(\\)");
    // With clip offset 1, position 1 is base 2 with flow 0, hence signal index -1. Position 4 is
    // base 5 with flow 4 and index 3, one past the three signals.
    setFlows(s, {1, 0, 2, 3, 4, 5});
    std::vector<uint16_t> signals = {100, 100, 100};
    s.setFlowgram(3, signals.data());
    EXPECT_EXIT(s.getFlowSignalAtBase(1), testing::ExitedWithCode(255),
                "Error reading read: r7\n.*Assertion:  x >= 0 && x < \\(int\\)flowgram.size\\(\\)");
    EXPECT_EXIT(s.getFlowSignalAtBase(4), testing::ExitedWithCode(255), "Error reading read: r7");
}

}  // namespace
