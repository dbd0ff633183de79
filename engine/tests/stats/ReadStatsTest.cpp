/*
 * Feeds hand-built reads and alignments to PairwiseStats and compares its tables and counters with
 * values worked out beforehand. A typical test appends a read to the fixture's store, gives a
 * Sequence its bases and scores, writes the alignment rows with setRows and passes both to an add
 * call. Results come back in two places: the file record rfsList[1] and tables of the
 * PairwiseStats object, and the SeqFile counters and errorCounts of the store. A case that builds
 * its own PairwiseStats starts from fresh tables, but the store's counters run on from case to
 * case, so these are compared with a value taken before the call or with the sum over the cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "StatsFixture.h"
#include "stats/PairwiseStats.h"

namespace {

// A read of the given bases, quality 30 everywhere unless told otherwise.
void makeRead(Sequence& s, int id, const std::string& bases, bool quals = true) {
    s.clear();
    s.id = id;
    s.setSequence(bases);
    // Clip points are 1-based and inclusive, so 1 to size keeps the whole read. The scores below
    // need one entry per base for the same reason: they are laid over the unclipped sequence.
    s.setClipPoints(1, int(bases.size()));
    if (quals) {
        std::vector<unsigned char> q(bases.size(), 30);
        s.setQualityScores(int(q.size()), q.data());
    }
}

// Bases without runs longer than two.
std::string mixedBases(int n) {
    // The longest runs are TT and AA, and the seam between two copies is T followed by A, so
    // repeating the pattern makes no longer run. The modulus of 12 leaves out the string's closing
    // null character.
    static const char pattern[] = "ACGTTGCAAGCT";
    std::string s;
    for (int i = 0; i < n; ++i) s += pattern[i % 12];
    return s;
}

// Whatever is not A, C or G becomes A, a gap sign included. Callers therefore pass bases without
// gaps, and a reversed row that needs a gap is written out by hand.
std::string revcomp(std::string s) {
    std::string out;
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        out += *it == 'A' ? 'T' : *it == 'C' ? 'G' : *it == 'G' ? 'C' : 'A';
    return out;
}

// Members are initialised in the order they are declared, and the tests rely on it: the reference
// takes file index 0, the read file index 1, and st is built once the store lists both. Moving st
// up or swapping the files would break the fixed index 1 used by file() and rec().
class ReadStats : public ::testing::Test {
protected:
    StatsFixture f;
    int ref = f.addFile("/refs/genome.fna", true);
    int fileA = f.addFile("/data/a.fna");
    PairwiseStats st{f.store.get()};
    SeqFile* file() { return f.store->sfmList[1]; }
    // Reads the shared st. A test that makes its own PairwiseStats must look at that object's
    // rfsList[1] instead.
    const ReadFileStats& rec() { return st.rfsList[1]; }
};

TEST_F(ReadStats, FullAndPartialMappingBuckets) {
    const std::string bases = mixedBases(400);
    // The expected columns follow from the read length of 400. With qe 397, three bases are
    // unaligned, so 3 + 2 substitutions give bucket 5 and the mapped length is still 400. With qe
    // 396, four are unaligned: the read goes to bucket 12 with mapped length 396 and just its 2
    // substitutions. Twelve substitutions go to bucket 10, while mapDiffStats keeps the exact 12.
    struct Case {
        int qe, subs;
        int bucket, mapLen, diffs;
    } cases[] = {
        {397, 2, 5, 400, 5},    // three unaligned bases count as errors
        {396, 2, 12, 396, 2},   // four make the read partial
        {400, 12, 10, 400, 12}, // ten errors or more share a bucket
    };
    for (const Case& c : cases) {
        PairwiseStats s(f.store.get());
        const int id = f.addRead(fileA, 400);
        Sequence read;
        makeRead(read, id, bases);
        std::string q = bases.substr(0, size_t(c.qe)), r = q;
        // Changes the reference row, not the read, at columns 10, 30, 50 and so on. The letter put
        // in differs from the one it replaces, so each step makes one mismatch. Twelve steps end
        // at column 230, well inside the shortest row of 396.
        for (int k = 0; k < c.subs; ++k) r[size_t(10 + 20 * k)] = r[size_t(10 + 20 * k)] == 'A' ? 'C' : 'A';
        DiffAlign a;
        setRows(a, id, 0, 1, c.qe, 1, c.qe, q, r);
        const int mappedBefore = file()->numMappedReads;
        s.addUniqueReadToStats(&read, &a, false, true);
        const ReadFileStats& rs = s.rfsList[1];
        EXPECT_EQ(rs.accStats[size_t(c.bucket)], 1) << c.qe;
        EXPECT_EQ(rs.accStatsCur[size_t(c.bucket)], 1) << c.qe;
        EXPECT_EQ(rs.mapLenStats[size_t(c.mapLen)], 1) << c.qe;
        EXPECT_EQ(rs.mapDiffStats[size_t(c.diffs)], 1) << c.qe;
        EXPECT_EQ(rs.readLenStats[400], 1);
        EXPECT_EQ(rs.numReads, 1);
        EXPECT_EQ(rs.numBases, 400u);
        EXPECT_EQ(file()->numMappedReads, mappedBefore + 1);
        EXPECT_EQ(f.store->errorCounts[size_t(id)], c.diffs);
        // Checks that the read landed in one of the six 3' end buckets in use, without fixing
        // which one.
        EXPECT_EQ(rs.acc3PEndStats[0] + rs.acc3PEndStats[1] + rs.acc3PEndStats[2] +
                      rs.acc3PEndStats[3] + rs.acc3PEndStats[4] + rs.acc3PEndStats[10],
                  1);
        if (c.bucket == 10) {
            EXPECT_EQ(s.getNumErrors(), 10);
        }
    }
    EXPECT_EQ(file()->numOffTargetReads, 3);  // off target: no annotation
}

// The calls build on one another, so their order matters: the totals expected after a call include
// those of the calls before it.
TEST_F(ReadStats, ReadsWithoutAUniquePlacement) {
    // In this style the child process starts the test program again and runs this test from its
    // beginning up to the exit check, so the flag has to be set before EXPECT_EXIT is reached.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Sequence read;
    makeRead(read, f.addRead(fileA, 2000), std::string(2000, 'A'));
    st.addReadToStats(&read, false, 0, false, false, 0);
    EXPECT_EQ(rec().accStats[11], 1);
    EXPECT_EQ(rec().numBases, 2000u);
    st.addReadToStats(&read, false, 3, false, false, 0);
    EXPECT_EQ(rec().accStats[13], 1);
    EXPECT_EQ(rec().numRepeats, 1);
    // Three hits without the repeat flag raise the record's numRepeats but leave the file's repeat
    // counter alone. That counter moves with the next call, which sets the flag.
    EXPECT_EQ(file()->numRepeatReads, 0);
    st.addReadToStats(&read, true, 0, false, false, 0);
    EXPECT_EQ(file()->numRepeatReads, 1);
    EXPECT_EQ(file()->numRepeatBases, 1600u);  // capped
    st.addReadToStats(&read, true, 0, false, true, 0);  // count only
    EXPECT_EQ(rec().numReads, 4);
    // The two entries come from the call with three hits and the first call with the repeat flag.
    // The count-only call raised numReads to 4 and touched no bucket.
    EXPECT_EQ(rec().accStats[13], 2);
    st.addReadToStats(&read, false, 0, true, false, 0);  // short: no totals
    EXPECT_EQ(rec().numReads, 4);
    EXPECT_EQ(rec().accStats[11], 2);
    // A hit count of exactly 1 is refused here, since a read with one placement goes through
    // addUniqueReadToStats: the process ends with status 255 and a message containing "false".
    EXPECT_EXIT(st.addReadToStats(&read, false, 1, false, false, 0), testing::ExitedWithCode(255),
                "false");
}

TEST_F(ReadStats, ShortReads) {
    const int id = f.addRead(fileA, 40);
    // Unaligned bases are readLen minus mappedLen. For 38 of 40 with 1 difference, 2 + 1 = 3
    // errors and a mapped length of 40. For 37 of 40 with 9, 3 + 9 = 12, which shares bucket 10.
    // For 30 of 40, ten bases are missing, so the read is partial and keeps its single difference.
    // The value -1 marks cases that must leave the mapped counters unchanged; the repeat flag wins
    // even with all 40 bases mapped.
    struct Case {
        int readLen, mappedLen, diffs;
        bool repeat;
        int bucket, mapLen, histDiffs;
    } cases[] = {
        {40, 38, 1, false, 3, 40, 3},
        {40, 30, 1, false, 12, 30, 1},
        {40, 37, 9, false, 10, 40, 12},
        {40, 0, 0, false, 11, -1, -1},
        {40, 40, 0, true, 13, -1, -1},
    };
    for (const Case& c : cases) {
        PairwiseStats s(f.store.get());
        const int mapped = file()->numMappedReads;
        s.addShortReadToStats(id, c.readLen, c.mappedLen, c.diffs, c.repeat);
        const ReadFileStats& r = s.rfsList[1];
        EXPECT_EQ(r.accStats[size_t(c.bucket)], 1) << c.mappedLen;
        EXPECT_EQ(r.numReads, 0);
        if (c.mapLen >= 0) {
            EXPECT_EQ(r.mapLenStats[size_t(c.mapLen)], 1);
            EXPECT_EQ(r.mapDiffStats[size_t(c.histDiffs)], 1);
            EXPECT_EQ(file()->numMappedReads, mapped + 1);
            // The cases share one read id, and the expected values run 3, 1, 12, so the entry is
            // replaced by the latest call and not added to.
            EXPECT_EQ(f.store->errorCounts[size_t(id)], c.histDiffs);
        } else {
            EXPECT_EQ(file()->numMappedReads, mapped);
        }
    }
    // addUniqueReadToStats for a short read: buckets and mapped counters, no per-base statistics.
    Sequence read;
    const std::string bases = mixedBases(40);
    makeRead(read, id, bases);
    DiffAlign a;
    setRows(a, id, 0, 1, 40, 1, 40, bases, bases);
    st.addUniqueReadToStats(&read, &a, true, true);
    EXPECT_EQ(rec().accStats[0], 1);
    EXPECT_EQ(rec().numReads, 0);
    EXPECT_EQ(rec().basePosBases[0], 0u);
    EXPECT_EQ(rec().qualScoreBases[30], 0);
    EXPECT_EQ(rec().mapLenStats[40], 1);
}

TEST_F(ReadStats, GCPercentage) {
    // GGCA has 3 of 4 bases G or C, giving 75. GCA has 2 of 3, or 66.7, and must land in 67, which
    // shows that the percentage is rounded and not cut off.
    for (auto c : {std::make_pair(std::string("GGCA"), 75), std::make_pair(std::string("GCA"), 67)}) {
        PairwiseStats s(f.store.get());
        Sequence read;
        const int id = f.addRead(fileA, int(c.first.size()));
        makeRead(read, id, c.first);
        DiffAlign a;
        setRows(a, id, 0, 1, int(c.first.size()), 1, int(c.first.size()), c.first, c.first);
        s.addUniqueReadToStats(&read, &a, false, true);
        EXPECT_EQ(s.rfsList[1].gcReadCnts[size_t(c.second)], 1) << c.first;
        EXPECT_EQ(s.rfsList[1].numGCReadCnts, 1);
    }
}

TEST_F(ReadStats, ErrorsNearTheThreePrimeEnd) {
    // L = 200: a deletion after position 102 (L - 98) counts for t, one after 101 does not.
    const std::string bases = mixedBases(200);
    for (bool partial : {false, true})
        for (int d : {102, 101}) {
            PairwiseStats s(f.store.get());
            const int id = f.addRead(fileA, 200);
            Sequence read;
            makeRead(read, id, bases);
            const int qe = partial ? 150 : 200;
            // The gap stands at row index d, right after read base d. Index d of the reference row
            // is then overwritten with a base, or both rows would hold a gap there. The reference
            // thus spans one base more than the read, hence the subject end of qe + 1.
            const std::string q = bases.substr(0, size_t(d)) + "-" + bases.substr(size_t(d), size_t(qe - d));
            std::string r = q;
            r[size_t(d)] = 'A';
            DiffAlign a;
            setRows(a, id, 0, 1, qe, 1, qe + 1, q, r);
            s.addUniqueReadToStats(&read, &a, false, true);
            const ReadFileStats& rs = s.rfsList[1];
            EXPECT_EQ(rs.accStats[partial ? 12 : 1], 1);
            EXPECT_EQ(rs.acc3PEndStats[d == 102 ? 1 : 0], 1) << partial << " " << d;
            // This window is wider than the one behind acc3PEndStats. With L = 200 the last
            // hundred bases are 101 to 200, so a deletion after 101 counts here although it leaves
            // the other bucket at 0.
            EXPECT_EQ(s.last100Errors, 1u) << partial << " " << d;
            EXPECT_EQ(s.last50Errors, 0u);
            // The window is measured from the end of the read, not of the alignment: an alignment
            // ending at 150 covers just bases 101 to 150 of it, which makes 50.
            EXPECT_EQ(s.last100Bases, partial ? 50u : 100u);
            // A deletion has no read position of its own, so it is booked on the base before it,
            // at the 0-based index d - 1. It adds nothing to basePosBases, whose total stays at
            // the number of aligned bases.
            EXPECT_EQ(rs.basePosErrors[size_t(d - 1)], 1);
            EXPECT_EQ(rs.basePosBases[0], 1u);
            EXPECT_EQ(rs.qualScoreErrors[30], 1);
            const uint32_t bases0 = partial ? 150u : 200u;
            uint64_t total = 0;
            for (uint32_t v : rs.basePosBases) total += v;
            EXPECT_EQ(total, bases0);
        }
}

TEST_F(ReadStats, UnalignedEndsOfAWholeReadAreErrorsAtTheirPositions) {
    // Up to three bases outside the alignment still make a whole-read pass: each is counted at
    // its own read position, as an error, in either orientation.
    const std::string bases = mixedBases(120);
    const struct {
        int qs, qe;
        std::vector<int> errorsAt;  ///< read positions, 1-based
    } cases[] = {
        {3, 119, {1, 2, 120}},
        {1, 117, {118, 119, 120}},
        {118, 2, {120, 119, 1}},
        {120, 4, {1, 2, 3}},
        {119, 1, {120}},
    };
    for (const auto& c : cases) {
        PairwiseStats s(f.store.get());
        const int id = f.addRead(fileA, 120);
        Sequence read;
        makeRead(read, id, bases);
        const int lo = std::min(c.qs, c.qe), hi = std::max(c.qs, c.qe);
        std::string q = bases.substr(size_t(lo - 1), size_t(hi - lo + 1));
        // Rows follow the alignment's direction, so a query running from high to low shows the
        // reverse complement. For the ends 118 and 2 the row is made from bases 2 to 118, leaving
        // 1, 119 and 120 outside.
        if (c.qs > c.qe) q = revcomp(q);
        DiffAlign a;
        setRows(a, id, 0, c.qs, c.qe, 1, int(q.size()), q, q);
        s.addUniqueReadToStats(&read, &a, false, true);
        const ReadFileStats& rs = s.rfsList[1];
        // The two rows are equal, so the unaligned bases are the sole errors and the length of
        // errorsAt is also the expected bucket.
        ASSERT_EQ(rs.accStats[int(c.errorsAt.size())], 1) << c.qs << " " << c.qe;
        uint64_t total = 0;
        for (uint32_t v : rs.basePosBases) total += v;
        EXPECT_EQ(total, 120u) << c.qs << " " << c.qe;
        for (int z = 1; z <= 120; z++) {
            const bool err = std::find(c.errorsAt.begin(), c.errorsAt.end(), z) != c.errorsAt.end();
            EXPECT_EQ(rs.basePosBases[size_t(z - 1)], 1u) << c.qs << " " << c.qe << " at " << z;
            EXPECT_EQ(rs.basePosErrors[size_t(z - 1)], err ? 1 : 0) << c.qs << " " << c.qe << " at " << z;
        }
    }
}

TEST_F(ReadStats, ClippedReadPastTheLastPositionBucket) {
    // Scores read in place must be getRawQualityScore's (clip offset 20, scores above the cap
    // of 60); positions past 1600 share the last bucket.
    const std::string full = mixedBases(1760);
    const int id = f.addRead(fileA, 1760);
    Sequence read;
    makeRead(read, id, full);
    std::vector<unsigned char> q(full.size());
    // Scores repeat every ten bases as 0, 7, 14 up to 63, so 63 is the one value above the cap and
    // is counted under 60.
    for (size_t i = 0; i < q.size(); ++i) q[i] = (unsigned char)(i * 7 % 70);
    read.setQualityScores(int(q.size()), q.data());
    // Keeps bases 21 to 1740, which is 1720 bases. The cut falls between the two bases of an AA
    // pair at the front and after a single T at the back, so both end runs are one base long, as
    // the loop over z below needs.
    read.setClipPoints(21, 1740);
    const int L = read.length;
    ASSERT_EQ(L, 1720);
    const std::string bases = full.substr(20, size_t(L));
    const int d = 1650;  // a deletion after read position d
    const std::string qrow = bases.substr(0, size_t(d)) + "-" + bases.substr(size_t(d));
    std::string rrow = qrow;
    rrow[size_t(d)] = 'A';
    // Row index 100 is read position 101, because the gap comes later in the row. Past the gap,
    // row index and read position would no longer differ by one.
    rrow[100] = rrow[100] == 'A' ? 'C' : 'A';
    DiffAlign a;
    setRows(a, id, 0, 1, L, 1, L + 1, qrow, rrow);
    st.addUniqueReadToStats(&read, &a, false, true);
    const ReadFileStats& rs = rec();
    std::vector<int32_t> wantBases(61, 0), wantErrors(61, 0);
    int32_t wantLastRow = 0;
    for (int z = 2; z < L; ++z) {  // strictly between the one-base end runs
        const int qv = std::min(read.getRawQualityScore(z), 60);
        wantBases[size_t(qv)]++;
        if (z == 101) wantErrors[size_t(qv)]++;
        if (z >= 1600 && qv == 30) wantLastRow++;
    }
    // A deletion takes the lower score of its two neighbours. Here these are 63 and 0, so it is
    // counted under 0, as an error and also as a base. The quality table thus holds one entry more
    // than the read bases between the end runs.
    const int qd = std::min(std::min(read.getRawQualityScore(d), read.getRawQualityScore(d + 1)), 60);
    wantBases[size_t(qd)]++;
    wantErrors[size_t(qd)]++;
    for (int v = 0; v <= 60; ++v) {
        EXPECT_EQ(rs.qualScoreBases[size_t(v)], wantBases[size_t(v)]) << v;
        EXPECT_EQ(rs.qualScoreErrors[size_t(v)], wantErrors[size_t(v)]) << v;
    }
    EXPECT_EQ(st.posQualCounts[1600][30], wantLastRow);
    // Index 1600 gathers positions 1601 to 1720, which is 120 bases; the deletion is not among
    // them.
    EXPECT_EQ(rs.basePosBases[1600], uint32_t(L - 1600));
    EXPECT_EQ(rs.basePosErrors[1600], 1);  // the deletion; the substitution is at 100
    EXPECT_EQ(rs.basePosErrors[100], 1);
    EXPECT_EQ(st.last100Bases, 100u);
    EXPECT_EQ(st.last100Errors, 1u);
}

TEST_F(ReadStats, EndRunsHoldNoQualityOrHomopolymerStatistic) {
    struct Case {
        std::string bases;
        // AAAACGTACGTTT loses its four leading A and three trailing T, leaving 6. GGGGGGGG is a
        // single run that is both first and last, so nothing is left.
        int inside;  // positions strictly between the end runs
    } cases[] = {{"AAAACGTACGTTT", 13 - 4 - 3}, {"GGGGGGGG", 0}, {"ACGT", 2}};
    for (const Case& c : cases) {
        PairwiseStats s(f.store.get());
        const int id = f.addRead(fileA, int(c.bases.size()));
        Sequence read;
        makeRead(read, id, c.bases);
        DiffAlign a;
        const int L = int(c.bases.size());
        setRows(a, id, 0, 1, L, 1, L, c.bases, c.bases);
        s.addUniqueReadToStats(&read, &a, false, true);
        EXPECT_EQ(s.rfsList[1].qualScoreBases[30], c.inside) << c.bases;
        uint64_t runs = 0;
        for (const auto& row : s.rfsList[1].nmerStats)
            for (uint32_t v : row) runs += v;
        EXPECT_EQ(runs > 0, c.inside > 0) << c.bases;
        // The first index of posQualCounts is the 1-based read position, unlike basePosBases.
        // Position 2 is counted in ACGT, but in AAAACGTACGTTT it still belongs to the first run.
        EXPECT_EQ(s.posQualCounts[2][30], c.inside > 0 && c.bases[0] != c.bases[1] ? 1 : 0) << c.bases;
    }
}

TEST_F(ReadStats, HomopolymerCallsAndTheirSignals) {
    // Reference AAA read as AAAA, the gap after the reference bases.
    const std::string bases = "TGCAAAAGTC";
    for (bool reverse : {false, true}) {
        PairwiseStats s(f.store.get());
        const int id = f.addRead(fileA, 10);
        Sequence read;
        makeRead(read, id, bases);
        // Flows TACG repeated: one flow per base here, signal 385 at the A run's flow.
        std::vector<uint16_t> flowIdx = {1, 4, 7, 10, 10, 10, 10, 12, 13, 15};
        std::vector<uint16_t> flowgram(16, 100);
        // Flow indexes are 1-based, so entry 9 is flow 10, the one shared by the four A.
        flowgram[9] = 385;
        read.setFlowIndex(int(flowIdx.size()), flowIdx.data());
        read.setFlowgram(int(flowgram.size()), flowgram.data());
        DiffAlign a;
        if (!reverse)
            setRows(a, id, 0, 1, 10, 1, 9, bases, "TGCAAA-GTC");
        else
            setRows(a, id, 0, 10, 1, 1, 9, revcomp(bases), "GAC-TTTGCA");
        s.addUniqueReadToStats(&read, &a, false, true);
        const ReadFileStats& r = s.rfsList[1];
        // The first index is the run length in the read and the second that in the reference: 4
        // called against 3.
        EXPECT_EQ(r.nmerStats[4][3], 1u) << reverse;
        EXPECT_EQ(r.nmerStats[1][1], 4u) << reverse;  // G, C, G, T inside the end runs
        // The row is the reference length, 3, and the column is the signal in tens, so 385 falls
        // in 38. The reversed rows must give the same result, with the gap now on the other side
        // of the T run.
        EXPECT_EQ(s.nmerSignalCounts[3][38], 1) << reverse;
        EXPECT_EQ(r.accStats[1], 1);
        // Flows passed over between called bases count as well: 1..15 once, 10 four times.
        EXPECT_EQ(s.flowBaseCounts[9], 4u) << reverse;
        EXPECT_EQ(s.flowBaseCounts[1], 1u) << reverse;
        // Flow 16 comes after the last called base at flow 15, so it is not counted.
        EXPECT_EQ(s.flowBaseCounts[15], 0u) << reverse;
        EXPECT_EQ(s.flowErrorCounts[9], 1) << reverse;
    }
}

// The parts of addUniqueReadToStats, each with rows of its own rebuilt by fillUniqueRows and
// run as a pipeline runs them (every read's counts, then every read's runs, then every read's
// per-base counts), leave every total as the one call does read by read.
TEST_F(ReadStats, PartsInTheirOwnScratchAddUpAsTheWholeCall) {
    const std::string mixed = mixedBases(120);
    std::string homo = mixed;
    // The bases on both sides are T and C, so the run is exactly six long. A reference gap at row
    // index 42 falls inside it and leaves five reference bases against six in the read.
    homo.replace(40, 6, "AAAAAA");
    struct Case {
        const char* what;
        std::string bases;
        int qs, qe;  ///< query ends as aligned (qs > qe: reverse)
        bool isShort, flows;
        int gapAt;  ///< a reference gap at this place of the rows, or 0
    } cases[] = {
        {"forward with errors", mixed, 1, 120, false, true, 0},
        {"reverse", mixed, 120, 1, false, false, 0},
        {"partial", mixed, 1, 100, false, false, 0},
        {"short", mixed.substr(0, 40), 1, 40, true, false, 0},
        {"reference run one short", homo, 1, 120, false, true, 42},
    };
    PairwiseStats whole(f.store.get()), parts(f.store.get());
    // Reads and alignments are kept for the whole test, because the separate parts go over them
    // again after the one-call pass has ended.
    std::vector<Sequence> reads(std::size(cases));
    std::vector<DiffAlign> aligns(std::size(cases));
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case& c = cases[k];
        const int n = int(c.bases.size());
        const int id = f.addRead(fileA, n);
        makeRead(reads[k], id, c.bases);
        if (c.flows) {
            std::vector<uint16_t> flowIdx(static_cast<size_t>(n));
            // Bases take the odd flows 1, 3, 5 up to 2n - 1, so a skipped flow lies between
            // neighbours, and the flowgram of 2n + 1 values covers the last one.
            for (int i = 0; i < n; i++) flowIdx[size_t(i)] = uint16_t(1 + 2 * i);
            std::vector<uint16_t> flowgram(size_t(2 * n + 1), 100);
            reads[k].setFlowIndex(n, flowIdx.data());
            reads[k].setFlowgram(int(flowgram.size()), flowgram.data());
        }
        const int lo = std::min(c.qs, c.qe), hi = std::max(c.qs, c.qe);
        std::string q = c.bases.substr(size_t(lo - 1), size_t(hi - lo + 1));
        if (c.qs > c.qe) q = revcomp(q);
        std::string r = q;
        r[10] = r[10] == 'A' ? 'C' : 'A';
        if (c.gapAt > 0) r[size_t(c.gapAt)] = '-';
        // The subject end counts reference bases, not row columns: the row of 120 with one gap
        // ends at 119.
        setRows(aligns[k], id, 0, c.qs, c.qe, 1, int(r.size()) - int(std::count(r.begin(), r.end(), '-')), q, r);
        whole.addUniqueReadToStats(&reads[k], &aligns[k], c.isShort, true);
    }
    std::vector<PairwiseStats::UniqueRows> counted(std::size(cases));
    for (size_t k = 0; k < std::size(cases); k++)
        parts.addUniqueReadCounts(&reads[k], &aligns[k], cases[k].isShort, true, counted[k]);
    for (int part : {1, 2}) {
        PairwiseStats::UniqueRows rows;  // one scratch per part, reused read to read
        for (size_t k = 0; k < std::size(cases); k++) {
            PairwiseStats::fillUniqueRows(&reads[k], &aligns[k], rows);
            // These three values come from the counting step and are copied after the fill, so the
            // shared scratch carries this read's own values into the next part, not those of the
            // read before.
            rows.S = counted[k].S;
            rows.U = counted[k].U;
            rows.pass = counted[k].pass;
            if (part == 1)
                parts.addUniqueRunStats(&reads[k], &aligns[k], rows);
            else
                parts.addUniqueBaseStats(&reads[k], &aligns[k], rows);
        }
    }
    const ReadFileStats &a = whole.rfsList[1], &b = parts.rfsList[1];
    EXPECT_EQ(a.numReads, b.numReads);
    EXPECT_EQ(a.accStats, b.accStats);
    EXPECT_EQ(a.acc3PEndStats, b.acc3PEndStats);
    EXPECT_EQ(a.gcReadCnts, b.gcReadCnts);
    EXPECT_EQ(a.readLenStats, b.readLenStats);
    EXPECT_EQ(a.mapLenStats, b.mapLenStats);
    EXPECT_EQ(a.mapDiffStats, b.mapDiffStats);
    EXPECT_EQ(a.basePosBases, b.basePosBases);
    EXPECT_EQ(a.basePosErrors, b.basePosErrors);
    EXPECT_EQ(a.qualScoreBases, b.qualScoreBases);
    EXPECT_EQ(a.qualScoreErrors, b.qualScoreErrors);
    EXPECT_EQ(a.nmerMultiStats, b.nmerMultiStats);
    EXPECT_EQ(a.nmerStats, b.nmerStats);
    EXPECT_EQ(a.nmerStatsCur, b.nmerStatsCur);
    EXPECT_EQ(whole.posQualCounts, parts.posQualCounts);
    EXPECT_EQ(whole.flowBaseCounts, parts.flowBaseCounts);
    EXPECT_EQ(whole.flowErrorCounts, parts.flowErrorCounts);
    EXPECT_EQ(whole.nmerSignalCounts, parts.nmerSignalCounts);
    EXPECT_EQ(whole.last100Bases, parts.last100Bases);
    EXPECT_EQ(whole.last20Errors, parts.last20Errors);
    // The cases reach every per-base pass.
    EXPECT_GT(a.nmerStats[1][1], 0u);
    EXPECT_GT(a.acc3PEndStats[0] + a.acc3PEndStats[1], 0);
    EXPECT_GT(whole.flowBaseCounts[0], 0u);
}

TEST_F(ReadStats, TranscriptHitsAndSaturation) {
    st.addTranscriptReadToStats(4, {ReferenceHit(10, 0, 1.0), ReferenceHit(60, 1, 1.0)});
    st.addTranscriptReadToStats(4, {ReferenceHit(20, 0, 1.0), ReferenceHit(70, 1, 1.0)});
    ASSERT_EQ(st.transcriptDepths.size(), 1u);
    // Both calls name reference 4, so they share one entry, which gathers the two hits of each
    // call.
    EXPECT_EQ(st.transcriptDepths.begin()->rhs.size(), 4u);

    const int id = f.addRead(fileA, 40);
    // Starting at the largest 32-bit value shows that one more read leaves these counters where
    // they are instead of wrapping to a negative number, while numReadsCur goes on counting by
    // itself.
    st.rfsList[1].accStats[11] = INT32_MAX;
    st.rfsList[1].numReads = INT32_MAX;
    Sequence read;
    makeRead(read, id, mixedBases(40));
    st.addReadToStats(&read, false, 0, false, false, 0);
    EXPECT_EQ(st.rfsList[1].accStats[11], INT32_MAX);
    EXPECT_EQ(st.rfsList[1].numReads, INT32_MAX);
    EXPECT_EQ(st.rfsList[1].numReadsCur, 1);
}

}  // namespace

#include "SeqCacheSetup.h"
#include "annotation/SequenceAnnotator.h"

namespace {

TEST(ReadStatsTargets, OnAndOffTargetReads) {
    StatsFixture f;
    f.addFile("/refs/genome.fna", true);
    const int fileA = f.addFile("/data/a.fna");
    const int chr = addTestReference(*f.store, "chr1", 5000, 0);
    SequenceAnnotator annot(f.store.get());
    ASSERT_TRUE(annot.readTargetedRegionsOption("chr1:1000-1100"));
    PairwiseStats st(f.store.get());
    // The statistics hold a plain pointer to the annotator. It is declared before st and so is
    // destroyed after it.
    st.annotator = &annot;
    const std::string bases = mixedBases(100);
    // The reads cover 1050-1149, 3000-3099, 1101-1200 and 950-1049. The third starts one base past
    // the target's end and the last reaches into it from the left.
    for (int start : {1050, 3000, 1101, 950}) {
        const int id = f.addRead(fileA, 100);
        Sequence read;
        makeRead(read, id, bases);
        DiffAlign a;
        // Query and subject both run from high to low, so read base 1 still lies at start. The
        // target check has to cope with a subject start larger than its end.
        setRows(a, id, chr, 100, 1, start + 99, start, revcomp(bases), revcomp(bases));
        st.addUniqueReadToStats(&read, &a, false, true);
    }
    EXPECT_EQ(f.store->sfmList[1]->numOnTargetReads, 2);  // 1050 and 950 reach the target
    EXPECT_EQ(f.store->sfmList[1]->numOffTargetReads, 2);
}

TEST(ReadStatsTargets, FractionalDepth) {
    StatsFixture f;
    f.addFile("/data/a.fna");
    PairwiseStats st(f.store.get());
    st.addFractionalDepthStat(3, 10, 2.0);
    EXPECT_DOUBLE_EQ(st.slotFracMin[0], 0.0);
    // Without finishMode the call above left the slot at 0. The mode is switched on before fin is
    // built, so it holds for the constructor as well as for the calls.
    f.ctx->finishMode = true;
    PairwiseStats fin(f.store.get());
    fin.slotLen[0] = 5;
    fin.addDepthStat(1, 4, 0, -1, 3, 10);
    fin.addFractionalDepthStat(3, 10, 2.0);  // no profile for reference 3
    EXPECT_DOUBLE_EQ(fin.slotTotalDepth[0], 6.0);
    EXPECT_DOUBLE_EQ(fin.slotFracMin[0], 4.0);
    // Setting both marks to -1 lets the next value become minimum and maximum at once. The total
    // is not reset, which is why v is found by taking off the earlier 6.0.
    fin.slotFracMin[0] = fin.slotFracMax[0] = -1.0;
    fin.addTranscriptReadToStats(3, {ReferenceHit(1, 0, 1.0), ReferenceHit(100, 1, 1.0)});
    fin.addFractionalDepthStat(3, 10, 0.5);
    const double v = fin.slotTotalDepth[0] - 6.0;
    // With a profile for reference 3 in place, the call adds more than the bare 0.5.
    EXPECT_GT(v, 0.5);
    EXPECT_DOUBLE_EQ(fin.slotFracMin[0], v);
    EXPECT_DOUBLE_EQ(fin.slotFracMax[0], v);
    fin.addFractionalDepthStat(3, 10, 0.505);  // within 0.01: unchanged
    EXPECT_DOUBLE_EQ(fin.slotFracMax[0], v);
    fin.addFractionalDepthStat(3, 10, 0.6);
    // Going from 0.5 to 0.6 lifts the maximum by exactly 0.1, so the profile's share is an amount
    // added to the value, not a factor applied to it.
    EXPECT_DOUBLE_EQ(fin.slotFracMax[0], v + 0.1);
}

}  // namespace
