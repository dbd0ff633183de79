// The output writers on a real mapping run: simulated flowgram reads aligned to a random
// reference, the contig phase's scaffolds, then the section walk; the files are checked with
// samtools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "SectionWalk.h"
#include "SimAlignSetup.h"
#include "TempDir.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "output/OutputContig.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"

namespace {

// Both samtools tests look for an executable at this path first and skip when there is none, so a
// machine without samtools reports a skip and not a failure.
const char kSamtools[] = "/usr/bin/samtools";

/// A mapping run through the contig phase, ready for the output phase.
struct MappedRun {
    // Declared first so that it is destroyed last: run is opened from the project, and stats is
    // built on the run's store. Moving these members would change the order of teardown.
    AlignProject project;
    std::unique_ptr<AlignProject::Run> run;
    std::unique_ptr<PairwiseStats> stats;
    // Taken from the ContigPhase, which is local to the constructor, and owned here as plain
    // pointers until the destructor deletes them. The unique_ptr members keep the struct from
    // being copied, so two objects can't delete the same pair.
    ScaffoldList* list = nullptr;
    Threshold* threshold = nullptr;

    MappedRun(uint64_t seed, int genomeLength, int numReads)
        : project(true, seed, genomeLength, numReads, AlignProject::readOptions(250)) {
        run = project.open(2);
        stats.reset(new PairwiseStats(run->store));
        stats->resetReadFileList();
        const std::string metrics = project.fx.temp().file("metrics");
        // The context holds a bare FILE pointer that has to stay valid through both phases below.
        // It is closed once they are done and then reset to null, so the output phase can't reach
        // a closed stream through the context.
        run->ctx->metricsFile = fopen(metrics.c_str(), "w");
        {
            // The inner block ends the align phase before the contig phase is built on the same
            // matrix and statistics. The check is EXPECT and not ASSERT because googletest's fatal
            // assertions return from the function, which doesn't work in a constructor; after a
            // failure the setup therefore carries on.
            AlignPhase phase(run->ctx.get(), run->matrix, stats.get(), false);
            EXPECT_TRUE(phase.alignReads(false, false));
        }
        ContigPhase contigs(run->ctx.get(), run->matrix, stats.get());
        // The signals are computed over the scaffolds, so the scaffolds are built first; list and
        // threshold are picked up only after both steps.
        contigs.buildQuickMapScaffolds();
        contigs.newComputeSignals();
        list = contigs.scaffoldList;
        threshold = contigs.threshold;
        fclose(run->ctx->metricsFile);
        run->ctx->metricsFile = nullptr;
    }
    ~MappedRun() {
        // A destructor body runs before the members are destroyed, so the scaffolds and the
        // threshold go while the run they came from still exists.
        delete list;
        delete threshold;
    }
};

// Splits at newlines. A final newline adds no empty entry, but blank lines inside the text are
// kept: "a\n\nb\n" gives "a", "" and "b". Callers that index the first character must therefore
// test for an empty line first.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

}  // namespace

