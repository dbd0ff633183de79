/*
 * Drives TagPhase over small chord graphs, from choosing which short reads count as tags, through
 * placing them, to flagging repeats and counting pair outcomes. The mapping tests build a
 * MapProject, add reads, call run and then inspect the matrix's sequence lists, the store's flags
 * and per-file counters, and the captured log. The others set up state by hand and call single
 * steps such as countPairStatus, junctionSplit and addTagsToChords. Checks find a read by the
 * first id of its batch plus its index in the list, so list order matters. Two tests repeat the
 * same input with one and four threads and compare the written graphs byte for byte.
 */
#include "phases/TagPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "SeqCacheSetup.h"
#include "SimChordGraph.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/TagChordNode.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Logger.h"

namespace {

// Read name first, bases second.
typedef std::vector<std::pair<std::string, std::string>> ReadList;

// A mapping project with one reference cut into chords and read files added by hand.
struct MapProject {
    ChordGraphSetup g{false};
    std::string ref;
    // Declared before log, which keeps its address, so the stream is built earlier and destroyed
    // later than the logger writing to it.
    std::ostringstream logText;
    Logger log{&logText};
    std::unique_ptr<PairwiseStats> stats;
    // Numbers the read files, so repeated addReads calls write reads0.fna, reads1.fna and so on
    // instead of reusing one path.
    int numFiles = 0;

