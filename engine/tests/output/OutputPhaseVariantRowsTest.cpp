#include "output/OutputPhase.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../../../core/tests/consensus/HandAlignment.h"
#include "AlignProject.h"
#include "ChordGraphSetup.h"
#include "SectionWalk.h"
#include "TempDir.h"
#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "phases/AlignPhase.h"
#include "stats/PairwiseStats.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"

namespace {

const std::string REF = "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT";  // 40 columns, no runs
const std::string GROUPS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // one n-mer per column

/// One difference of every carrier row.
struct DiffSpec {
    int startCol, endCol, kind, allele;
};

/// Reads over a reference (mapping) or a contig's reads (assembly): carriers show `variant`,
/// the others `plain`; carriers come first, forward ones before reverse ones.
struct VariantCase {
    bool assembly = false;
    std::string plain = REF, variant, groups = GROUPS;
    int fwd = 0, rev = 0, othersFwd = 0, othersRev = 0;
    std::vector<DiffSpec> diffs;
    int quality = 30;
};

struct Files {
    std::string all, hc, meta;
};

struct VariantRun {
    ChordGraphSetup g;
    TempDir out{"varrows"};
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    std::unique_ptr<HandAlignment> h;
    std::vector<Diff> diffs;
    int refId = INTNULL;
    std::string accno;

    explicit VariantRun(const VariantCase& c) : g(c.assembly) {
        g.ctx->hcDiffsPath = out.file("JovHCDiffs.txt");
        g.ctx->allDiffsPath = out.file("JovAllDiffs.txt");
        g.ctx->hcDiffsMetadataPath = out.file(".HCDiffsMetadata");
        g.ctx->finishMode = c.assembly;
        g.ctx->expectedDepth = 0;
        g.ctx->showSingleReadVariations = false;
        g.ctx->phasebFlag = false;
        g.ctx->npoFlag = false;
        g.ctx->fdFlag = false;
        std::vector<std::string> texts;
        if (!c.assembly) {
            std::string ref = c.plain;
            ref.erase(std::remove(ref.begin(), ref.end(), '-'), ref.end());
            refId = g.addReference(ref);
            accno = g.store->getAccno(refId);
        }
        texts.push_back(c.plain);  // the reference, or a read without the variant
        const int carriers = c.fwd + c.rev;
        for (int i = 0; i < carriers; i++) texts.push_back(c.variant);
        for (int i = 0; i < c.othersFwd + c.othersRev; i++) texts.push_back(c.plain);
        h.reset(new HandAlignment(texts, c.groups, !c.assembly));
        Alignment& a = h->a;
        a.seqCache = g.store;
        if (!c.assembly) a.rows[0].seqId = refId;
        for (int i = 0; i < carriers; i++) {
            const int r = 1 + i;
            a.rows[size_t(r)].isReverse = i >= c.fwd;
            for (const DiffSpec& s : c.diffs) {
                Diff d;
                d.diffType = s.kind;
                d.row = r;
                d.startCol = s.startCol;
                d.endCol = s.endCol;
                d.diffValue = s.allele;
                d.nmerQuality = c.quality;
                d.refStartPos = a.getReferencePos(s.startCol);
                d.refEndPos = a.getReferencePos(s.endCol - 1);
                diffs.push_back(d);
            }
        }
        for (int i = 0; i < c.othersRev; i++) a.rows[size_t(1 + carriers + c.othersFwd + i)].isReverse = 1;
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        phase->openDiffFiles();
    }
    Files run(int startCol = 0, int contigNum = 5, int contigOffset = 100) {
        phase->outputDiffSection(true, &h->a, startCol, h->a.getNumCols(), diffs, contigNum, contigOffset);
        phase->closeDiffFiles();
        phase->commitResultFiles();
        return {body(out.file("JovAllDiffs.txt")), body(out.file("JovHCDiffs.txt")),
                body(out.file(".HCDiffsMetadata"))};
    }
    /// The file without its header.
    static std::string body(const std::string& path) {
        const std::string s = readFileBytes(path);
        const size_t rule = s.find("______________________________\n\n");
        if (rule != std::string::npos) return s.substr(rule + 32);
        return s.substr(s.find('\n') + 1);  // the metadata table's one header line
    }
};

/// The first line of every entry of a variant file.
std::vector<std::string> heads(const std::string& body) {
    std::vector<std::string> out;
    for (size_t at = 0; (at = body.find('>', at)) != std::string::npos; at++)
        if (at == 0 || body[at - 1] == '\n') out.push_back(body.substr(at, body.find('\n', at) - at));
    return out;
}

/// The annotator's entry of a reference, made when missing.
SequenceAnnotator::AnnotatedSeq* annotated(SequenceAnnotator& annotator, int refId) {
    if (annotator.seqList.size() <= size_t(refId)) annotator.seqList.resize(size_t(refId) + 1, nullptr);
    SequenceAnnotator::AnnotatedSeq*& entry = annotator.seqList[size_t(refId)];
    if (entry == nullptr) entry = new SequenceAnnotator::AnnotatedSeq();
    return entry;
}

std::string withBase(const std::string& s, int col, char b) {
    std::string t = s;
    t[size_t(col)] = b;
    return t;
}

VariantCase snp(int fwd, int rev, int others) {
    VariantCase c;
    c.variant = withBase(REF, 20, 'G');
    c.fwd = fwd;
    c.rev = rev;
    c.othersFwd = others - others / 2;
    c.othersRev = others / 2;
    c.diffs = {{20, 21, 1, 0}};
    return c;
}

}  // namespace