TEST(OutputWalk, MappingBamAndDepthAgreeWithSamtools) {
    if (access(kSamtools, X_OK) != 0) GTEST_SKIP() << "samtools is not installed";
    MappedRun m(21, 30000, 1200);
    Context* ctx = m.run->ctx.get();
    // Both settings are in the context before the output phase is constructed and its files are
    // opened. The phase borrows the list, threshold and statistics from m, which outlives it
    // because it is declared earlier.
    ctx->bamFlag = true;
    ctx->alignInfoMode = Context::ALIGN_INFO_TRUE;
    OutputPhase phase(ctx, m.run->matrix, m.list, m.threshold, m.stats.get());
    phase.initRefOffsets();
    phase.openDepthFile();
    phase.openBamFile();
    // Tallied inside the section callback and tested after the walk. The lower bounds matter as
    // much as the error count: a walk that produced nothing would otherwise pass with zero errors.
    int records = 0, fullSections = 0, caseErrors = 0, upper = 0, lower = 0;
    const int sections = SectionWalk::run(phase, true, [&](ScaffoldIterJob& job) {
        // Column ranges are half open, so an end equal to the start is an empty section. It has
        // nothing to write and leaves the tallies alone.
        if (job.alignment == nullptr || job.alignEndCol <= job.alignStartCol) return;
        fullSections += job.fullAlignment;
        phase.outputDepthSection(job.sectionInContig, job.contigEnds, !job.fullAlignment, phase.curContig,
                                 job.alignment, job.alignStartCol, job.alignEndCol, 0, job.gcContent);
        // The return value is the number of records written for the section; the sum is later held
        // against samtools' own count of the finished file.
        records += SectionWalk::writeBamPieces(phase, job);
        // The contig text: case by consensus quality, gap columns skipped. (The quick mapping
        // scaffolds mark no contigs: the whole reference is collected as one.)
        const size_t before = phase.curContig->open ? phase.curContig->consensus.size() : 0;
        // The fixed arguments stand where the de novo test passes the job's own values: in a
        // contig, contig not ending, contig number 1. As the contig never ends, its text keeps
        // growing from section to section, and the length taken before the call marks where this
        // section's bases begin.
        phase.outputContigSection(true, false, 0, 1, job.alignment, job.alignStartCol, job.alignEndCol);
        if (!phase.curContig->open) return;
        const Alignment* a = job.alignment;
        // c steps over alignment columns while k steps over contig text, and k moves only for
        // columns with a base. With 10 bases already there, columns A, -, C are found at text
        // positions 10 and 11.
        for (int c = job.alignStartCol, k = int(before); c < job.alignEndCol; c++) {
            if (a->getConsensus(c) == '-') continue;
            const char b = phase.curContig->consensus[size_t(k++)];
            // Score 40 must give upper case and 39 lower case. The cast keeps a negative char out
            // of isupper, and bool() is needed because isupper may return any nonzero value. Every
            // mismatch is counted, but only the first three are reported.
            if ((a->getScore(c) >= 40) != bool(isupper(static_cast<unsigned char>(b))) && caseErrors++ < 3)
                ADD_FAILURE() << "column " << c << " score " << a->getScore(c) << " base " << b;
            (a->getScore(c) >= 40 ? upper : lower)++;
        }
    });
    EXPECT_EQ(caseErrors, 0);
    EXPECT_GT(upper, 1000);
    EXPECT_GT(lower, 0);
    // Both files are closed and then committed before anything reads them back by the paths in the
    // context.
    phase.closeDepthFile();
    phase.closeBamFile();
    phase.commitResultFiles();
    EXPECT_GT(sections, 20);
    EXPECT_GT(fullSections, 20);
    ASSERT_GT(records, 1000);

    const std::string bam = ctx->bamPath;
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", bam}).status, 0);
    const ChildResult index = runProgram(kSamtools, {"index", bam});
    EXPECT_EQ(index.status, 0) << index.err;  // refused unless coordinate-sorted
    const ChildResult count = runProgram(kSamtools, {"view", "-c", bam});
    EXPECT_EQ(count.out, std::to_string(records) + "\n");

    // Align Depth of every reference position against samtools depth (duplicates kept).
    std::map<int, int> depth;
    int rows = 0, headers = 0;
    for (const std::string& l : lines(readFileBytes(ctx->alignmentInfoPath))) {
        // Lines beginning with P are column titles and those beginning with > open a new table;
        // what remains must parse as a data row. The test for an empty line has to come first, as
        // it guards the index.
        if (l.empty() || l[0] == 'P') continue;
        if (l[0] == '>') {
            headers++;
            continue;
        }
        int pos = 0, q = 0, u = 0, align = 0;
        char ref = 0, cons = 0;
        ASSERT_EQ(sscanf(l.c_str(), "%d\t%c\t%c\t%d\t%d\t%d", &pos, &ref, &cons, &q, &u, &align), 6) << l;
        rows++;
        // Rows with a gap in the reference are insertion columns. samtools depth reports reference
        // positions only, and storing such a row could overwrite the depth of a real position with
        // the same number.
        if (ref != '-') depth[pos] = align;
    }
    EXPECT_GT(rows, 20000);
    EXPECT_GE(headers, 1);
    // -a lists positions of zero depth too, -J counts reads that have a deletion at the position,
    // and -g 0x400 takes the duplicate flag out of the default filter, so duplicates count on both
    // sides.
    const ChildResult sd = runProgram(kSamtools, {"depth", "-a", "-J", "-g", "0x400", bam});
    ASSERT_EQ(sd.status, 0) << sd.err;
    int compared = 0, differ = 0;
    for (const std::string& l : lines(sd.out)) {
        // The 255 in the scan format leaves one byte of this buffer for the terminating zero;
        // change the two together.
        char name[256];
        int pos = 0, d = 0;
        if (sscanf(l.c_str(), "%255s\t%d\t%d", name, &pos, &d) != 3) continue;
        auto it = depth.find(pos);
        // Positions missing from the table are passed over, so the comparison alone could succeed
        // on very little data. The bound on compared after the loop rules that out.
        if (it == depth.end()) continue;
        compared++;
        if (it->second != d && differ++ < 5) ADD_FAILURE() << "position " << pos << ": table " << it->second << ", samtools " << d;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(compared, 20000);
    // Histogram: every column of the walk counted once.
    int64_t cols = 0;
    for (int64_t h : phase.depthHistogram) cols += h;
    // At least and not equal: the histogram also counts insertion columns, while the map holds one
    // entry per reference position.
    EXPECT_GE(cols, int64_t(depth.size()));
}

// Without the table the walk gathers the same statistics and writes no file.
TEST(OutputWalk, DepthStatisticsWithoutTheTable) {
    MappedRun m(22, 12000, 500);
    Context* ctx = m.run->ctx.get();
    ctx->bamFlag = false;
    struct Figures {
        std::vector<int64_t> histogram;
        int under, over, hcUnder, hcOver;
    };
    // Each call builds a new OutputPhase over the same scaffolds, so counts from the first walk
    // can't leak into the second. The mode is set before the phase exists, and the figures are
    // copied out before it goes away.
    auto walk = [&](int mode) {
        ctx->alignInfoMode = mode;
        OutputPhase phase(ctx, m.run->matrix, m.list, m.threshold, m.stats.get());
        phase.openDepthFile();
        SectionWalk::run(phase, true, [&](ScaffoldIterJob& job) {
            if (job.alignment == nullptr || job.alignEndCol <= job.alignStartCol) return;
            phase.outputDepthSection(job.sectionInContig, job.contigEnds, !job.fullAlignment, phase.curContig,
                                     job.alignment, job.alignStartCol, job.alignEndCol, 0, job.gcContent);
        });
        phase.closeDepthFile();
        phase.commitResultFiles();
        // The values fill Figures by position and four of them are ints, so a swapped pair would
        // still compile. Keep this order in step with the struct.
        return Figures{phase.depthHistogram, phase.alignedUndercalls, phase.alignedOvercalls,
                       phase.alignedHCUndercalls, phase.alignedHCOvercalls};
    };
    const Figures with = walk(Context::ALIGN_INFO_TRUE);
    ASSERT_EQ(access(ctx->alignmentInfoPath.c_str(), F_OK), 0);
    // Removes the first walk's table. If it stayed, the check after the second walk would find the
    // old file and couldn't tell whether a new one had been written.
    ASSERT_EQ(unlink(ctx->alignmentInfoPath.c_str()), 0);
    const Figures without = walk(Context::ALIGN_INFO_FALSE);
    EXPECT_NE(access(ctx->alignmentInfoPath.c_str(), F_OK), 0);
    EXPECT_EQ(with.histogram, without.histogram);
    EXPECT_EQ(with.under, without.under);
    EXPECT_EQ(with.over, without.over);
    EXPECT_EQ(with.hcUnder, without.hcUnder);
    EXPECT_EQ(with.hcOver, without.hcOver);
    int64_t cols = 0;
    for (int64_t h : with.histogram) cols += h;
    // Guards against two empty histograms comparing equal. The bound is the genome length given to
    // the run.
    EXPECT_GT(cols, 12000);
}

namespace {

// Reads the FASTA and quality files back with Biopython: every entry's name and length against
// its header, 60 bases and 60 values a line, upper case exactly where the quality is 40 or more.
const char kCheckFasta[] = R"PY(
import sys
from Bio import SeqIO
fna, qual = sys.argv[1], sys.argv[2]
seqs = list(SeqIO.parse(fna, "fasta"))
quals = list(SeqIO.parse(qual, "qual"))
assert len(seqs) == len(quals), (len(seqs), len(quals))
for s, q in zip(seqs, quals):
    assert s.id == q.id, (s.id, q.id)
    length = int(s.description.split("length=")[1].split()[0])
    assert len(s.seq) == length, (s.id, len(s.seq), length)
    values = q.letter_annotations["phred_quality"]
    assert len(values) == length, (s.id, len(values))
    for b, v in zip(str(s.seq), values):
        assert b.isupper() == (v >= 40), (s.id, b, v)
for path in (fna, qual):
    body = [l for l in open(path).read().split("\n") if l and not l.startswith(">")]
    widths = [len(l) if path == fna else len(l.split()) for l in body]
    assert max(widths) <= 60, (path, max(widths))
print(len(seqs))
)PY";

}  // namespace

