/*
 * Checks how OutputPhase gathers transcript coverage profiles and per-gene read sets, and that the
 * project's reference mode decides which of the two is active. The tests build small chord graphs
 * from runs of 'A', so totals can be worked out from lengths and positions alone. Alignment
 * columns reach the phase either one by one, through addTranscriptColumn and countGeneReads, or as
 * a whole section through outputDepthSection, which must lead to the same results. References,
 * reads and annotation go into the shared context first, and start() creates the phase afterwards.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/stringbuffer.h"

namespace {

/// A cDNA mapping project whose references are the given lengths of 'A'.
struct TxFixture {
    ChordGraphSetup g{false};
    ScaffoldList list;
    Threshold thr;
    // Declared last, so it is destroyed before the list, threshold and context whose addresses it
    // was given.
    std::unique_ptr<OutputPhase> phase;

    // Sets only the context flags. The phase stays null until start(), so a test can still add
    // references, reads and annotation.
    explicit TxFixture(int mode) {
        g.ctx->cDNAMode = true;
        g.ctx->referenceMode = mode;
    }
    // Replaces an earlier phase if there was one, which would leave references from a previous
    // call dangling. Without an argument the phase runs with null stats.
    OutputPhase& start(PairwiseStats* stats = nullptr) {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, stats));
        return *phase;
    }
    /// Walks every chord of reference refId column by column as the depth walk does.
    template <class F>
    void walk(int refId, F&& column) {
        // Follows the reference through every chord it has a node in. Each chord gets its own
        // Alignment, so column numbers restart at 0 and the callback must ask the alignment for
        // the reference position.
        for (ChordNodePtr n = g.matrix->getSeqList(refId); n != nullptr; n = n->getSeqNext()) {
            Alignment a;
            a.set(g.matrix, g.matrix->getChord(n->getChordId()), false, 0);
            for (int col = 0; col < a.getNumCols(); col++) column(a, col);
        }
    }
};

}  // namespace

TEST(OutputPhaseTranscripts, LengthClassesAndBins) {
    struct Case {
        int length;
        const char* cls;
    };
    // Both boundaries are tested from each side: medium runs from 1500 up to and including 3499.
    const Case cases[] = {{1499, "short"}, {1500, "medium"}, {3499, "medium"}, {3500, "long"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TxFixture f(Context::REFERENCE_CDNA);
        const int ref = f.g.addReference(std::string(size_t(c.length), 'A'));
        OutputPhase& p = f.start();
        ASSERT_TRUE(p.transcriptCoverageMode());
        p.startTranscriptSection(ref);
        // The same calls in the same order as a real section: start it, add each column with its
        // reference position, then update the totals before reading them.
        f.walk(ref, [&](Alignment& a, int col) { p.addTranscriptColumn(&a, col, a.getReferencePos(col)); });
        p.updateCoverageTotals();
        const std::string cls = c.cls;
        // The class name picks the members to check, so one set of expectations serves all three
        // classes.
        const auto& sum = cls == "short" ? p.shortCoverageSum : cls == "medium" ? p.mediumCoverageSum : p.longCoverageSum;
        const auto& max = cls == "short" ? p.shortCoverageMax : cls == "medium" ? p.mediumCoverageMax : p.longCoverageMax;
        const auto& names = cls == "short" ? p.shortTranscripts : cls == "medium" ? p.mediumTranscripts : p.longTranscripts;
        const int64_t total = cls == "short" ? p.shortCoverageTotal : cls == "medium" ? p.mediumCoverageTotal : p.longCoverageTotal;
        // One bin for each percentage from 0 to 100. The counts below fit a bin of position * 100
        // / length rounded down: at length 1499, position 1498 falls in bin 99 and position 1499
        // in bin 100.
        ASSERT_EQ(sum.size(), 101u);
        EXPECT_EQ(total, c.length);  // one row: depth 1 everywhere
        EXPECT_EQ(sum[100], 1);      // only the last position reaches bin 100
        EXPECT_EQ(max[0], 1);
        EXPECT_EQ(max[100], 1);
        EXPECT_EQ(names.size(), 1u);
        // The transcript must be listed in its own class only; the check on names alone would miss
        // a second listing elsewhere.
        EXPECT_EQ(p.shortTranscripts.size() + p.mediumTranscripts.size() + p.longTranscripts.size(), 1u);
    }
}

TEST(OutputPhaseTranscripts, NothingOutsideItsMode) {
    for (int mode : {int(Context::REFERENCE_AUTO), int(Context::REFERENCE_GENOME)}) {
        TxFixture f(mode);
        f.g.addReference(std::string(100, 'A'));
        OutputPhase& p = f.start();
        EXPECT_FALSE(p.transcriptCoverageMode());
        // Automatic mode switches on neither feature, whereas genome mode switches on gene
        // counting alone.
        EXPECT_EQ(p.geneCountMode(), mode == Context::REFERENCE_GENOME);
        // The calls are made although the mode is off, so the test relies on the calls themselves
        // doing nothing. The sums must stay empty, not become 101 zeros.
        p.startTranscriptSection(0);
        f.walk(0, [&](Alignment& a, int col) { p.addTranscriptColumn(&a, col, a.getReferencePos(col)); });
        EXPECT_TRUE(p.shortCoverageSum.empty());
        EXPECT_TRUE(p.shortTranscripts.empty());
    }
}

// One read spans three annotated stretches and the other lies within the first, which shows both
// that a read can count for several genes and that it counts once in each.
TEST(OutputPhaseTranscripts, ReadsCountOncePerGene) {
    TxFixture f(Context::REFERENCE_GENOME);
    const int ref = f.g.addReference(std::string(400, 'A'));
    Chord* chord = f.g.matrix->getChord(f.g.matrix->getSeqList(ref)->getChordId());
    const int spanning = f.g.addRead(300);
    const int inA = f.g.addRead(50);
    // Reference positions 1..300 and 1..50.
    ASSERT_TRUE(f.g.matrix->addSeqToChord(chord, 0, 300, spanning, 1, 301, stringbuffer(std::string(300, 'A').c_str())));
    ASSERT_TRUE(f.g.matrix->addSeqToChord(chord, 0, 50, inA, 1, 51, stringbuffer(std::string(50, 'A').c_str())));

    SequenceAnnotator* annotator = new SequenceAnnotator(f.g.store);
    f.g.ctx->annotator = annotator;
    // The list is indexed by sequence id, so it needs ref + 1 slots. New slots are null, and an
    // entry that already exists is kept.
    annotator->seqList.resize(size_t(ref) + 1, nullptr);
    if (annotator->seqList[size_t(ref)] == nullptr) annotator->seqList[size_t(ref)] = new SequenceAnnotator::AnnotatedSeq();
    AnnotRegionList& genes = annotator->seqList[size_t(ref)]->transcriptList;
    // geneA on 1..150 with an exon listed first; 251..280 carries only an exon.
    genes.add(new AnnotatedRegion(ref, 1, 150, 0, 0, AnnotatedRegion::EXON_REGION, "exonA", "", "", "", "", ""));
    genes.add(new AnnotatedRegion(ref, 1, 150, 0, 0, AnnotatedRegion::GENE_REGION, "geneA", "", "", "first gene", "", ""));
    genes.add(new AnnotatedRegion(ref, 151, 250, 0, 0, AnnotatedRegion::GENE_REGION, "geneB", "", "", "", "", ""));
    genes.add(new AnnotatedRegion(ref, 251, 280, 0, 0, AnnotatedRegion::EXON_REGION, "exonB", "", "", "", "", ""));
    // Called once after the last add and before the phase looks anything up.
    genes.setupList();

    InputFile* in = new InputFile("reads.fna", InputFile::FASTA_FILE, false);
    f.g.ctx->readFiles.push_back(in);
    f.g.store->sfmList.push_back(new SeqFile(in, f.g.ctx.get(), 0, false));
    PairwiseStats stats(f.g.store);
    OutputPhase& p = f.start(&stats);
    ASSERT_TRUE(p.geneCountMode());
    Alignment a;
    a.set(f.g.matrix, chord, false, 0);
    // Every column is offered, so the spanning read is seen 150 times within geneA alone.
    // Collecting ids in a set reduces that to one count.
    for (int col = 0; col < a.getNumCols(); col++) p.countGeneReads(&a, col, ref);

    // The reference has a row in the alignment too, but its id must not appear among the reads.
    EXPECT_EQ(p.geneReads["geneA"], (std::set<int>{spanning, inA}));
    EXPECT_EQ(p.geneReads["geneB"], (std::set<int>{spanning}));
    EXPECT_EQ(p.geneReads["exonB"], (std::set<int>{spanning}));
    // Uses count() because operator[] would create the missing entry. exonA covers the same 1..150
    // as geneA and is listed first, yet the gene takes the reads; exonB counts because no gene
    // covers 251..280.
    EXPECT_EQ(p.geneReads.count("exonA"), 0u);
    std::ostringstream text, meta;
    // Nothing here copies the counts over: they reach the stats object through the pointer given
    // to start().
    stats.reportPerGeneStats(text, meta, 2, f.g.store->getNumSequences());
    EXPECT_NE(text.str().find("geneA\t2\t"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("exonB\t1\t"), std::string::npos) << text.str();
}

TEST(OutputPhaseTranscripts, DepthWalkFeedsTheTranscriptSteps) {
    // Transcript references: the profile is filled by the depth walk; the columns of a section
    // without a reference row (reference 'X') count nowhere.
    {
        TxFixture f(Context::REFERENCE_CDNA);
        const int ref = f.g.addReference(std::string(1499, 'A'));
        // A chord with a read but no reference, to be fed through the same depth call as the
        // transcript.
        Chord* loose = f.g.addChord(std::string(10, 'A'));
        const int read = f.g.addRead(10);
        ASSERT_TRUE(f.g.matrix->addSeqToChord(loose, 0, 10, read, 1, 11, stringbuffer(std::string(10, 'A').c_str())));
        OutputPhase& p = f.start();
        f.walk(ref, [&](Alignment& a, int col) {
            // The walk calls back for each column, but one call handles the whole section. Without
            // the guard the section would be processed 1499 times.
            if (col == 0) p.outputDepthSection(true, false, false, nullptr, &a, 0, a.getNumCols(), 0, {});
        });
        Alignment a;
        a.set(f.g.matrix, loose, false, 0);
        ASSERT_EQ(a.getReference(0), 'X');
        p.outputDepthSection(true, false, false, nullptr, &a, 0, a.getNumCols(), 0, {});
        // The ten columns of the loose chord must add nothing, so this stays 1499 and not 1509.
        // The test does not call updateCoverageTotals itself, so the total comes from within
        // outputDepthSection.
        EXPECT_EQ(p.shortCoverageTotal, 1499);
        int64_t columns = 0;
        for (int64_t n : p.depthHistogram) columns += n;
        EXPECT_EQ(columns, 1499);
        EXPECT_EQ(p.shortTranscripts.size(), 1u);
    }
    // Genomic references: the walk counts the reads of each gene.
    {
        TxFixture f(Context::REFERENCE_GENOME);
        const int ref = f.g.addReference(std::string(200, 'A'));
        Chord* chord = f.g.matrix->getChord(f.g.matrix->getSeqList(ref)->getChordId());
        const int read = f.g.addRead(50);
        ASSERT_TRUE(f.g.matrix->addSeqToChord(chord, 0, 50, read, 1, 51, stringbuffer(std::string(50, 'A').c_str())));
        SequenceAnnotator* annotator = new SequenceAnnotator(f.g.store);
        f.g.ctx->annotator = annotator;
        annotator->seqList.resize(size_t(ref) + 1, nullptr);
        if (annotator->seqList[size_t(ref)] == nullptr) annotator->seqList[size_t(ref)] = new SequenceAnnotator::AnnotatedSeq();
        AnnotRegionList& genes = annotator->seqList[size_t(ref)]->transcriptList;
        genes.add(new AnnotatedRegion(ref, 1, 100, 0, 0, AnnotatedRegion::GENE_REGION, "geneA", "", "", "", "", ""));
        genes.setupList();
        // Started without stats, which shows that geneReads is filled on the phase even when there
        // is nothing to report to.
        OutputPhase& p = f.start();
        Alignment a;
        a.set(f.g.matrix, chord, false, 0);
        p.outputDepthSection(true, false, false, nullptr, &a, 0, a.getNumCols(), 0, {});
        EXPECT_EQ(p.geneReads["geneA"], (std::set<int>{read}));
        EXPECT_TRUE(p.shortCoverageSum.empty());
    }
}