TEST(OutputPhaseVariantRows, ReadCountsDecidePrintingAndConfidence) {
    struct Case {
        const char* what;
        int fwd, rev, others, e;
        bool srv, all, hc;
    };
    const Case cases[] = {
        {"2F/1R at e 0", 2, 1, 7, 0, false, true, true},
        {"3F at e 0: one strand needs 7 reads", 3, 0, 7, 0, false, true, false},
        {"7F of high weight at e 0", 7, 0, 3, 0, false, true, true},
        {"one read", 1, 0, 9, 0, false, false, false},
        {"one read with srv", 1, 0, 9, 0, true, true, false},
        {"e 200, 10 reads", 5, 5, 10, 200, false, false, false},
        {"e 200, 11 reads", 6, 5, 10, 200, false, true, false},
        {"e 200, 20 reads", 10, 10, 10, 200, false, true, false},
        {"e 200, 21 reads", 11, 10, 10, 200, false, true, true},
        {"9 percent", 2, 1, 30, 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VariantRun v(snp(c.fwd, c.rev, c.others));
        v.g.ctx->expectedDepth = c.e;
        v.g.ctx->showSingleReadVariations = c.srv;
        const Files f = v.run();
        const std::string head = ">" + v.accno + "\t21\t21\tA\tG\t";
        EXPECT_EQ(heads(f.all).size(), c.all ? 1u : 0u);
        if (c.all) {
            EXPECT_EQ(heads(f.all)[0].substr(0, head.size()), head);
        }
        EXPECT_EQ(heads(f.hc).size(), c.hc ? 1u : 0u);
        EXPECT_EQ(f.meta.empty(), !c.hc);
    }
}

TEST(OutputPhaseVariantRows, WholeEntryAndRow) {
    VariantRun v(snp(2, 1, 7));
    const Files f = v.run();
    EXPECT_EQ(heads(f.all), std::vector<std::string>{">" + v.accno + "\t21\t21\tA\tG\t10\t30%"});
    EXPECT_EQ(f.hc, f.all);
    // Reads with the variant, their totals by strand, the same for rows, the reference id.
    EXPECT_EQ(f.meta, v.accno + "\t21\t21\tA\tG\t\t\t\t10\t\t\t\t2\t1\t6\t4\t2\t1\t6\t4\t" + std::to_string(v.refId) +
                          "\t21\n");
    // The entry: head, the display with both groups and the marker under the variant's column,
    // then the separator.
    EXPECT_NE(f.all.find("Reads with Difference:\n"), std::string::npos);
    EXPECT_NE(f.all.find("Other Reads:\n"), std::string::npos);
    EXPECT_EQ(f.all.substr(f.all.size() - 33), "\n\n-----------------------------\n\n");
    // Every carrier's difference is used up: a second call over the same list prints nothing.
    for (const Diff& d : v.diffs) EXPECT_TRUE(d.grouped);
}

// In isotig mode a row names the isotig of its section, which the dispatch names at the isotig's
// first section; the isotig sequence writer still holds the previous isotig until its first
// contig ends.
TEST(OutputPhaseVariantRows, IsotigRowNamesTheSectionsIsotig) {
    VariantCase vc = snp(2, 1, 7);
    vc.assembly = true;
    VariantRun v(vc);
    v.phase->isotigOutput = true;
    v.phase->scaffoldInfo.isotigName = "isotig00001";
    v.phase->curName = "isotig00002";
    const Files f = v.run();
    ASSERT_EQ(heads(f.all).size(), 1u);
    EXPECT_EQ(heads(f.all)[0].substr(0, 13), ">isotig00002\t");
}

TEST(OutputPhaseVariantRows, DifferenceBeforeTheSectionBelongsToThePreviousOne) {
    VariantRun v(snp(2, 1, 7));
    const Files f = v.run(21);
    EXPECT_TRUE(heads(f.all).empty());
}

TEST(OutputPhaseVariantRows, SingleBaseDeletionNeedsSixReads) {
    struct Case {
        const char* what;
        bool assembly;
        int fwd, rev, kind;
        bool hc;
    };
    const Case cases[] = {
        {"mapping, 5 reads", false, 3, 2, 3, false},
        {"mapping, 6 reads, length changes only", false, 3, 3, 2, false},
        {"mapping, 6 reads, significant change", false, 3, 3, 3, true},
        {"assembly, 5 reads", true, 3, 2, 2, false},
        {"assembly, 6 reads", true, 3, 3, 2, true},
    };
    // A run of three G at columns 20-22 (positions 21-23); carriers lack one.
    std::string run = REF;
    run.replace(20, 3, "GGG");
    std::string groups = GROUPS;
    groups.replace(20, 3, "uuu");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VariantCase vc;
        vc.assembly = c.assembly;
        vc.plain = run;
        vc.variant = withBase(run, 22, '-');
        vc.groups = groups;
        vc.fwd = c.fwd;
        vc.rev = c.rev;
        vc.othersFwd = vc.othersRev = 5;
        vc.diffs = {{20, 23, c.kind, 200}};
        VariantRun v(vc);
        const Files f = v.run();
        // The deletion sits on the run's last base: one position, allele "-". Assembly positions
        // count on from the contig's 100 earlier bases.
        const std::string name = c.assembly ? "contig00005" : v.accno;
        const std::string pos = c.assembly ? "123" : "23";
        ASSERT_EQ(heads(f.all).size(), 1u);
        const std::string head = ">" + name + "\t" + pos + "\t" + pos + "\tG\t-\t";
        EXPECT_EQ(heads(f.all)[0].substr(0, head.size()), head);
        EXPECT_EQ(heads(f.hc).size(), c.hc ? 1u : 0u);
        // A run's indel shows the signal distribution at its last column (empty here).
        EXPECT_NE(f.all.find("\nSignal Distribution:\nTOTAL: 0\n\n\n-----"), std::string::npos);
    }
}