// De novo: contigs laid along a simulated genome, written through the temporary BAM file.
TEST(OutputWalk, DenovoContigsAndBam) {
    if (access(kSamtools, X_OK) != 0) GTEST_SKIP() << "samtools is not installed";
    SimAlignSetup s(31, 9000, 12.0);
    Context* ctx = s.g.ctx.get();
    const TempDir& dir = s.g.dir;
    ctx->typeDir = dir.path();
    ctx->allContigsFNAPath = dir.file("JovAllContigs.fna");
    ctx->allContigsQualPath = dir.file("JovAllContigs.qual");
    ctx->largeContigsFNAPath = dir.file("JovLargeContigs.fna");
    ctx->largeContigsQualPath = dir.file("JovLargeContigs.qual");
    ctx->bamPath = dir.file("JovContigs.bam");
    ctx->bamAssyTmpPath = dir.file(".TempBamAssyMetadata");
    ctx->bamFlag = true;
    // Contigs below the first limit are left out of the All files and the BAM file; the second
    // limit decides what also enters the Large files, with a length of exactly 2000 included.
    ctx->allContigThresh = 1000;
    ctx->largeContigThresh = 2000;

    // Contig 1 and 2 in one scaffold with a gap between; contig 3 (one chord, under the
    // threshold) and contig 4 (the rest) on their own. The contig phase computes the signal
    // thresholds over them.
    ContigPhase contigs(ctx, s.g.matrix, nullptr);
    std::unique_ptr<ScaffoldList> listOwner(contigs.scaffoldList);
    std::unique_ptr<Threshold> thrOwner(contigs.threshold);
    ScaffoldList& list = *contigs.scaffoldList;
    const size_t n = s.regions.size();
    ASSERT_GE(n, 10u);
    // With n = 10 the cuts are 3 and 6, so the contigs get chords 0 to 2, 3 to 5, 6 alone, and 7
    // to 9. The minimum of ten keeps all four non-empty.
    const size_t cut1 = n / 3, cut2 = 2 * n / 3;
    auto scaffold = [&]() {
        Scaffold* sc = new Scaffold();
        list.addScaffold(sc);
        return sc;
    };
    // Takes regions from..to-1 as copies, so the setup's own regions stay unchanged. Each one gets
    // a blank partner in secondRegions, which keeps the two vectors the same length; the gap
    // region below follows the same rule.
    auto add = [&](Scaffold* sc, size_t from, size_t to, int contig) {
        for (size_t i = from; i < to; i++) {
            ChordRegion r = s.regions[i];
            r.scaffoldId = sc->id;
            r.contigNum = contig;
            r.inContig = 1;
            sc->regions.push_back(r);
            sc->secondRegions.push_back(ChordRegion());
        }
    };
    Scaffold* a = scaffold();
    add(a, 0, cut1, 1);
    ChordRegion gap;
    gap.endCol = 50;
    gap.scaffoldId = a->id;
    a->regions.push_back(gap);
    a->secondRegions.push_back(ChordRegion());
    add(a, cut1, cut2, 2);
    add(scaffold(), cut2, cut2 + 1, 3);
    add(scaffold(), cut2 + 1, n, 4);
    contigs.newComputeSignals();

    OutputPhase phase(ctx, s.g.matrix, &list, contigs.threshold, nullptr);
    phase.openContigFiles();
    phase.openBamFile();
    // Counted per contig because the records of contig 3 are written during the walk but must be
    // missing from the final total.
    std::map<int, int> recordsOf;
    SectionWalk::run(phase, true, [&](ScaffoldIterJob& job) {
        if (job.alignment == nullptr || job.alignEndCol <= job.alignStartCol) return;
        OutputContig& c = *phase.curContig;
        // Has to be read before the section is added: it is the length of contig text so far, and
        // so the place of the section's first base in the contig. After 1200 bases the offset is
        // 1200; a newly started contig begins at 0.
        const int offset = c.open && c.number == job.sectionContigNum ? int(c.consensus.size()) : 0;
        phase.outputContigSection(job.sectionInContig, job.contigEnds, 0, job.sectionContigNum, job.alignment,
                                  job.alignStartCol, job.alignEndCol);
        if (job.sectionInContig)
            recordsOf[job.sectionContigNum] +=
                SectionWalk::writeBamPieces(phase, job, false, job.sectionContigNum, offset);
        // The whole text is written once the last section is in. Clearing open afterwards makes
        // the next contig start again from offset 0.
        if (job.contigEnds && c.open) {
            phase.outputContigSeq(c.number, c.consensus, c.quals, 0);
            c.open = false;
        }
    });
    phase.closeContigFiles();
    phase.closeBamFile();
    phase.commitResultFiles();

    ASSERT_EQ(phase.contigLengths.size(), 4u);
    EXPECT_LT(phase.contigLengths[3], 1000);
    // The temporary file must be gone once the results are committed.
    EXPECT_NE(access(ctx->bamAssyTmpPath.c_str(), F_OK), 0);
    const std::string bam = ctx->bamPath;
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", bam}).status, 0);
    const ChildResult index = runProgram(kSamtools, {"index", bam});
    EXPECT_EQ(index.status, 0) << index.err;
    const ChildResult count = runProgram(kSamtools, {"view", "-c", bam});
    EXPECT_EQ(count.out, std::to_string(recordsOf[1] + recordsOf[2] + recordsOf[4]) + "\n");
    EXPECT_GT(recordsOf[3], 0);  // written, then dropped with its contig
    // The references are the contigs written, with their lengths.
    const ChildResult header = runProgram(kSamtools, {"view", "-H", bam});
    std::string want;
    // The lines are joined into one string and searched as a whole, so the references must also
    // stand next to each other and in this order.
    for (int k : {1, 2, 4}) {
        char line[80];
        snprintf(line, sizeof line, "@SQ\tSN:contig%05d\tLN:%d\n", k, phase.contigLengths[k]);
        want += line;
    }
    EXPECT_NE(header.out.find(want), std::string::npos) << header.out;
    EXPECT_EQ(header.out.find("contig00003"), std::string::npos);

    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    for (const char* kind : {"All", "Large"}) {
        SCOPED_TRACE(kind);
        const std::string base = dir.file(std::string("Jov") + kind + "Contigs");
        const ChildResult py = runProgram("/usr/bin/python3", {"-c", kCheckFasta, base + ".fna", base + ".qual"});
        EXPECT_EQ(py.status, 0) << py.err;
        // All holds contigs 1, 2 and 4. For Large, contig 4 counts as one and each comparison adds
        // 0 or 1: lengths of 2500 and 1900 for contigs 1 and 2 would give "2".
        EXPECT_EQ(py.out, std::string(kind[0] == 'A' ? "3\n" : std::to_string(1 + (phase.contigLengths[1] >= 2000) +
                                                                               (phase.contigLengths[2] >= 2000)) + "\n"));
    }
}