    // The reference goes in first and so takes id 0, which refPos and the loops starting at id 1
    // rely on. Short reads must be switched on, or mapTags has nothing to map.
    explicit MapProject(const std::string& reference) : ref(reference) {
        g.addReference(ref);
        g.ctx->logger = &log;
        g.store->useShortReads = true;
    }
    // log is destroyed before g because members go in reverse order, so the context's pointer to
    // it is cleared while both still exist.
    ~MapProject() { g.ctx->logger = nullptr; }
    int addReads(const ReadList& reads, int flags = 0) {
        const std::string path = g.dir.path() + "/reads" + std::to_string(numFiles++) + ".fna";
        const int first = addTestReads(*g.store, path, reads, flags);
        // The matrix exists before these reads do, so this follows each addition, before anything
        // asks it about the new ids.
        g.matrix->constructorPart2();
        return first;
    }
    /// Runs the phase; returns whether it changed the state.
    bool run(int threads) {
        g.ctx->numCPU = threads;
        stats.reset(new PairwiseStats(g.store));
        TagPhase phase(g.ctx.get(), g.matrix, stats.get());
        phase.mapTags();
        return phase.stateChanged;
    }
    /// Reference position (0-based) of a chord column, through the reference's node in it.
    int refPos(int chordId, int col) const {
        // Takes the reference's first node in the chord and assumes it runs forward there, since
        // columns are added to its start. The result is -1 if the reference has no node in the
        // chord.
        for (ChordNodePtr n = g.matrix->getSeqList(0); !n.isNull(); n = n->getSeqNext()) {
            if (n->getChordId() != chordId) continue;
            int pos = n->getSeqAbsStart() - 1 + (col - n->getChordOffset());
            // A '-' is a column where the reference has no base, so each one before the wanted
            // column takes one off. With a node starting at base 101 and chord offset 0, column 12
            // with one '-' at column 5 gives 100 + 12 - 1 = 111.
            for (int i = 0; i < n->getNumDiffs(); i++)
                if (n->getDiffChar(i) == '-' && n->getDiffCol(i) < col - n->getChordOffset()) pos--;
            return pos;
        }
        return -1;
    }
    std::string graphBytes(const std::string& name) {
        const std::string path = g.dir.path() + "/" + name;
        g.matrix->write(path);
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

std::string randomBases(uint64_t seed, int n) { return FlowSim(seed).randomSequence(size_t(n)); }

}  // namespace

// Pins both ends of the tag length range: 20 and 49 bases are mapped, 19 and 50 are not. The fifth
// read has a fitting length but is already marked complete, so it must stay unplaced.
TEST(TagPhaseMap, WhichReadsAreTags) {
    const std::string ref = randomBases(21, 3000);
    MapProject p(ref);
    const int first = p.addReads({{"len50", ref.substr(100, 50)},
                                  {"len20", ref.substr(400, 20)},
                                  {"len19", ref.substr(700, 19)},
                                  {"len49", ref.substr(1000, 49)},
                                  {"done", ref.substr(1300, 30)}});
    p.g.store->setSeqComplete(first + 4);
    EXPECT_TRUE(p.run(2));
    const bool tag[] = {false, true, false, true, false};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(!p.g.matrix->getSeqList(first + i).isNull(), tag[i]);
    }
    EXPECT_TRUE(p.g.store->isSeqComplete(first + 1));
    EXPECT_TRUE(p.g.store->isSeqComplete(first + 3));
    // The 50-base read is not a tag, so the phase must not mark it complete either.
    EXPECT_FALSE(p.g.store->isSeqComplete(first));
    EXPECT_EQ(p.g.store->sfmList[0]->numMappedReads, 2);
    EXPECT_NE(p.logText.str().find("Mapping short reads to reference...\n"), std::string::npos);
    EXPECT_EQ(checkChordGraph(*p.g.matrix), "");
}

// Variant 0 switches short reads off, and variant 1 leaves them on but marks each read complete.
// Either way the phase must log nothing and report no change, yet still fill in the pair counters.
TEST(TagPhaseMap, NothingToDoOnlyCountsPairs) {
    const std::string ref = randomBases(22, 2000);
    for (int variant = 0; variant < 2; variant++) {
        SCOPED_TRACE(variant);
        MapProject p(ref);
        p.addReads({{"a", ref.substr(10, 30)}}, SeqCacheMetadata::PAIR_LEFT);
        p.addReads({{"b", ref.substr(900, 30)}}, SeqCacheMetadata::PAIR_RIGHT);
        if (variant == 0)
            p.g.store->useShortReads = false;
        else
            for (int id = 1; id < p.g.store->getNumSequences(); id++) p.g.store->setSeqComplete(id);
        EXPECT_FALSE(p.run(1));
        EXPECT_EQ(p.logText.str(), "");
        // A pair across two files is counted in both.
        EXPECT_EQ(p.g.store->sfmList[0]->numWithBothUnmapped, 1);
        EXPECT_EQ(p.g.store->sfmList[1]->numWithBothUnmapped, 1);
    }
}

TEST(TagPhaseMap, PairStatusClasses) {
    MapProject p(randomBases(23, 1000));
    // Pairs as halves of split reads: left id, right id + 1.
    ReadList reads;
    for (int i = 0; i < 8; i++) reads.push_back({"r" + std::to_string(i), std::string(60, 'A')});
    const int first = p.addReads(reads);
    for (int i = 0; i < 8; i++)
        p.g.store->scmList[size_t(first + i)].setFlags(i % 2 == 0 ? SeqCacheMetadata::PAIR_LEFT
                                                                  : SeqCacheMetadata::PAIR_RIGHT);
    // statuses: pair 0 (0, 0), pair 1 (1, 0), pair 2 (0, 2), pair 3 (1, 2)
    std::vector<ChordNodePtr> nodes;
    // Only the presence of a node makes a read count as mapped here, so bare nodes belonging to no
    // chord are enough. The repeat flag on first + 5 and first + 7 gives status 2 without a node.
    for (int id : {first + 2, first + 6}) {
        nodes.push_back(ChordNode::newNode());
        p.g.matrix->seqList[size_t(id)] = nodes.back();
    }
    for (int id : {first + 5, first + 7}) p.g.store->scmList[size_t(id)].setFlags(SeqCacheMetadata::REPEAT);
    TagPhase phase(p.g.ctx.get(), p.g.matrix, nullptr);
    phase.countPairStatus();
    phase.countPairStatus();  // a recount, not a sum
    const SeqFile* f = p.g.store->sfmList[0];
    EXPECT_EQ(f->numWithBothUnmapped, 1);
    // Pairs 1 and 2 both land here: one unmapped half decides the class, whether the other half is
    // placed or a repeat.
    EXPECT_EQ(f->numWithOneUnmapped, 2);
    EXPECT_EQ(f->numWithMultiplyMapped, 1);
    EXPECT_EQ(f->numberWithBothMapped, 0);
    // The nodes were put into seqList by hand, so they are taken out again before being deleted,
    // leaving the matrix no pointer to a freed node.
    for (int id : {first + 2, first + 6}) p.g.matrix->seqList[size_t(id)] = ChordNodePtr();
    for (ChordNodePtr n : nodes) ChordNode::deleteNode(n);
}

TEST(TagPhaseMap, RepeatsAndUnplacedTags) {
    std::string ref = randomBases(24, 3000);
    const std::string copy = ref.substr(500, 40);
    ref.replace(2000, 40, copy);
    MapProject p(ref);
    // The 40-base stretch at 500 also stands at 2000, so the first tag fits equally well at 502
    // and 2002. The second comes from an unrelated random sequence and should match nowhere.
    const int first = p.addReads({{"repeat", copy.substr(2, 30)}, {"nowhere", randomBases(99, 30)}});
    p.run(1);
    EXPECT_TRUE(p.g.store->isRepeatSeq(first));
    EXPECT_TRUE(p.g.matrix->getSeqList(first).isNull());
    EXPECT_FALSE(p.g.store->isRepeatSeq(first + 1));
    EXPECT_TRUE(p.g.matrix->getSeqList(first + 1).isNull());
    // Both outcomes finish a tag: complete means it was dealt with, not that it was placed.
    EXPECT_TRUE(p.g.store->isSeqComplete(first));
    EXPECT_TRUE(p.g.store->isSeqComplete(first + 1));
    EXPECT_EQ(p.g.store->sfmList[0]->numRepeatReads, 1);
    EXPECT_EQ(p.g.store->sfmList[0]->numMappedReads, 0);
}

TEST(TagPhaseMap, ProgressEveryTenThousandTags) {
    MapProject p(randomBases(25, 1000));
    ReadList reads;
    // The standard fixes the output of mt19937 for a given seed, so the tags are the same on every
    // platform.
    std::mt19937 rng(26);
    for (int i = 0; i < 20001; i++) {
        std::string s;
        for (int k = 0; k < 20; k++) s.push_back("ACGT"[rng() % 4]);
        reads.push_back({"t" + std::to_string(i), s});
    }
    p.addReads(reads);
    p.run(2);
    const std::string& out = p.logText.str();
    // One tag beyond 20000 makes the closing line differ from the last ten-thousand step, so both
    // kinds of progress output are seen. The text must come out in this order even with two
    // threads.
    EXPECT_NE(out.find("\r  -> 10000 of 20001\r  -> 20000 of 20001\r  -> 20001 of 20001\n"), std::string::npos);
}

// Simulated tags of a 100 kb reference: each lands at its true origin and strand, and the
// graph does not depend on the thread count.
TEST(TagPhaseMap, WholePathSimulatedTags) {
    FlowSim refSim(31);
    const std::string ref = refSim.randomSequence(100000);
    FlowSimOptions o;
    o.meanLength = 35;
    o.sdLength = 9;
    o.minLength = 20;
    FlowSim sim(32, o);
    sim.addReference("ref", ref);
    std::vector<SimRead> reads;
    ReadList list;
    while (reads.size() < 400) {
        SimRead r = sim.read();
        const std::string b = r.clippedBases();
        // Keeps only lengths that count as tags. A skipped read enters neither list, so index i
        // means the same read in both, and first + i is its id.
        if (b.size() < 20 || b.size() > 49) continue;
        list.push_back({r.entry.name, b});
        reads.push_back(r);
    }
    std::string graphs[2];
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        MapProject p(ref);
        const int first = p.addReads(list);
        p.run(run == 0 ? 1 : 4);
        EXPECT_EQ(checkChordGraph(*p.g.matrix), "");
        int placed = 0, junctions = 0;
        for (size_t i = 0; i < reads.size(); i++) {
            SCOPED_TRACE(reads[i].entry.name);
            const int id = first + int(i);
            EXPECT_TRUE(p.g.store->isSeqComplete(id));
            ChordNodePtr n = p.g.matrix->getSeqList(id);
            ASSERT_FALSE(n.isNull());
            placed++;
            // The leftmost start over all of the tag's nodes is compared, so the check does not
            // depend on the order in which a split or reversed tag lists its pieces.
            int lo = 1 << 30;
            int covered = 0;
            if (!n->getSeqNext().isNull()) junctions++;
            for (; !n.isNull(); n = n->getSeqNext()) {
                EXPECT_EQ(n->getSeqStrand(), reads[i].origin.reverse ? 1 : 0);
                lo = std::min(lo, p.refPos(n->getChordId(), n->getChordOffset()));
                covered += n->getSeqLength();
            }
            // Allows a shift of three bases: with an origin at 5000, a start of 5002 passes and
            // 5004 fails.
            EXPECT_LE(std::abs(lo - reads[i].origin.start), 3);
            EXPECT_GE(covered, int(list[i].second.size()) - 3);
        }
        EXPECT_EQ(placed, int(reads.size()));
        // Guards the test itself: without enough split tags, the code joining two chords would go
        // largely unexercised.
        EXPECT_GT(junctions, 5);  // tags split between two chords
        EXPECT_EQ(p.g.store->sfmList[0]->numMappedReads, int(reads.size()));
        graphs[run] = p.graphBytes("graph");
    }
    EXPECT_EQ(graphs[0], graphs[1]);
}