TEST(OutputPhaseVariantRows, AdjacentInsertionsFormOneVariant) {
    // Reference A-C- at columns 20-23 (positions 21, 22); carriers read AACC: an A and a C
    // inserted in the two neighbouring n-mers, one variant of two inserted bases placed at the
    // position before them.
    VariantCase c;
    c.plain = REF.substr(0, 20) + "A-C-" + REF.substr(22, 16);
    c.variant = REF.substr(0, 20) + "AACC" + REF.substr(22, 16);
    c.groups = GROUPS.substr(0, 20) + "uuvv" + GROUPS.substr(24);
    c.fwd = 4;
    c.rev = 3;
    c.othersFwd = c.othersRev = 4;
    c.diffs = {{20, 22, 2, 200}, {22, 24, 2, 200}};
    VariantRun v(c);
    const Files f = v.run();
    ASSERT_EQ(heads(f.all).size(), 1u);
    EXPECT_EQ(heads(f.all)[0], ">" + v.accno + "\t21\t21\t-\tAC\t15\t47%");
    EXPECT_EQ(heads(f.hc).size(), 1u);
}

TEST(OutputPhaseVariantRows, AdjacentSubstitutionsSplitIntoTwo) {
    // Equal base counts after the first n-mer split a multi-base change into single ones.
    VariantCase c = snp(2, 2, 6);
    c.variant = withBase(withBase(REF, 20, 'G'), 21, 'T');
    c.diffs = {{20, 21, 1, 0}, {21, 22, 1, 0}};
    VariantRun v(c);
    const Files f = v.run();
    const std::vector<std::string> h = heads(f.all);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0], ">" + v.accno + "\t21\t21\tA\tG\t10\t40%");
    EXPECT_EQ(h[1], ">" + v.accno + "\t22\t22\tC\tT\t10\t40%");
}

