/*
 * Searches short tags against the chords of a graph, and checks both the placements found and how
 * the results of several jobs merge into one record per tag. A running number ties together a
 * tag's bases in tagSeqs, its record in tagInfos and its seeds in the index. Seeds go in before
 * buildTree, and doPairedMapping then fills the records. A single best placement is left as a
 * chain with one node per chord it touches, whereas two different placements of equal score leave
 * the repeat flag, the score and no chain. The merge tests skip the search and write job records
 * by hand.
 */
#include "phases/TagPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "SimChordGraph.h"
#include "chords/ChordMatrix.h"
#include "chords/TagChordNode.h"
#include "overlap/TagOverlapper.h"
#include "phases/TagPhaseJob.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

namespace {

std::string randomBases(uint64_t seed, int n) { return FlowSim(seed).randomSequence(size_t(n)); }

std::string revcomp(const std::string& s) { return FlowSim::reverseComplement(s); }

// A mapping graph of one reference (800-column chords) and tags searched against it.
struct TagSearch {
    // phase is built from pointers into this graph, so the graph is declared first and therefore
    // destroyed last.
    ChordGraphSetup g{false};
    std::unique_ptr<TagPhase> phase;
    TagOverlapper index{false};
    int maxLen = 0;

    explicit TagSearch(const std::string& ref) {
        g.addReference(ref);
        phase.reset(new TagPhase(g.ctx.get(), g.matrix, nullptr));
    }
    // Chains left in the tag records are raw heap nodes. This body runs before the members are
    // destroyed, while the records can still be walked.
    ~TagSearch() {
        for (SeqInfo& s : phase->tagInfos) TagPhase::freeChain(s.mn);
    }
    // Returns the tag's running number k, which is not its read id. The same k must go to tagSeqs,
    // tagInfos and the index, and it matches the position in tagInfos only because it is taken
    // just before the push_back. The record starts with score 0, no repeat flag and no chain.
    int addTag(const std::string& bases) {
        const int id = g.addRead(int(bases.size()));
        const int k = int(phase->tagInfos.size());
        phase->tagSeqs.put(k, bases.data(), int(bases.size()));
        phase->tagInfos.push_back(SeqInfo{id, 0, 0, false, nullptr});
        stringbuffer sb(bases.c_str());
        index.addSeeds(k, sb);
        maxLen = std::max(maxLen, int(bases.size()));
        return k;
    }
    // Call this once, after the last addTag, since the tree is built from the seeds present at
    // that moment.
    void run(int threads) {
        index.buildTree();
        phase->doPairedMapping(&index, maxLen, nullptr, threads);
    }
    const SeqInfo& info(int k) const { return phase->tagInfos[size_t(k)]; }
};

// Builds one heap node; the caller or the record that takes it must release it with freeChain.
// Columns count from 0 with end exclusive, while the tag range counts from 1 with both ends
// included, so 30 bases at column 100 are start 100, end 130, seqStart 1, seqEnd 30.
TagChordNode* node(int seqId, int chord, int start, int end, int seqStart, int seqEnd, TagChordNode* next = nullptr) {
    TagChordNode* n = new TagChordNode();
    n->seqId = seqId;
    n->chordId = chord;
    n->start = start;
    n->end = end;
    n->seqStart = seqStart;
    n->seqEnd = seqEnd;
    n->seqNext = next;
    return n;
}

}  // namespace

