/*
 * Drives AlignUpdate with pairwise alignments of short generated reads and checks what happens to
 * the chord graph. The usual path is to store the reads, lay them in chords if the case needs a
 * starting state, align them with overlapAlign, hand the alignment to updateChords, and then
 * compare columns, chord counts, coordinates or log text. Two reads count as joined at a base when
 * readColumns gives the same chord and column pair for both. The query in the update's log lines
 * is the alignment's subject, so read 1 of a merge(0, 1) call is the query there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "OverlapAlign.h"
#include "ReadColumns.h"
#include "LogCapture.h"
#include "StoredReads.h"
#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "readstore/SeqCache.h"
#include "reads/Sequence.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

namespace {

std::string randomBases(uint64_t seed, size_t n) { return FlowSim(seed).randomSequence(n); }

// An assembly graph over reads with stored bases, and an update with a log in memory.
struct AsmFixture {
    ChordGraphSetup g{true};
    std::vector<std::string> bases;
    int first = 0;
    // Declared after the graph, so it is destroyed before the matrix it was built on. The
    // constructor body creates it once the reads have been added.
    std::unique_ptr<AlignUpdate> update;

    explicit AsmFixture(const std::vector<std::string>& reads, Logger* log = nullptr) : bases(reads) {
        first = addStoredReads(g, reads);
        update.reset(new AlignUpdate(g.matrix, log));
    }
    // Tests number reads from 0 as in bases, while the graph numbers them from first; anything
    // passed to the matrix or written in a log line needs this translation.
    int id(int i) const { return first + i; }
    // Takes indices into bases, not graph ids. Returns false with the graph untouched when no
    // overlap alignment is found, so callers assert the result before they look at columns.
    bool merge(int q, int s, bool reverse) {
        DiffAlign a;
        if (!overlapAlign(bases[size_t(q)], id(q), bases[size_t(s)], id(s), 0, reverse, false, a)) return false;
        update->updateChords(nullptr, nullptr, &a, false, false, false, nullptr, nullptr);
        return true;
    }
    // Gives an empty string when the graph and the stored bases agree, which lets a failing
    // EXPECT_EQ print the problem itself.
    std::string problems() { return checkGraphAndReads(*g.matrix, first, bases); }
};

}  // namespace

TEST(AlignUpdateMerge, TwoReadsOnEmptyGraphShareColumns) {
    const std::string genome = randomBases(1, 600);
    // Read 0 covers genome offsets 0..399 and read 1 covers 200..599, so they overlap in 200
    // bases.
    AsmFixture f({genome.substr(0, 400), genome.substr(200, 400)});
    ASSERT_TRUE(f.merge(0, 1, false));
    EXPECT_EQ(f.problems(), "");
    const auto a = readColumns(*f.g.matrix, f.id(0), 400);
    const auto b = readColumns(*f.g.matrix, f.id(1), 400);
    // Offset p of read 0 is offset p - 200 of read 1: 200 pairs with 0 and 399 with 199. The check
    // against -1 comes first because two unaligned bases would otherwise compare as equal.
    for (int p = 200; p < 400; p++) {
        SCOPED_TRACE(p);
        ASSERT_NE(a[size_t(p)].first, -1);
        EXPECT_EQ(a[size_t(p)], b[size_t(p - 200)]);
    }
}

namespace {

// A chord of its own for the whole read.
void layAlone(AsmFixture& f, int read) {
    Chord* c = f.g.addChord(f.bases[size_t(read)]);
    // Read positions are 1-based with an exclusive end, so a 300-base read passes 1 and 301, while
    // chord columns start at 0.
    ASSERT_TRUE(f.g.matrix->addSeqToChord(c, 0, int(f.bases[size_t(read)].size()), f.id(read), 1,
                                          int(f.bases[size_t(read)].size()) + 1,
                                          stringbuffer(f.bases[size_t(read)].c_str())));
}

}  // namespace

TEST(AlignUpdateMerge, NewChordThenAddition) {
    // Declared before the fixture so that the log outlives the update that was given a pointer to
    // it.
    LogCapture lf;
    const std::string genome = randomBases(2, 500);
    AsmFixture f({genome.substr(0, 300), genome.substr(100, 300)}, &lf.log);
    ASSERT_TRUE(f.merge(0, 1, false));
    const std::string log = lf.text();
    const size_t create = log.find("   Create new chord:  ");
    const size_t add = log.find("   Add query to subject chord:  ");
    ASSERT_NE(create, std::string::npos);
    ASSERT_NE(add, std::string::npos);
    // The order in the log shows the two steps: one read founds the chord and the other is then
    // added to it, which is why a single chord remains.
    EXPECT_LT(create, add);
    EXPECT_EQ(f.g.matrix->getNumChords(), 1);
}

TEST(AlignUpdateMerge, StoqOnlyWithoutEqualRegionChangesNothing) {
    LogCapture lf;
    const std::string genome = randomBases(3, 500);
    AsmFixture f({genome.substr(0, 300), genome.substr(100, 300)}, &lf.log);
    DiffAlign a;
    ASSERT_TRUE(overlapAlign(f.bases[0], f.id(0), f.bases[1], f.id(1), 0, false, false, a));
    // The first flag restricts the update to subject-to-query additions. Neither read lies in a
    // chord yet, so there is no equal region to start from and the chord count must stay 0.
    f.update->updateChords(nullptr, nullptr, &a, true, false, false, nullptr, nullptr);
    EXPECT_EQ(f.g.matrix->getNumChords(), 0);
    EXPECT_EQ(lf.text().find("Create new chord"), std::string::npos);
}

TEST(AlignUpdateMerge, DifferentChordsOnly) {
    // Each read alone in its chord: the overlap is one region in different chords.
    for (bool contain : {true, false}) {
        SCOPED_TRACE(contain);
        LogCapture lf;
        const std::string genome = randomBases(4, 500);
        AsmFixture f({genome.substr(0, 300), genome.substr(100, 300)}, &lf.log);
        // Calls to layAlone give the two reads separate chords, so joining them takes a merge of
        // chords and not a mere addition.
        layAlone(f, 0);
        layAlone(f, 1);
        DiffAlign a;
        ASSERT_TRUE(overlapAlign(f.bases[0], f.id(0), f.bases[1], f.id(1), 0, false, false, a));
        f.update->updateChords(nullptr, nullptr, &a, false, contain, false, nullptr, nullptr);
        const std::string log = lf.text();
        const auto ca = readColumns(*f.g.matrix, f.id(0), 300), cb = readColumns(*f.g.matrix, f.id(1), 300);
        if (contain) {
            EXPECT_NE(log.find("Contain flag set.  Skipping alignment involving merges.\n"), std::string::npos);
            // Offset 150 of read 0 and offset 50 of read 1 are the same genome base, yet they must
            // stay in different chords when the contain flag blocks merges.
            EXPECT_NE(ca[150].first, cb[50].first);
        } else {
            EXPECT_NE(log.find("  * Diff only region, allowing all changes.\n"), std::string::npos);
            EXPECT_NE(log.find("Chords merged:\n"), std::string::npos);
            for (int p = 100; p < 300; p++) ASSERT_EQ(ca[size_t(p)], cb[size_t(p - 100)]) << p;
        }
        EXPECT_EQ(f.problems(), "");
    }
}

TEST(AlignUpdateMerge, LongUnalignedRunsAreCutIntoChords) {
    struct Case {
        int length;
        std::vector<int> chordLengths;
    };
    // The expected lengths show the cutting rule at its border: 985 bases stay one chord, while
    // 986 give up 976 and leave 10. For 1960, the 984 left after the first cut fit in one chord,
    // so there is no third.
    const Case cases[] = {{1960, {976, 984}}, {986, {976, 10}}, {985, {985}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string read = randomBases(uint64_t(c.length), size_t(c.length));
        LogCapture lf;
        // Two identical reads align over their full length, so the whole read is one unaligned run
        // when the chords are created.
        AsmFixture f({read, read}, &lf.log);
        ASSERT_TRUE(f.merge(0, 1, false));
        ASSERT_EQ(f.g.matrix->getNumChords(), int(c.chordLengths.size()));
        for (size_t k = 0; k < c.chordLengths.size(); k++)
            EXPECT_EQ(f.g.matrix->getChord(int(k))->getLength(), c.chordLengths[k]);
        const std::string log = lf.text();
        EXPECT_NE(log.find("      -> Chord 0 created (" + std::to_string(f.id(0)) + ":1.." +
                           std::to_string(c.chordLengths[0]) + ").\n"),
                  std::string::npos);
        EXPECT_EQ(f.problems(), "");
        const auto ca = readColumns(*f.g.matrix, f.id(0), c.length), cb = readColumns(*f.g.matrix, f.id(1), c.length);
        EXPECT_EQ(ca, cb);
    }
}

TEST(AlignUpdateMerge, EndTrimmingMovesCoordinates) {
    AsmFixture f({"GACGTACGTACGTTGCA", "TACGTACGTACGTTGCC"});
    struct Case {
        const char* what;
        const char* q;
        const char* s;
        int qs, qe, ss, se;        ///< coordinates given
        int wqs, wqe, wss, wse;    ///< after the call
        bool graphChanged;
    };
    // Both cases run on the same fixture, so the one that leaves the graph empty has to come
    // first; chords made by the other would upset its count. In the first case both columns
    // mismatch and the starts move from 1 to 3, past the end at 2. In the second only columns 1
    // and 17 differ, which leaves 2..16.
    const Case cases[] = {
        {"too short", "GA", "TC", 1, 2, 1, 2, 3, 2, 3, 2, false},
        {"mismatched ends", "GACGTACGTACGTTGCA", "TACGTACGTACGTTGCC", 1, 17, 1, 17, 2, 16, 2, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiffAlign a;
        a.clear();
        a._startCompact();
        a.origQalignBuf.append(c.q);
        a.origSalignBuf.append(c.s);
        a.queryId = f.id(0);
        a.subjId = f.id(1);
        a.queryStart = c.qs, a.queryEnd = c.qe, a.subjStart = c.ss, a.subjEnd = c.se;
        // The alignment is filled in by hand here, so its counts have to be computed from the
        // texts before the update sees it.
        a.computeStats();
        f.update->updateChords(nullptr, nullptr, &a, false, false, false, nullptr, nullptr);
        EXPECT_EQ(a.queryStart, c.wqs);
        EXPECT_EQ(a.queryEnd, c.wqe);
        EXPECT_EQ(a.subjStart, c.wss);
        EXPECT_EQ(a.subjEnd, c.wse);
        if (c.graphChanged) {
            // One column is gone at either end, so 15 of the 17 letters remain.
            EXPECT_EQ(std::string(a.origQalignBuf.c_str()), std::string(c.q).substr(1, strlen(c.q) - 2));
        } else {
            EXPECT_STREQ(a.origQalignBuf.c_str(), c.q);  // the texts stay whole
        }
        EXPECT_EQ(f.g.matrix->getNumChords() > 0, c.graphChanged);
    }
}

TEST(AlignUpdateMerge, MappingWritesTheRealisedAlignmentOnce) {
    ChordGraphSetup g(false);
    const std::string ref = randomBases(6, 3000);
    const int refId = g.addReference(ref);
    const std::string read = ref.substr(1000, 200);
    // Only a length is registered for this read; its bases reach the update through the Sequence
    // passed below.
    const int id = g.addRead(200);
    AlignUpdate u(g.matrix, nullptr);
    DiffAlign a, fin;
    // The reference window starts at offset 990, and passing that offset makes the subject
    // coordinates refer to the whole reference. The read begins at offset 1000, hence subject
    // positions 1001..1200 below.
    ASSERT_TRUE(overlapAlign(read, id, ref.substr(990, 220), refId, 990, false, true, a));
    Sequence seq;
    seq.setSequence(read);
    seq.setClipPoints(1, 200);
    seq.id = id;
    u.updateChords(&seq, nullptr, &a, false, false, false, &fin, nullptr);
    EXPECT_EQ(fin.queryId, id);
    EXPECT_EQ(fin.subjId, refId);
    EXPECT_EQ(fin.queryStart, 1);
    EXPECT_EQ(fin.queryEnd, 200);
    EXPECT_EQ(fin.subjStart, 1001);
    EXPECT_EQ(fin.subjEnd, 1200);
    EXPECT_EQ(fin.ident, 200);
    // Two points per identical column and no differences: 2 * 200 = 400.
    EXPECT_EQ(fin.score, 400);
    EXPECT_EQ(std::string(fin.origQalignBuf.c_str()), read);
    EXPECT_EQ(checkReadPath(*g.matrix, id, read), "");
}

TEST(AlignUpdateMerge, ShortOverhangsAreMergedWithTheRange) {
    struct Case {
        const char* what;
        int offset, length;
        bool pieces;  ///< side pieces were cut off (then zipped together, being equal)
    };
    // Overhang is what the range leaves of the 300 columns: 300 - 4 - 292 = 4 at the right end,
    // equal to the left, and 300 - 20 - 260 = 20 in the second case.
    const Case cases[] = {{"within 4 columns of both ends", 4, 292, false}, {"20 columns in", 20, 260, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bases = randomBases(7, 300);
        AsmFixture f({bases, bases});
        layAlone(f, 0);
        layAlone(f, 1);
        // Chord ids follow the order of the layAlone calls, so chord 0 holds read 0 and chord 1
        // holds read 1.
        Chord* q = f.g.matrix->getChord(0);
        Chord* s = f.g.matrix->getChord(1);
        std::vector<std::pair<int, int>> pairs;
        stringbuffer qb, sb;
        // Both flags start as the opposite of what is expected, so the checks pass only if the
        // call writes them.
        bool tooDifferent = true, changed = true;
        Chord *ql, *qr, *sl, *sr;
        Chord* merged = f.update->shiftOrMergeChords(f.id(0), q, c.offset, c.length, f.id(1), s, c.offset, c.length,
                                                     qb, sb, pairs, false, false, tooDifferent, changed, &ql, &qr,
                                                     &sl, &sr);
        ASSERT_NE(merged, nullptr);
        EXPECT_FALSE(tooDifferent);
        EXPECT_FALSE(changed);
        EXPECT_EQ(f.update->mergeCount, 1);
        int live = 0;
        // A chord that has been merged away leaves a null slot, so getNumChords alone would count
        // too many.
        for (int k = 0; k < f.g.matrix->getNumChords(); k++) live += f.g.matrix->getChord(k) != nullptr;
        EXPECT_EQ(live > 1, c.pieces);
        if (!c.pieces) {
            EXPECT_TRUE(ql == nullptr && qr == nullptr && sl == nullptr && sr == nullptr);
        }
        EXPECT_EQ(f.problems(), "");
        const auto ca = readColumns(*f.g.matrix, f.id(0), 300), cb = readColumns(*f.g.matrix, f.id(1), 300);
        EXPECT_EQ(ca[150], cb[150]);
    }
}

namespace {

// Random bases without two equal neighbours (no homopolymer runs).
std::string runFree(uint64_t seed, size_t n) {
    std::string s = FlowSim(seed).randomSequence(n);
    // The left neighbour is already settled when a base is compared with it, so a replacement
    // always differs from it: GGA becomes GAA at the second base and GAC at the third.
    for (size_t i = 1; i < n; i++)
        if (s[i] == s[i - 1]) s[i] = s[i] == 'A' ? 'C' : 'A';
    for (size_t i = 1; i + 1 < n; i++)
        if (s[i] == s[i - 1] || s[i] == s[i + 1]) s[i] = "ACGT"[(std::string("ACGT").find(s[i - 1]) + 2) % 4];
    return s;
}

}  // namespace

TEST(AlignUpdateMerge, LeadingAdditionRunBeforeADifferenceRemovesTheQueryNodes) {
    // The query read (the alignment's subject) lies unaligned over lead bases, then in a chord of
    // its own for 5 bases, then with the other read in one chord; the other read lies in a
    // second chord up to there. With a lead of 20 bases the query's 5-base node is removed;
    // with 16 the start is skipped.
    for (int lead : {20, 16}) {
        SCOPED_TRACE(lead);
        const int n = lead + 35;
        const std::string bases = runFree(9, size_t(n));
        LogCapture lc;
        AsmFixture f({bases, bases}, &lc.log);  // read 0: the alignment's query, read 1: its subject
        auto lay = [&](int read, int from, int to) {  // positions from..to, 1-based, in a chord of their own
            const std::string cols = bases.substr(size_t(from - 1), size_t(to - from + 1));
            Chord* c = f.g.addChord(cols);
            // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and
            // this lambda returns the chord.
            EXPECT_TRUE(f.g.matrix->addSeqToChord(c, 0, int(cols.size()), f.id(read), from, to + 1,
                                                  stringbuffer(cols.c_str())));
            return c;
        };
        lay(0, 1, lead + 5);
        lay(1, lead + 1, lead + 5);
        Chord* shared = lay(0, lead + 6, n);
        // Read 1 takes the same 30 columns as read 0, which gives the alignment an equal region
        // behind the differing start.
        ASSERT_TRUE(f.g.matrix->addSeqToChord(shared, 0, 30, f.id(1), lead + 6, n + 1,
                                              stringbuffer(bases.substr(size_t(lead + 5)).c_str())));
        ASSERT_EQ(f.problems(), "");
        ASSERT_TRUE(f.merge(0, 1, false));
        const std::string log = lc.text();
        // The start region is recognised for both leads; what differs is only whether the node is
        // then removed.
        EXPECT_NE(log.find("  * QtoS Diff start region.\n"), std::string::npos);
        const bool removed = log.find("from query seq " + std::to_string(f.id(1)) + ".\n") != std::string::npos;
        EXPECT_EQ(removed, lead > 16);
        EXPECT_EQ(f.problems(), "");
        if (lead > 16) {
            const auto a = readColumns(*f.g.matrix, f.id(0), n), b = readColumns(*f.g.matrix, f.id(1), n);
            // Once its short node is gone, read 1 can follow read 0 through all columns, the
            // former 5-base stretch included.
            EXPECT_EQ(a, b);
        }
    }
}

TEST(AlignUpdateMerge, AdditionsGrowOutwardFromTheEqualRegion) {
    // Both reads share a chord over positions 11..40; one of them also lies in chords of its own
    // before and after, the other is unaligned there.
    struct Case {
        const char* what;
        bool stoqOnly;
        int unaligned;     ///< the read left outside chords: 1 the query side, 0 the subject side
        const char* line;  ///< the addition's log line, or null when nothing may change
    };
    // Read 1 is the query side, so filling its ends is a query-to-subject addition, which the
    // StoQ-only flag forbids. Leaving read 0 unaligned turns the direction round, and the same
    // flag lets the additions through.
    const Case cases[] = {{"query to subject", false, 1, "   Add query to subject chord:  "},
                          {"query to subject, StoQ only", true, 1, nullptr},
                          {"subject to query, StoQ only", true, 0, "   Add subject to query chord:  "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bases = runFree(10, 50);
        LogCapture lc;
        AsmFixture f({bases, bases}, &lc.log);
        auto lay = [&](int read, int from, int to) {
            const std::string cols = bases.substr(size_t(from - 1), size_t(to - from + 1));
            Chord* ch = f.g.addChord(cols);
            EXPECT_TRUE(f.g.matrix->addSeqToChord(ch, 0, int(cols.size()), f.id(read), from, to + 1,
                                                  stringbuffer(cols.c_str())));
            return ch;
        };
        const int other = 1 - c.unaligned;
        // The ids are kept because the log names the chord of each addition, which tells the left
        // region from the right one.
        const int before = lay(other, 1, 10)->getId();
        Chord* shared = lay(other, 11, 40);
        const int after = lay(other, 41, 50)->getId();
        ASSERT_TRUE(f.g.matrix->addSeqToChord(shared, 0, 30, f.id(c.unaligned), 11, 41,
                                              stringbuffer(bases.substr(10, 30).c_str())));
        DiffAlign a;
        ASSERT_TRUE(overlapAlign(bases, f.id(0), bases, f.id(1), 0, false, false, a));
        f.update->updateChords(nullptr, nullptr, &a, c.stoqOnly, false, false, nullptr, nullptr);
        const std::string log = lc.text();
        EXPECT_EQ(f.problems(), "");
        const auto ca = readColumns(*f.g.matrix, f.id(0), 50), cb = readColumns(*f.g.matrix, f.id(1), 50);
        if (c.line == nullptr) {
            EXPECT_EQ(log.find("   Add "), std::string::npos);
            // One read must still be outside chords at the first base, so the ends were not joined
            // without a log line.
            EXPECT_EQ(ca[0].first == -1 || cb[0].first == -1, true);
            continue;
        }
        // The left region first, then the right one, in the same pass.
        const size_t left = log.find(c.line), right = log.find(c.line, left + 1);
        // This covers the left line too: if it were absent, left + 1 would wrap to 0 and the
        // second search would fail as well.
        ASSERT_NE(right, std::string::npos);
        EXPECT_NE(log.find("," + std::to_string(before) + ":0..9\n", left), std::string::npos);
        EXPECT_LT(log.find("," + std::to_string(before) + ":"), log.find("," + std::to_string(after) + ":"));
        // Passes if the header occurs at most once; a second one would mean the alignment was
        // written again between the additions.
        EXPECT_EQ(log.find(">Query", log.find(">Query") + 1), std::string::npos);
        EXPECT_EQ(ca, cb);
    }
}