TEST(OutputPhaseVariantRows, AnnotatedCodingChange) {
    // Codon 7 (positions 19-21) GTA becomes ATA: Val to Ile in a forward CDS of frame 0; a
    // known SNP at 19 with that allele, another one near it.
    VariantCase c = snp(2, 1, 7);
    c.variant = withBase(REF, 18, 'A');
    c.diffs = {{18, 19, 1, 0}};
    VariantRun v(c);
    v.g.ctx->annotationFile = "genes.txt";
    SequenceAnnotator* annotator = new SequenceAnnotator(v.g.store);
    v.g.ctx->annotator = annotator;
    SequenceAnnotator::AnnotatedSeq* as = annotated(*annotator, v.refId);
    as->transcriptList.add(
        new AnnotatedRegion(v.refId, 1, 39, 0, 0, AnnotatedRegion::CDS_REGION, "cds", "", "", "", "", ""));
    as->transcriptList.setupList();
    as->variationList.add(
        new AnnotatedRegion(v.refId, 19, 19, 0, 0, AnnotatedRegion::VARIATION_REGION, "rs19", "G", "A/T", "", "", ""));
    as->variationList.add(
        new AnnotatedRegion(v.refId, 25, 25, 0, 0, AnnotatedRegion::VARIATION_REGION, "rs25", "C", "T", "", "", ""));
    as->variationList.setupList();
    const Files f = v.run();
    EXPECT_EQ(heads(f.all),
              std::vector<std::string>{">" + v.accno + "\t19\t19\tG\tA\t10\t30%\tV\tI\t+1\tcds\trs19\trs25"});
    const std::string row = v.accno + "\t19\t19\tG\tA\tV\tI\t+1\t10\tcds\trs19\trs25\t";
    EXPECT_EQ(f.meta.substr(0, row.size()), row);
}