TEST(TagPhaseSearch, QuickThreeDiffScreen) {
    const std::string scan = "AAAACCCCGGGGTTTTACGTACGTCATGCATGAGTC";
    struct Case {
        const char* what;
        std::string tag;
        int reverse;
        bool want;
    };
    // The seed is scan[12..23] ("TTTTACGTACGT"); the tag's copy of it starts at tag position 13.
    std::string exact = scan;
    std::string oneRight = scan;
    oneRight[30] = 'T';
    std::string oneRightManyLeft = oneRight;
    // Four bases to the left of the seed now differ (A, C, C and G become T), and the tag must
    // still pass: many differences on one side alone do not reject it.
    for (int i : {1, 4, 7, 10}) oneRightManyLeft[size_t(i)] = 'T';
    std::string twoEach = scan;
    // The swap changes every chosen base whatever it was, which gives two differences to the right
    // of the seed (27 and 31) and two to the left (3 and 8).
    for (int i : {27, 31, 3, 8}) twoEach[size_t(i)] = twoEach[size_t(i)] == 'T' ? 'A' : 'T';
    // The extra G makes the tag 37 bases long and moves everything from scan[28] on by one, so a
    // comparison without a gap would fall out of step there.
    std::string insertRight = scan.substr(0, 28) + "G" + scan.substr(28);
    const Case cases[] = {
        {"exact", exact, 0, true},
        {"one mismatch right", oneRight, 0, true},
        {"one right, many left", oneRightManyLeft, 0, true},
        {"two independent on each side", twoEach, 0, false},
        {"one extra tag base right", insertRight, 0, true},
        {"reverse exact", revcomp(exact), 1, true},
        {"reverse, two on each side", revcomp(twoEach), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int len = int(c.tag.size());
        // Forward: tag position 13 pairs scan position 13; reverse: the paired tag position
        // is the one whose complement faces scan position 13.
        const int offset = c.reverse ? len - 12 : 13;
        EXPECT_EQ(TagPhase::quickThreeDiffTest(c.tag.c_str(), len, offset, c.reverse, scan.c_str(), int(scan.size()),
                                               13),
                  c.want);
    }
}

TEST(TagPhaseSearch, EqualNodes) {
    struct Case {
        const char* what;
        TagChordNode* a;
        TagChordNode* b;
        bool want;
    };
    // In the crossed case the second chain names the same two column ranges in the opposite order,
    // and its tag range of 5 to 30 is split over the nodes, with 30 in the first and 5 in the
    // second. It still has to count as the same placement.
    Case cases[] = {
        {"same single node", node(7, 1, 10, 40, 1, 30), node(7, 1, 10, 40, 1, 30), true},
        {"other tag", node(7, 1, 10, 40, 1, 30), node(8, 1, 10, 40, 1, 30), false},
        {"other columns", node(7, 1, 10, 40, 1, 30), node(7, 1, 11, 41, 1, 30), false},
        {"other read range", node(7, 1, 10, 40, 1, 30), node(7, 1, 10, 40, 2, 30), false},
        {"one node against two", node(7, 1, 10, 40, 1, 30), node(7, 1, 10, 40, 1, 30, node(7, 2, 0, 5, 1, 30)), false},
        {"two nodes, same order", node(7, 1, 780, 800, 1, 30, node(7, 2, 0, 10, 1, 30)),
         node(7, 1, 780, 800, 1, 30, node(7, 2, 0, 10, 1, 30)), true},
        {"two nodes, crossed order", node(7, 1, 780, 800, 5, 30, node(7, 2, 0, 10, 5, 30)),
         node(7, 2, 0, 10, 30, 30, node(7, 1, 780, 800, 5, 5)), true},
        {"two nodes, other second range", node(7, 1, 780, 800, 1, 30, node(7, 2, 0, 10, 1, 30)),
         node(7, 1, 780, 800, 1, 30, node(7, 2, 0, 11, 1, 30)), false},
        {"missing chain", nullptr, node(7, 1, 10, 40, 1, 30), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TagPhase::equalNodes(c.a, c.b), c.want);
        // The answer must not depend on which chain comes first, and this includes the null chain.
        EXPECT_EQ(TagPhase::equalNodes(c.b, c.a), c.want);
        TagPhase::freeChain(c.a);
        TagPhase::freeChain(c.b);
    }
}

TEST(TagPhaseSearch, PlacesTagsInOneChordAndAcrossJunctions) {
    const std::string ref = randomBases(11, 2000);  // chords of 800, 800 and 400 columns
    TagSearch s(ref);
    const int fwd = s.addTag(ref.substr(100, 30));
    const int rev = s.addTag(revcomp(ref.substr(300, 40)));
    // Covers reference positions 785 to 814: 15 columns at the end of chord 0 and 15 at the start
    // of chord 1.
    const int junction = s.addTag(ref.substr(785, 30));
    const int junctionRev = s.addTag(revcomp(ref.substr(1590, 25)));
    const int atEnd = s.addTag(ref.substr(760, 40));  // scanned by the chord and its junction
    s.run(1);

    const SeqInfo& f = s.info(fwd);
    ASSERT_NE(f.mn, nullptr);
    EXPECT_EQ(f.score, 30);
    // Each of the 30 matching bases adds one point to the score, while numident is expected to
    // stay 0 for a perfect match.
    EXPECT_EQ(f.numident, 0);
    EXPECT_FALSE(f.repeatFlag);
    EXPECT_EQ(TagPhase::chainLength(f.mn), 1);
    EXPECT_EQ(f.mn->chordId, 0);
    EXPECT_EQ(f.mn->start, 100);
    EXPECT_EQ(f.mn->end, 130);
    EXPECT_EQ(f.mn->strand, 0);
    EXPECT_EQ(f.mn->seqStart, 1);
    EXPECT_EQ(f.mn->seqEnd, 30);

    const SeqInfo& r = s.info(rev);
    ASSERT_NE(r.mn, nullptr);
    EXPECT_EQ(r.score, 40);
    EXPECT_EQ(TagPhase::chainLength(r.mn), 1);
    EXPECT_EQ(r.mn->start, 300);
    EXPECT_EQ(r.mn->end, 340);
    EXPECT_EQ(r.mn->strand, 1);

    const SeqInfo& j = s.info(junction);
    ASSERT_EQ(TagPhase::chainLength(j.mn), 2);
    EXPECT_EQ(j.mn->chordId, 0);
    EXPECT_EQ(j.mn->start, 785);
    EXPECT_EQ(j.mn->end, 800);
    EXPECT_EQ(j.mn->seqNext->chordId, 1);
    EXPECT_EQ(j.mn->seqNext->start, 0);
    EXPECT_EQ(j.mn->seqNext->end, 15);
    EXPECT_EQ(j.mn->strand, 0);

    // A reverse match lists the last run of the scan first.
    const SeqInfo& jr = s.info(junctionRev);
    ASSERT_EQ(TagPhase::chainLength(jr.mn), 2);
    // The tag covers reference positions 1590 to 1614. Chord 1 starts at 800, so it holds columns
    // 790 to 799, and the other 15 bases lie in chord 2.
    EXPECT_EQ(jr.mn->chordId, 2);
    EXPECT_EQ(jr.mn->start, 0);
    EXPECT_EQ(jr.mn->end, 15);
    EXPECT_EQ(jr.mn->strand, 1);
    EXPECT_EQ(jr.mn->seqNext->chordId, 1);
    EXPECT_EQ(jr.mn->seqNext->start, 790);
    EXPECT_EQ(jr.mn->seqNext->end, 800);

    const SeqInfo& e = s.info(atEnd);
    // The same placement is reached by two scans. Unless equal chains are recognised as one, this
    // tag would be taken for a repeat.
    EXPECT_FALSE(e.repeatFlag);
    ASSERT_EQ(TagPhase::chainLength(e.mn), 1);
    EXPECT_EQ(e.mn->start, 760);
}

TEST(TagPhaseSearch, RepeatsSingleHitsAndThreadCounts) {
    std::string ref = randomBases(12, 3000);
    const std::string copy = ref.substr(200, 45);
    // Replaces 45 bases with 45 others, so the reference keeps its length and later positions do
    // not move.
    ref.replace(2100, 45, copy);  // the same 45 bases twice
    // A tag whose first 12 bases match once and whose rest matches nowhere.
    const std::string lonely = ref.substr(1000, 12) + std::string(18, ref[1012] == 'T' ? 'G' : 'T');
    // Makes sure that the window one base further on, 11 matching bases plus the first filler
    // base, is absent from the reference. Otherwise the tag would have a second seed hit and no
    // longer test the single-hit case.
    ASSERT_EQ(ref.find(lonely.substr(1, 12)), std::string::npos);

    auto build = [&](TagSearch& s) {
        s.addTag(copy.substr(5, 35));
        s.addTag(lonely);
        // Tag i starts at 14 * i and has 20 to 49 bases. The last one, i = 199, covers 2786 to
        // 2824 and stays inside the 3000 bases.
        for (int i = 0; i < 200; i++) s.addTag(ref.substr(size_t(i * 14), size_t(20 + i % 30)));
    };
    // Two separate searches over the same data, so that the results of one thread and of four can
    // be compared tag by tag.
    TagSearch one(ref), four(ref);
    build(one);
    build(four);
    one.run(1);
    four.run(4);

    EXPECT_TRUE(one.info(0).repeatFlag);
    EXPECT_EQ(one.info(0).mn, nullptr);
    // A repeat keeps its best score although its chain is gone, so later results can still be
    // measured against it.
    EXPECT_EQ(one.info(0).score, 35);
    EXPECT_EQ(one.info(1).score, 0);
    EXPECT_EQ(one.info(1).mn, nullptr);
    for (size_t k = 0; k < one.phase->tagInfos.size(); k++) {
        SCOPED_TRACE(k);
        const SeqInfo& a = one.phase->tagInfos[k];
        const SeqInfo& b = four.phase->tagInfos[k];
        EXPECT_EQ(a.score, b.score);
        EXPECT_EQ(a.numident, b.numident);
        EXPECT_EQ(a.repeatFlag, b.repeatFlag);
        EXPECT_EQ(TagPhase::chainLength(a.mn), TagPhase::chainLength(b.mn));
        if (a.mn != nullptr && b.mn != nullptr) {
            EXPECT_TRUE(TagPhase::equalNodes(a.mn, b.mn));
            EXPECT_EQ(a.mn->strand, b.mn->strand);
        }
        // The first two tags were added by hand, so loop tag i sits at k = i + 2. For k below 2
        // these values are negative and are not used.
        const int i = int(k) - 2, start = i * 14, end = start + 20 + i % 30;
        // Only a tag lying wholly within one copy has two equal placements. Tag i = 15 covers 210
        // to 245 and is a repeat; i = 16 covers 224 to 260, and the bases past 245 make it unique.
        const bool inCopy = (start >= 200 && end <= 245) || (start >= 2100 && end <= 2145);
        EXPECT_EQ(a.repeatFlag, k == 0 || (k >= 2 && inCopy));
        if (k >= 2 && !inCopy) {
            EXPECT_EQ(a.score, one.g.store->getSeqLength(a.seqId));
            ASSERT_NE(a.mn, nullptr);
            // Turns chord and column back into a reference position. Tag i = 58 starts at 812,
            // which is chord 1, column 12.
            EXPECT_EQ(a.mn->chordId * 800 + a.mn->start, i * 14);
        }
    }
}

// Merge rules on one tag, driven by hand.
struct MergeFixture {
    TagSearch s{randomBases(13, 900)};
    // Each job is given the address of the index in s, so the jobs are declared after s and
    // destroyed before it.
    std::vector<std::unique_ptr<TagPhaseJob>> jobs;
    // All three jobs take their copy of the empty tag record before any result is merged, as jobs
    // running side by side would.
    MergeFixture() {
        s.addTag(randomBases(14, 30));
        for (int i = 0; i < 3; i++) {
            jobs.emplace_back(new TagPhaseJob(&s.index, 1, 30));
            s.phase->jobSetup(jobs.back().get());
        }
    }
    /// The job found a placement (or a repeat with chain null) of the given score.
    void found(int j, int score, TagChordNode* chain, bool repeat = false) {
        TagPhaseJob::JobSeqInfo& r = jobs[size_t(j)]->jobseqs[0];
        // INTNULL marks a record this job has already changed, whose chain belongs to the job.
        // With any other value the chain pointer was copied from the main record, and freeing it
        // here would leave that record dangling.
        if (r.seqchange == INTNULL) TagPhase::freeChain(r.mn);
        r.seqchange = INTNULL;
        r.score = score;
        r.repeatFlag = repeat;
        r.mn = chain;
        jobs[size_t(j)]->changedTags.push_back(0);
    }
    void finish(int j) {
        s.phase->jobFinish(jobs[size_t(j)].get());
        s.phase->freeDiscardedChains();
    }
    const SeqInfo& g() const { return s.info(0); }
};

TEST(TagPhaseSearch, MergeRules) {
    // Taken from a throwaway fixture. This works because each fixture is built in the same way and
    // so gives its tag the same read id.
    const int id = MergeFixture().g().seqId;
    {
        SCOPED_TRACE("two different placements of one score make a repeat, either order");
        for (int order = 0; order < 2; order++) {
            MergeFixture m;
            m.found(0, 25, node(id, 0, 10, 35, 1, 25));
            m.found(1, 25, node(id, 0, 500, 525, 1, 25));
            m.finish(order);
            m.finish(1 - order);
            EXPECT_TRUE(m.g().repeatFlag);
            EXPECT_EQ(m.g().mn, nullptr);
            EXPECT_EQ(m.g().score, 25);
        }
    }
    {
        SCOPED_TRACE("equal chains stay one, and a repeated list entry is settled");
        MergeFixture m;
        m.found(0, 25, node(id, 0, 10, 35, 1, 25));
        // Tag 0 now stands twice in the job's change list, and the merge must settle it only once.
        m.jobs[0]->changedTags.push_back(0);
        m.found(1, 25, node(id, 0, 10, 35, 1, 25));
        m.finish(0);
        m.finish(1);
        EXPECT_FALSE(m.g().repeatFlag);
        ASSERT_NE(m.g().mn, nullptr);
        EXPECT_EQ(m.g().mn->start, 10);
        // The first merge makes the one entry. Neither the doubled list entry nor the equal result
        // from job 1 may add another.
        EXPECT_EQ(m.s.phase->mainSeqChanges.size(), 1u);
    }
    {
        SCOPED_TRACE("a better score replaces a repeat; a worse one is dropped");
        MergeFixture m;
        m.found(0, 25, nullptr, true);
        m.finish(0);
        m.found(1, 28, node(id, 0, 600, 628, 1, 28));
        // 26 would beat the 25 of the repeat, but job 1 is merged first and raises the score to
        // 28, so this result comes too late.
        m.found(2, 26, node(id, 0, 100, 126, 1, 26));
        m.finish(1);
        m.finish(2);
        EXPECT_FALSE(m.g().repeatFlag);
        EXPECT_EQ(m.g().score, 28);
        ASSERT_NE(m.g().mn, nullptr);
        EXPECT_EQ(m.g().mn->start, 600);
    }
}

TEST(TagPhaseSearch, DiscardedChainsWaitForJobsInFlight) {
    MergeFixture m;
    const int id = m.g().seqId;
    m.found(0, 25, node(id, 0, 10, 35, 1, 25));
    m.finish(0);
    TagChordNode* first = m.g().mn;
    // Job 2 is being searched with the first chain copied into its record.
    m.s.phase->jobSetup(m.jobs[2].get());
    EXPECT_EQ(m.jobs[2]->jobseqs[0].mn, first);
    // Listing the job as in flight keeps the freeDiscardedChains call inside finish(1) from
    // releasing a chain this job may still read.
    m.s.phase->jobsInFlight.push_back(m.jobs[2].get());
    m.found(1, 29, node(id, 0, 300, 329, 1, 29));
    m.finish(1);
    ASSERT_EQ(m.s.phase->discardedChains.size(), 1u);
    EXPECT_EQ(m.s.phase->discardedChains.front().second, first);
    EXPECT_EQ(first->start, 10);  // still readable
    m.s.phase->jobsInFlight.clear();
    // With no job in flight the queue is emptied. From here on, first points to freed memory.
    m.s.phase->freeDiscardedChains();
    EXPECT_TRUE(m.s.phase->discardedChains.empty());
}

// Assembly: tags are searched in the chords' consensi and across the edges between chords.
TEST(TagPhaseSearch, AssemblyJunctionsThroughEdges) {
    ChordGraphSetup g(true);
    SimChordGraph sim;
    ASSERT_TRUE(sim.build(g, 41, 150));
    TagPhase phase(g.ctx.get(), g.matrix, nullptr);
    TagOverlapper index(false);
    // The first two tags each cross from one chord into the next, and the third lies inside a
    // single chord.
    const std::string tags[] = {sim.genome.substr(290, 30), revcomp(sim.genome.substr(1190, 24)),
                                sim.genome.substr(1400, 30)};
    for (int k = 0; k < 3; k++) {
        const int id = g.addRead(int(tags[k].size()));
        phase.tagSeqs.put(k, tags[k].data(), int(tags[k].size()));
        phase.tagInfos.push_back(SeqInfo{id, 0, 0, false, nullptr});
        stringbuffer sb(tags[k].c_str());
        index.addSeeds(k, sb);
    }
    index.buildTree();
    phase.doPairedMapping(&index, 30, nullptr, 3);
    // Translates the order along the genome into the ids used by the nodes.
    const std::vector<int>& ids = sim.layout->chordIds;
    const SeqInfo& f = phase.tagInfos[0];
    ASSERT_EQ(TagPhase::chainLength(f.mn), 2);
    EXPECT_EQ(f.mn->chordId, ids[0]);
    EXPECT_EQ(f.mn->seqNext->chordId, ids[1]);
    EXPECT_EQ(f.mn->strand, 0);
    const SeqInfo& r = phase.tagInfos[1];
    ASSERT_EQ(TagPhase::chainLength(r.mn), 2);
    // The reverse tag lists the chord further along the genome first, as in the mapping test.
    EXPECT_EQ(r.mn->chordId, ids[4]);
    EXPECT_EQ(r.mn->seqNext->chordId, ids[3]);
    EXPECT_EQ(r.mn->strand, 1);
    const SeqInfo& m = phase.tagInfos[2];
    ASSERT_EQ(TagPhase::chainLength(m.mn), 1);
    EXPECT_EQ(m.mn->chordId, ids[4]);
    // The chord is scanned through its consensus, so the test allows up to two points less than
    // the full 30.
    EXPECT_GE(m.score, 28);
    for (SeqInfo& s : phase.tagInfos) TagPhase::freeChain(s.mn);
}

TEST(TagPhaseSearch, MissingChainCountsAsDifferent) {
    const std::string ref = randomBases(15, 900);
    TagSearch s(ref);
    s.addTag(ref.substr(200, 30));
    s.index.buildTree();
    TagPhaseJob job(&s.index, 1, 30);
    s.phase->jobSetup(&job);
    // A settled record with the best score but no chain, which the merges never leave.
    TagPhaseJob::JobSeqInfo& j = job.jobseqs[0];
    // 30 is the full score of this tag, so the hit found by the search ties with the record and
    // the chains have to be compared.
    j.score = 30;
    j.seqchange = 0;
    // Hands chord 0, which contains the tag at column 200, straight to the job, since
    // doPairedMapping is not used here.
    job.nodeBatch.push_back(s.g.matrix->getSeqList(0));
    testing::internal::CaptureStdout();
    s.phase->jobSearch(&job);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("   -> Match to NULL mn, seq 0:  seqchange=0  score=30  numident=0  repeat=false\n"),
              std::string::npos);
    EXPECT_TRUE(j.repeatFlag);
    EXPECT_EQ(j.mn, nullptr);
    // The search changed the record, so it is now marked as the job's own.
    EXPECT_EQ(j.seqchange, INTNULL);
}