TEST(TagPhaseMap, JunctionSplitPoint) {
    // b is the last tag position of the first part and c the first of the second; the results must
    // always be adjacent. The part with fewer differences keeps or gains the disputed bases, and
    // ties favour the second. For b = 18, c = 12, a better first part gives 18 and 19, otherwise
    // 11 and 12.
    struct Case {
        const char* what;
        int b, c, diff1, diff2, wantB, wantC;
    };
    // Tag positions 1..30 of the whole placement.
    const Case cases[] = {
        {"meeting", 14, 15, 0, 3, 14, 15},
        {"overlap, first has fewer", 18, 12, 0, 2, 18, 19},
        {"overlap, second has fewer", 18, 12, 2, 0, 11, 12},
        {"overlap, tie to the second", 18, 12, 1, 1, 11, 12},
        {"gap, first has fewer", 10, 20, 0, 2, 19, 20},
        {"gap, second has fewer", 10, 20, 2, 0, 10, 11},
        {"gap, tie to the second", 10, 20, 1, 1, 10, 11},
        {"first ends before l", 0, 1, 0, 0, 1, 2},
        {"second ends beyond m", 30, 31, 0, 0, 29, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The limits 1 and 30 leave each part at least one base: b = 0 is raised to 1, and b = 30
        // is lowered to 29.
        const std::pair<int, int> got = TagPhase::junctionSplit(c.b, c.c, c.diff1, c.diff2, 1, 30);
        EXPECT_EQ(got.first, c.wantB);
        EXPECT_EQ(got.second, c.wantC);
    }
}

TEST(TagPhaseMap, LongChainsAreNotAdded) {
    // The chain below names chords 0 to 2, so the reference must be long enough to be cut into at
    // least three.
    const std::string ref = randomBases(27, 3000);
    MapProject p(ref);
    const int first = p.addReads({{"t", ref.substr(100, 30)}});
    TagPhase phase(p.g.ctx.get(), p.g.matrix, nullptr);
    phase.tagSeqs.put(0, ref.data() + 100, 30);
    TagChordNode* chain = nullptr;
    // Counting down while prepending leaves the chain in the order chord 0, 1, 2.
    for (int c = 2; c >= 0; c--) {
        TagChordNode* n = new TagChordNode();
        n->chordId = c;
        n->start = 0;
        n->end = 10;
        n->seqId = first;
        n->seqStart = 1;
        n->seqEnd = 30;
        n->seqNext = chain;
        chain = n;
    }
    // Entry 0 here goes with the bases put into tagSeqs under index 0.
    phase.tagInfos.push_back(SeqInfo{first, 30, 1, false, chain});
    phase.addTagsToChords(nullptr);
    EXPECT_TRUE(p.g.store->isRepeatSeq(first));
    EXPECT_TRUE(p.g.matrix->getSeqList(first).isNull());
    EXPECT_EQ(phase.tagInfos[0].score, 0);
    EXPECT_EQ(phase.tagInfos[0].numident, 0);
    EXPECT_NE(p.g.matrix->getChord(2)->tagList, nullptr);  // attached, freed by removeTags
    phase.removeTags();
    EXPECT_EQ(p.g.matrix->getChord(2)->tagList, nullptr);
}

TEST(TagPhaseMap, AssemblyTagsJoinTheConsensi) {
    std::string graphs[2];
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        ChordGraphSetup g(true);
        SimChordGraph sim;
        ASSERT_TRUE(sim.build(g, 43, 150));
        std::ostringstream text;
        Logger log(&text);
        g.ctx->logger = &log;
        g.ctx->phasebFlag = true;
        g.store->useShortReads = true;
        ReadList tags;
        for (int i = 0; i < 40; i++) {
            // Lengths run from 25 to 44 and starts from 60 to 2790, so the genome must have at
            // least 2834 bases for the last tag to be whole. Every third tag is reversed to cover
            // both strands.
            const std::string t = sim.genome.substr(size_t(60 + i * 70), size_t(25 + i % 20));
            tags.push_back({"tag" + std::to_string(i), i % 3 == 0 ? FlowSim::reverseComplement(t) : t});
        }
        const int first = addTestReads(*g.store, g.dir.path() + "/tags.fna", tags);
        g.matrix->constructorPart2();
        g.ctx->numCPU = run == 0 ? 1 : 4;
        PairwiseStats stats(g.store);
        {
            TagPhase phase(g.ctx.get(), g.matrix, &stats);
            phase.mapTags();
            EXPECT_TRUE(phase.stateChanged);
        }
        // log is declared after g and so is destroyed first; the context must let go of it before
        // the scope ends.
        g.ctx->logger = nullptr;
        EXPECT_EQ(checkChordGraph(*g.matrix), "");
        int placed = 0;
        for (int i = 0; i < 40; i++) placed += g.matrix->getSeqList(first + i).isNull() ? 0 : 1;
        EXPECT_EQ(placed, 40);
        const std::string& out = text.str();
        EXPECT_NE(out.find("Setting up tags overlapping detection...\n"), std::string::npos);
        EXPECT_NE(out.find("Mapping tags to consensi...\n"), std::string::npos);
        EXPECT_NE(out.find("Adding mapped tags to alignments...\n"), std::string::npos);
        const std::string path = g.dir.path() + "/graph";
        g.matrix->write(path);
        std::ifstream in(path, std::ios::binary);
        graphs[run].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Two empty strings would also compare equal, so a failed write or read must be caught
    // separately.
    EXPECT_FALSE(graphs[0].empty());
    EXPECT_EQ(graphs[0], graphs[1]);
}

TEST(TagPhaseMap, TagsWithoutPackedBasesAreDecoded) {
    const std::string ref = randomBases(28, 3000);
    MapProject p(ref);
    const std::string path = p.g.dir.path() + "/plain.fna";
    const ReadList reads = {{"a", ref.substr(150, 30)}, {"b", FlowSim::reverseComplement(ref.substr(1200, 44))}};
    {
        std::ofstream out(path);
        for (const auto& r : reads) out << ">" << r.first << "\n" << r.second << "\n";
    }
    // Taken before the file is added, the current count is the id its first read will get.
    const int first = p.g.store->getNumSequences();
    addTestFile(*p.g.store, new InputFile(path, InputFile::FASTA_FILE, false));
    // This route leaves the lengths to be set by hand, and the phase picks its tags by length.
    for (size_t i = 0; i < reads.size(); i++)
        p.g.store->scmList[size_t(first) + i].length = int(reads[i].second.size());
    p.g.matrix->constructorPart2();
    // Confirms the precondition: with packed bases present, the decoding path would not be tested.
    ASSERT_FALSE(p.g.store->hasSeqBases(first));
    p.run(2);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ChordNodePtr n = p.g.matrix->getSeqList(first + i);
        ASSERT_FALSE(n.isNull());
        // Read 0 is forward and read 1 was reverse complemented, so the index doubles as the
        // expected strand.
        EXPECT_EQ(n->getSeqStrand(), i);
        // Within a homopolymer the read may start a little to the left of its origin.
        EXPECT_LE(std::abs(p.refPos(n->getChordId(), n->getChordOffset()) - (i == 0 ? 150 : 1200)), 3);
    }
}