TEST(OutputPhaseVariantRows, TargetedRegionsFilterDifferences) {
    // With targeted regions, a difference whose columns leave the extended target region is
    // dropped; one inside is reported.
    for (int extEnd : {20, 21}) {
        SCOPED_TRACE(extEnd);
        VariantRun v(snp(2, 1, 7));
        SequenceAnnotator* annotator = new SequenceAnnotator(v.g.store);
        v.g.ctx->annotator = annotator;
        SequenceAnnotator::AnnotatedSeq* as = annotated(*annotator, v.refId);
        as->targetedList.add(
            new AnnotatedRegion(v.refId, 1, 30, 0, 0, AnnotatedRegion::TARGET_REGION, "t", "", "", "", "", ""));
        as->targetedList.setupList();
        for (int c = 0; c < extEnd; c++) v.h->a.cols[size_t(c)].inExtTarget = true;
        const Files f = v.run();
        EXPECT_EQ(heads(f.all).size(), extEnd > 20 ? 1u : 0u);
    }
}

TEST(OutputPhaseVariantRows, PlantedChangesOnARealMappingRun) {
    // Reads (25x, both strands) from a copy of a random reference with four substitutions and
    // a one-base deletion outside runs; the section walk gives each one HC row at its place
    // and no other HC row.
    AlignProject project(true, 31, 20000, 10, AlignProject::readOptions(250));
    const std::string genome = project.genome;
    std::string copy = genome;
    struct Planted {
        int pos;  // 1-based
        std::string ref, var;
    };
    std::vector<Planted> planted;
    for (int pos : {3001, 7001, 11001, 15001}) {
        const char b = genome[size_t(pos - 1)];
        const char v = b == 'A' ? 'C' : b == 'C' ? 'G' : b == 'G' ? 'T' : 'A';
        copy[size_t(pos - 1)] = v;
        planted.push_back({pos, std::string(1, b), std::string(1, v)});
    }
    int del = 18001;  // a base unlike both neighbours
    while (genome[size_t(del - 1)] == genome[size_t(del - 2)] || genome[size_t(del - 1)] == genome[size_t(del)]) del++;
    planted.push_back({del, std::string(1, genome[size_t(del - 1)]), "-"});
    copy.erase(size_t(del - 1), 1);
    std::mt19937 rng(5);
    std::vector<std::pair<std::string, std::string>> inserts;
    for (int i = 0; i < 2000; i++) {
        const int len = 230 + int(rng() % 40);
        const int start = int(rng() % (copy.size() - size_t(len)));
        std::string in = copy.substr(size_t(start), size_t(len));
        if (i % 2 == 1) in = FlowSim::reverseComplement(in);
        inserts.emplace_back("r" + std::to_string(i), in);
    }
    project.setGenomeAndReads(genome, inserts);
    std::unique_ptr<AlignProject::Run> run = project.open(2);
    Context* ctx = run->ctx.get();
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    const std::string metrics = project.fx.temp().file("metrics");
    ctx->metricsFile = fopen(metrics.c_str(), "w");
    {
        AlignPhase phase(ctx, run->matrix, &stats, false);
        ASSERT_TRUE(phase.alignReads(false, false));
    }
    ContigPhase contigs(ctx, run->matrix, &stats);
    contigs.buildQuickMapScaffolds();
    contigs.newComputeSignals();
    std::unique_ptr<ScaffoldList> list(contigs.scaffoldList);
    std::unique_ptr<Threshold> threshold(contigs.threshold);
    fclose(ctx->metricsFile);
    ctx->metricsFile = nullptr;
    TempDir out("varwalk");
    ctx->hcDiffsPath = out.file("JovHCDiffs.txt");
    ctx->allDiffsPath = out.file("JovAllDiffs.txt");
    ctx->hcDiffsMetadataPath = out.file(".HCDiffsMetadata");
    OutputPhase phase(ctx, run->matrix, list.get(), threshold.get(), &stats);
    phase.openDiffFiles();
    SectionWalk::run(phase, true, [&](ScaffoldIterJob& job) {
        if (job.alignment == nullptr || !job.fullAlignment || job.alignEndCol <= job.alignStartCol) return;
        phase.outputDiffSection(job.sectionInContig, job.alignment, job.alignStartCol, job.alignEndCol, job.diffs, 1,
                                0);
    });
    phase.closeDiffFiles();
    phase.commitResultFiles();

    // Metadata rows: accno, start, end, ref, var, ...
    std::map<int, std::string> rows;
    std::istringstream meta(VariantRun::body(out.file(".HCDiffsMetadata")));
    for (std::string line; std::getline(meta, line);) {
        std::istringstream f(line);
        std::string accno, start, end, ref, var;
        std::getline(f, accno, '\t');
        std::getline(f, start, '\t');
        std::getline(f, end, '\t');
        std::getline(f, ref, '\t');
        std::getline(f, var, '\t');
        rows[std::stoi(start)] = end + " " + ref + " " + var;
    }
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.pos);
        ASSERT_EQ(rows.count(p.pos), 1u);
        EXPECT_EQ(rows[p.pos], std::to_string(p.pos) + " " + p.ref + " " + p.var);
    }
    EXPECT_EQ(rows.size(), planted.size()) << readFileBytes(out.file("JovHCDiffs.txt")).substr(0, 4000);
}

