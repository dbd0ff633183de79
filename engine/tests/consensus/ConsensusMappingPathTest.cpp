// Mapping form of the whole path: simulated reads over a random reference, placed at their true
// places in the reference chords by the chord graph update, then aligned and called.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "ChordLayout.h"
#include "FlowSim.h"
#include "SeqCacheSetup.h"
#include "SffWriter.h"
#include "SimAlignSetup.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "phases/AlignUpdate.h"
#include "project/InputFile.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

namespace {

/// Lays reads into the reference chords: each read's stretch over a chord goes in through
/// simpleUpdateChords against the chord columns of the genome positions it covers.
class RefPlacer {
public:
    // The node list is followed once here, so an index k means the k-th piece of the reference in
    // sequence order throughout the class.
    RefPlacer(ChordGraphSetup& g, int refId) : g_(g), u_(g.matrix, nullptr) {
        for (ChordNodePtr n = g.matrix->getSeqList(refId); n != nullptr; n = n->getSeqNext()) refNodes_.push_back(n);
    }
    int numChords() const { return int(refNodes_.size()); }
    int chordId(int k) const { return refNodes_[size_t(k)]->getChordId(); }
    // getSeqStart counts from 1; the genome positions used here count from 0.
    int chordStart(int k) const { return refNodes_[size_t(k)]->getSeqStart() - 1; }

    /// Chord column of genome position gpos (0-based) in reference chord k.
    int colOf(int k, int gpos) {
        ChordNodePtr n = refNodes_[size_t(k)];
        // The gapped row is fetched anew on every call, so a gap that an earlier read put into the
        // reference is counted. With row "AC-G" at offset 0 in a chord starting at 0, genome
        // position 2 gives column 3. A position outside the chord gives -1.
        g_.matrix->getChord(n->getChordId())->getNodeSequence(n, buf_, true);
        for (int i = 0, seen = 0; i < buf_.getLen(); i++)
            if (buf_[i] != '-' && seen++ == gpos - chordStart(k)) return n->getChordOffset() + i;
        return -1;
    }

    /// False when a piece was refused or the alignment found no place.
    bool place(int seqId, const std::string& bases, const GenomeAlignment& a) {
        const int len = int(bases.size());
        std::vector<int> first(refNodes_.size(), -1), last(refNodes_.size(), -1);
        std::vector<int> gFirst(refNodes_.size(), -1), gLast(refNodes_.size(), -1);
        // gp is the next genome position and ri the next read base, counted along the genome
        // strand; each advances only in columns where its own row has a base.
        int gp = a.genomeStart, ri = 0;
        for (size_t c = 0; c < a.readRow.size(); c++) {
            const bool g = a.genomeRow[c] != '-', r = a.readRow[c] != '-';
            // A column without a genome base belongs to the chord of the genome base before it, so
            // an insertion at a border stays with the left chord. The clamp keeps k valid at both
            // genome ends. The division holds only if the chords cut the genome into pieces of
            // REF_PIECE bases.
            const int k = std::min(std::max(g ? gp : gp - 1, 0), int(genomeLength()) - 1) / ChordMatrix::REF_PIECE;
            if (g) {
                if (gFirst[size_t(k)] < 0) gFirst[size_t(k)] = gp;
                gLast[size_t(k)] = gp;
                gp++;
            }
            if (r) {
                if (first[size_t(k)] < 0) first[size_t(k)] = ri;
                last[size_t(k)] = ri;
                ri++;
            }
        }
        for (int k = 0; k < numChords(); k++) {
            // A chord the read meets only with deletions, or only with inserted bases, has no
            // stretch to place.
            if (first[size_t(k)] < 0 || gFirst[size_t(k)] < 0) continue;
            // Positions go in 1-based and on the read's own strand, so they fall for a reverse
            // read. With len 100, first 0 and last 39, a forward read gives 1 to 40 and a reverse
            // one 100 to 61.
            const int from = a.reverse ? len - first[size_t(k)] : first[size_t(k)] + 1;
            const int to = a.reverse ? len - last[size_t(k)] : last[size_t(k)] + 1;
            added_.clear();
            // The end column is exclusive, hence the 1 added to the column of the last genome
            // base. A refusal returns at once and leaves the pieces already placed in the graph.
            if (!u_.simpleUpdateChords(seqId, from, to, a.reverse ? 1 : 0, chordId(k), colOf(k, gFirst[size_t(k)]),
                                       colOf(k, gLast[size_t(k)]) + 1, added_, bases.c_str(), false))
                return false;
        }
        return true;
    }

private:
    size_t genomeLength() const { return size_t(chordStart(numChords() - 1) + refNodes_.back()->getSeqLength()); }
    ChordGraphSetup& g_;
    AlignUpdate u_;
    std::vector<ChordNodePtr> refNodes_;
    stringbuffer buf_;
    std::vector<std::pair<int, int>> added_;
};

std::string consensusOf(const Alignment& a) {
    std::string s;
    for (int c = 0; c < a.numCols; c++)
        if (a.getConsensus(c) != '-') s += a.getConsensus(c);
    return s;
}

}  // namespace