TEST(TagPhaseSearch, MappingProgressByReferenceBases) {
    const std::string ref = randomBases(16, 25000);
    TagSearch s(ref);
    s.addTag(ref.substr(5000, 30));
    std::ostringstream text;
    Logger log(&text);
    s.index.buildTree();
    s.phase->doPairedMapping(&s.index, 30, &log, 1);
    // Counts are shown at round steps, not at chord ends: 12 chords make 9600 columns and 13 make
    // 10400, yet the first figure is 10000. The last line gives the full length and ends with a
    // newline.
    EXPECT_EQ(text.str(), "\r  -> 10000 of 25000...\r  -> 20000 of 25000...\r  -> 25000 of 25000...\n");
    EXPECT_EQ(s.info(0).score, 30);
}

// In both modes an indexed tag meets an empty graph. Four threads must still finish, print a
// single progress line and leave the score at 0.
TEST(TagPhaseSearch, NoChordsNoWork) {
    for (bool assembly : {false, true}) {
        SCOPED_TRACE(assembly);
        ChordGraphSetup g(assembly);
        TagPhase phase(g.ctx.get(), g.matrix, nullptr);
        TagOverlapper index(false);
        const std::string tag = randomBases(17, 30);
        phase.tagSeqs.put(0, tag.data(), 30);
        phase.tagInfos.push_back(SeqInfo{g.addRead(30), 0, 0, false, nullptr});
        stringbuffer sb(tag.c_str());
        index.addSeeds(0, sb);
        index.buildTree();
        std::ostringstream text;
        Logger log(&text);
        phase.doPairedMapping(&index, 30, &log, 4);
        EXPECT_EQ(text.str(), "\r  -> 0 of 0...\n");
        EXPECT_EQ(phase.tagInfos[0].score, 0);
    }
}