// "GGGTCC" read "G---C-": the deletion laid as GGT and, after a reference C, the next C. When the
// same reads carry both pieces and no read one alone, they are one row, the deletion GGTC;
// otherwise, or far apart, or with a high-cafie member, each piece is weighed on its own.
TEST(OutputPhaseVariantRows, DeletionInTwoPiecesIsOneRow) {
    struct Case {
        const char* what;
        int between;     ///< reference bases kept between the pieces
        int secondOnly;  ///< carriers of the first piece that lack the second
        int cafie;       ///< cafie score of the second piece's members
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"one base between", 1, 0, 1, {"22\t25\tGGTC\t-"}},
        {"a read carries one piece", 1, 1, 1, {"22\t24\tGGT\t-", "26\t26\tC\t-"}},
        {"a high-cafie second piece: its own weighing rejects it", 1, 0, 9, {"22\t24\tGGT\t-"}},
        {"five bases between", 5, 0, 1, {"22\t29\tGGTTGCAC\tTGCA"}},
        {"six bases between", 6, 0, 1, {"22\t24\tGGT\t-", "31\t31\tC\t-"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Columns 20-22 the G run (21-23 one group of the reads), 23 T, then the kept bases, the
        // last of them a C, then the deleted C.
        const std::string kept = std::string("ATGCAC").substr(size_t(6 - k.between));
        VariantCase c;
        c.plain = REF.substr(0, 20) + "GGGT" + kept + "C" + REF.substr(size_t(25 + k.between));
        c.variant = c.plain;
        for (int col : {21, 22, 23, 24 + k.between}) c.variant[size_t(col)] = '-';
        c.groups = GROUPS;
        c.groups[22] = c.groups[23] = c.groups[21];
        c.fwd = 4;
        c.rev = 3;
        c.othersFwd = c.othersRev = 4;
        const int second = 24 + k.between;
        c.diffs = {{21, 24, 1, 0}, {second, second + 1, 3, 100}};
        VariantRun v(c);
        // Carriers of the first piece only: their second-piece records go, their texts keep the C.
        for (int i = 0; i < k.secondOnly; i++) v.h->cell(1 + i, second).base = 'C';
        std::vector<Diff> kept2;
        for (Diff& d : v.diffs) {
            if (d.startCol == second) d.cafieScore = k.cafie;
            if (d.startCol != second || d.row > k.secondOnly) kept2.push_back(d);
        }
        v.diffs = kept2;
        const Files f = v.run();
        std::vector<std::string> got;
        for (const std::string& h : heads(f.hc)) {
            const size_t at = h.find('\t') + 1;
            size_t end = at;
            for (int n = 0; n < 4; n++) end = h.find('\t', end) + 1;
            got.push_back(h.substr(at, end - 1 - at));
        }
        EXPECT_EQ(got, k.want) << f.all.substr(0, 3000);
    }
}