TEST(ConsensusMappingPath, ReadsInReferenceChordsCallTheReferenceAndVariantsLowerScores) {
    const int genomeLength = 20000, readLength = 250;
    ChordGraphSetup g(false);
    FlowSim sim(31, SimAlignSetup::options(readLength, 0.5));
    const std::string genome = sim.randomSequence(size_t(genomeLength));
    sim.addReference("genome", genome);
    const int refId = g.addReference(genome);
    // Every 400 positions two in five of the reads over the position (by start) show another base.
    std::vector<SimRead> reads = sim.reads(int(25.0 * genomeLength / readLength));
    std::set<int> snps;
    for (int p = 200; p < genomeLength; p += 400) {
        std::vector<std::pair<int, size_t>> over;
        for (size_t i = 0; i < reads.size(); i++) {
            const SimOrigin& o = reads[i].origin;
            // Only reads with at least 30 bases on both sides of the position can carry the other
            // base.
            if (o.start + 30 <= p && p + 30 < o.start + o.length) over.emplace_back(o.start, i);
        }
        std::sort(over.begin(), over.end());
        const char other = genome[size_t(p)] == 'A' ? 'G' : 'A', otherRc = other == 'A' ? 'T' : 'C';
        for (size_t j = 0; j < over.size(); j++) {
            // Since the reads are sorted by start, this spreads the variants over the pile: of ten
            // reads, numbers 1, 3, 6 and 8 change.
            if (j % 5 != 1 && j % 5 != 3) continue;
            SimRead& r = reads[over[j].second];
            // The origin is copied because the assignment below replaces the whole read, and the
            // placement later needs the true start, length and strand.
            const SimOrigin o = r.origin;
            std::string insert = r.insert;
            // A reverse read's insert runs backwards along the genome and holds complements. With
            // start 100, length 250 and p 200 the index is 149, against 100 for a forward read.
            if (o.reverse) insert[size_t(o.start + o.length - 1 - p)] = otherRc;
            else insert[size_t(p - o.start)] = other;
            r = sim.sequence("VAR" + std::to_string(p) + "_" + std::to_string(j), insert);
            r.origin = o;
        }
        snps.insert(p);
    }

    SffWriter w(sim.options().numFlows, sim.options().flowOrder, sim.options().key);
    for (const SimRead& r : reads) w.add(r.entry);
    const std::string path = g.dir.write("reads.sff", w.bytes());
    // Read i gets id firstId + i. The placement relies on this, and the count check below guards
    // it.
    const int firstId = g.store->getNumSequences();
    addTestFile(*g.store, new InputFile(path, path, "", "", false));
    ASSERT_EQ(g.store->getNumSequences() - firstId, int(reads.size()));
    // The update checks read positions against the stored length.
    for (int id = firstId; id < g.store->getNumSequences(); ++id) {
        g.store->scmList[size_t(id)].setClipOffset(0);
        g.store->scmList[size_t(id)].length = int(reads[size_t(id - firstId)].clippedBases().size());
    }
    g.matrix->constructorPart2();

    RefPlacer placer(g, refId);
    // This confirms the even division into pieces that place() uses to find a chord.
    ASSERT_EQ(placer.numChords(), genomeLength / ChordMatrix::REF_PIECE);
    int placed = 0;
    for (size_t i = 0; i < reads.size(); i++) {
        const SimRead& r = reads[i];
        const std::string b = r.clippedBases();
        GenomeAlignment a;
        if (b.size() < 20 ||
            !ChordLayout::align(genome, r.origin.start - 5, r.origin.start + r.origin.length + 20, b, r.origin.reverse,
                                24, a))
            continue;
        if (placer.place(firstId + int(i), b, a)) placed++;
    }
    ASSERT_GT(placed, int(reads.size() * 9 / 10));

    std::vector<ChordRegion> all;
    for (int k = 0; k < placer.numChords(); k++) {
        ChordRegion r;
        r.chordId = placer.chordId(k);
        // The length is taken after all reads are placed, so columns they added are included.
        r.endCol = g.matrix->getChord(r.chordId)->getLength();
        all.push_back(r);
    }
    Alignment a;
    Threshold thr;
    thr.reset();
    // Steps of two keep the pairs disjoint, so no chord adds its signals to the threshold twice.
    for (size_t i = 0; i + 1 < all.size(); i += 2) {
        a.set(g.matrix, std::vector<ChordRegion>(all.begin() + long(i), all.begin() + long(i) + 2), true, 2);
        a.computeConsensusSignals();
        // The step jumps past the end of the run, so a homopolymer adds one signal at most.
        for (int c = 0; c < a.numCols; c = a.cols[size_t(c)].nmerEndCol + 1)
            if (a.getNumSignal(c) > 0) thr.addSignal(a.getSignal(c));
    }
    thr.computeDistribution();
    ASSERT_GE(thr.numPeaks, 3);

    int compared = 0, snpCols = 0;
    long agreeCols = 0, agreeScore = 0, snpScore = 0;
    // Windows overlap by one chord here, so borders between chords are tested too. The first and
    // last chords of the genome are left out.
    for (size_t i = 1; i + 2 < all.size(); i++) {
        const std::vector<ChordRegion> regs(all.begin() + long(i), all.begin() + long(i) + 2);
        a.set(g.matrix, regs, true, 2);
        ASSERT_GT(a.numRows, 0);
        ASSERT_TRUE(a.rows[0].isRef);
        EXPECT_EQ(a.getRefSeqId(), refId);
        a.computeConsensus(&thr);
        const int from = placer.chordStart(int(i));
        int minDepth = 1 << 30;
        for (int c = 0; c < a.numCols; c++) {
            const AlignColumn& k = a.cols[size_t(c)];
            // The depth includes the reference row wherever it spans the column; taking it off
            // leaves the reads alone.
            const int readDepth = k.depth - (c >= a.rows[0].startCol && c < a.rows[0].endCol ? 1 : 0);
            minDepth = std::min(minDepth, readDepth);
            if (k.consensus == '-') continue;
            EXPECT_GE(k.score, 1);
            EXPECT_LE(k.score, 64);
            const int refPos = a.getReferencePos(c) - 1;
            // Must pick the same other base as the loop that changed the reads.
            const int vb = SeqUtil::charToThreeBits(genome[size_t(refPos)] == 'A' ? 'G' : 'A');
            // The share is tested because chance and placement vary it. At depth 26, 8 reads of
            // the other base qualify and 7 do not (700 < 702); 10 reads bring the stricter limit
            // of 25, while 9 stay under 39.
            if (a.getReference(c) != '-' && snps.count(refPos) && k.baseCounts[vb] * 100 >= 27 * k.depth) {
                // The other base in over a quarter (over a third) of the column.
                EXPECT_LE(k.score, k.baseCounts[vb] * 100 >= 35 * k.depth ? 25 : 39) << "position " << refPos;
                snpCols++;
                // Counts only unanimous columns, where every row in the depth shows the called
                // base.
                snpScore += k.score;
            } else if (k.baseCounts[SeqUtil::charToThreeBits(k.consensus)] == k.depth) {
                agreeCols++;
                agreeScore += k.score;
            }
        }
        // One thin column excludes the window from the sequence comparison, but its scores have
        // already been checked and summed.
        if (minDepth < 10) continue;
        compared++;
        // The plain genome is expected even at changed positions, as the other base stays a
        // minority there.
        const std::string want = genome.substr(size_t(from), size_t(placer.chordStart(int(i) + 2) - from));
        EXPECT_EQ(consensusOf(a), want) << "chords " << i;
    }
    // These minimums keep the test from passing with hardly any windows or variant columns
    // examined.
    EXPECT_GE(compared, 12);
    EXPECT_GE(snpCols, 20);
    ASSERT_GT(agreeCols, 10000);
    EXPECT_GT(double(agreeScore) / double(agreeCols), 60.0);
    EXPECT_LT(double(snpScore) / double(snpCols), 40.0);
}
