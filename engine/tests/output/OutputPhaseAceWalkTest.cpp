// The ACE writers on real runs: simulated flowgram reads mapped to a random reference (or
// assembled), the contig phase's scaffolds, then the section walk or the whole output phase.
// The files are read back whole: counts, texts and every read; and they are the same for any
// number of workers.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "SectionWalk.h"
#include "TempDir.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "detangle/DetanglePhase.h"
#include "output/OutputPhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

const char kSamtools[] = "/usr/bin/samtools";

/// A mapping (or de novo) run through the contig phase, ready for the output phase.
struct MappedRun {
    AlignProject project;
    std::unique_ptr<AlignProject::Run> run;
    std::unique_ptr<PairwiseStats> stats;
    std::unique_ptr<ScaffoldList> list;
    std::unique_ptr<Threshold> threshold;

    MappedRun(uint64_t seed, int genomeLength, int numReads, bool mapping = true)
        : project(mapping, seed, genomeLength, numReads, AlignProject::readOptions(250)) {
        run = project.open(2);
        stats.reset(new PairwiseStats(run->store));
        stats->resetReadFileList();
        const std::string metrics = project.fx.temp().file("metrics");
        run->ctx->metricsFile = fopen(metrics.c_str(), "w");
        {
            AlignPhase phase(run->ctx.get(), run->matrix, stats.get(), false);
            EXPECT_TRUE(phase.alignReads(false, false));
        }
        if (!mapping) {
            DetanglePhase phase(run->ctx.get(), run->matrix);
            phase.detangleGraph(true);
        }
        ContigPhase contigs(run->ctx.get(), run->matrix, stats.get());
        if (mapping) {
            contigs.buildQuickMapScaffolds();
        } else {
            contigs.asmBuildContigs();
            contigs.doFinalFlip();
            contigs.markContigs();
        }
        contigs.newComputeSignals();
        list.reset(contigs.scaffoldList);
        threshold.reset(contigs.threshold);
        fclose(run->ctx->metricsFile);
        run->ctx->metricsFile = nullptr;
    }
};

std::string revcomp(const std::string& s) {
    std::string out(s.rbegin(), s.rend());
    for (char& c : out) {
        switch (c) {
            case 'A': c = 'T'; break;
            case 'C': c = 'G'; break;
            case 'G': c = 'C'; break;
            case 'T': c = 'A'; break;
            default: break;
        }
    }
    return out;
}

/// The text lines from `at` up to the next empty line, joined; `at` moves past the empty
/// lines that follow (a text of a multiple of 50 characters is followed by two).
std::string block(const std::vector<std::string>& lines, size_t& at) {
    std::string s;
    for (; at < lines.size() && !lines[at].empty(); at++) s += lines[at];
    while (at < lines.size() && lines[at].empty()) at++;
    return s;
}

/// What an ACE file holds, read back by checkAce.
struct AceFigures {
    int asContigs = 0, asReads = 0;  ///< the AS line
    int contigs = 0, rds = 0;        ///< CO and RD records
    int readRecords = 0, reversed = 0;
};

/// Reads an ACE file whole, checking each record's texts against its counts and every read
/// record's bases against the read (its clip range, or with wholeReads its raw bases, in the
/// strand of its AF line).
AceFigures checkAce(const std::string& text, SeqCache* store, bool mapping, bool wholeReads) {
    AceFigures f;
    std::map<std::string, int> ids;  // accession -> read id
    for (int id = store->getNumRefSeq(); id < store->getNumSequences(); id++) ids[store->getAccno(id)] = id;
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    if (lines.empty() || sscanf(lines[0].c_str(), "AS %d %d", &f.asContigs, &f.asReads) != 2) {
        ADD_FAILURE() << "no AS line";
        return f;
    }
    std::map<std::string, char> strand;  // AF name -> 'U' or 'C'
    int segs = 0, bsLines = 0, bsEnd = 0, contigLen = 0;
    auto closeContig = [&] {
        if (f.contigs == 0) return;
        EXPECT_EQ(bsLines, segs);
        if (!mapping) {
            EXPECT_EQ(bsEnd, contigLen);  // the segments cover the contig
        }
    };
    for (size_t at = 1; at < lines.size(); at++) {
        const std::string& l = lines[at];
        if (l.compare(0, 3, "CO ") == 0) {
            closeContig();
            f.contigs++;
            char name[256];
            int rows = 0;
            if (sscanf(l.c_str(), "CO %255s %d %d %d U", name, &contigLen, &rows, &segs) != 4) {
                ADD_FAILURE() << l;
                return f;
            }
            if (mapping) {
                EXPECT_EQ(segs, 1);
            }
            bsLines = bsEnd = 0;
            at++;
            const std::string cons = block(lines, at);
            EXPECT_EQ(int(cons.size()), contigLen);
            EXPECT_EQ(lines[at], "BQ");
            at++;
            std::istringstream q(block(lines, at));
            int n = 0;
            for (int v; q >> v; n++) {
                if (mapping) {
                    EXPECT_EQ(v, 30);
                }
            }
            int unpadded = 0;
            for (char c : cons) unpadded += c != '*';
            EXPECT_EQ(n, unpadded);
            at--;  // the next record's line
            continue;
        }
        if (l.compare(0, 3, "BS ") == 0) {
            int b = 0, e = 0;
            EXPECT_EQ(sscanf(l.c_str(), "BS %d %d", &b, &e), 2) << l;
            EXPECT_EQ(b, bsEnd + 1) << l;
            EXPECT_LE(b, e) << l;
            bsEnd = e;
            bsLines++;
            continue;
        }
        if (l.compare(0, 3, "AF ") == 0) {
            char name[256], dir = 0;
            int pos = 0;
            EXPECT_EQ(sscanf(l.c_str(), "AF %255s %c %d", name, &dir, &pos), 3) << l;
            strand[name] = dir;
            continue;
        }
        if (l.compare(0, 3, "RD ") != 0) continue;
        f.rds++;
        char name[256];
        int len = 0;
        if (sscanf(l.c_str(), "RD %255s %d 0 0", name, &len) != 2) {
            ADD_FAILURE() << l;
            return f;
        }
        at++;
        const std::string bases = block(lines, at);
        EXPECT_EQ(int(bases.size()), len) << name;
        int q1 = 0, q2 = 0, a1 = 0, a2 = 0;
        EXPECT_EQ(sscanf(lines[at].c_str(), "QA %d %d %d %d", &q1, &q2, &a1, &a2), 4) << lines[at];
        EXPECT_TRUE(q1 >= 1 && q1 <= q2 + 1 && q2 <= len && q1 == a1 && q2 == a2) << lines[at];
        // The accession: the longest prefix that names a read, followed by the name's suffixes.
        const std::string n = name;
        int id = INTNULL;
        for (size_t k = n.size(); k > 0 && id == INTNULL; k--) {
            if (k < n.size() && n[k] != '.' && n.compare(k, 3, "SID") != 0) continue;
            auto it = ids.find(n.substr(0, k));
            if (it != ids.end()) id = it->second;
        }
        if (id == INTNULL) continue;  // a reference row or a contig's pseudo-read
        f.readRecords++;
        std::string unpadded;
        for (char c : bases)
            if (c != '*') unpadded += c;
        const Sequence* s = store->getSequence(id, true, false, false, false);
        if (s == nullptr) {
            ADD_FAILURE() << name;
            continue;
        }
        stringbuffer raw;
        s->bases.getSequence(raw, 0, s->bases.seqlen);
        const std::string shown = wholeReads ? std::string(raw.c_str())
                                             : std::string(raw.c_str()).substr(size_t(s->clipOffset), size_t(s->length));
        const bool comp = strand[name] == 'C';
        f.reversed += comp;
        EXPECT_EQ(unpadded, comp ? revcomp(shown) : shown) << name;
    }
    closeContig();
    EXPECT_EQ(f.contigs, f.asContigs);
    EXPECT_EQ(f.rds, f.asReads);
    return f;
}

/// Every regular file of a directory (not below it), by name.
std::map<std::string, std::string> filesOf(const std::string& dir) {
    std::map<std::string, std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out[e->d_name] = readFileBytes(path);
    }
    closedir(d);
    return out;
}

}  // namespace

TEST(OutputPhaseAceWalk, MappingFileHoldsEveryReadWhole) {
    MappedRun m(31, 20000, 700);
    Context* ctx = m.run->ctx.get();
    ctx->aceMode = Context::ACE_FILE_MODE;
    ctx->bamFlag = access(kSamtools, X_OK) == 0;
    OutputPhase phase(ctx, m.run->matrix, m.list.get(), m.threshold.get(), m.stats.get());
    phase.initRefOffsets();
    phase.openACEFiles();
    phase.openBamFile();
    SectionWalk::run(phase, true, [&](ScaffoldIterJob& j) {
        if (j.alignEndCol == 0) return;
        phase.addChordRegionsToACE(j.scaffoldId, j.extTargetRegion, j.sectionInContig, j.contigEnds,
                                   j.sectionContigNum, j.alignment, j.alignStartCol, j.alignEndCol, j.jobNum);
    });
    phase.addChordRegionsToACE(m.list->numScaffolds, nullptr, false, false, INTNULL, nullptr, 0, 0, 0);
    phase.closeACEFiles();
    phase.closeBamFile();
    phase.commitResultFiles();

    const AceFigures f = checkAce(readFileBytes(ctx->typeDir + "/JovContigs.ace"), m.run->store, true, true);
    EXPECT_GT(f.readRecords, 600);
    EXPECT_GT(f.reversed, 100);
    if (!ctx->bamFlag) return;
    // Every read record was completed once: one BAM record each.
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", ctx->bamPath}).status, 0);
    const ChildResult view = runProgram(kSamtools, {"view", "-c", ctx->bamPath});
    EXPECT_EQ(atoi(view.out.c_str()), f.readRecords) << view.err;
}

// The whole phase, one file and one file per contig, with 1 and 4 workers: the same bytes.
TEST(OutputPhaseAceWalk, WholePhaseFilesIdenticalForAnyWorkerCount) {
    for (bool mapping : {true, false}) {
        SCOPED_TRACE(mapping ? "mapping" : "de novo");
        MappedRun m(41, 20000, 900, mapping);
        Context* ctx = m.run->ctx.get();
        const std::string dir = ctx->typeDir;
        std::map<std::string, std::string> first;
        for (int mode : {Context::ACE_FILE_MODE, Context::ACE_DIR_MODE}) {
            for (int cpu : {1, 4}) {
                SCOPED_TRACE("ace mode " + std::to_string(mode) + ", cpu " + std::to_string(cpu));
                ctx->aceMode = mode;
                ctx->numCPU = cpu;
                {
                    OutputPhase phase(ctx, m.run->matrix, m.list.get(), m.threshold.get(), nullptr);
                    phase.generateContigsAndDiffs();
                    phase.commitResultFiles();
                }
                std::map<std::string, std::string> now;
                if (mode == Context::ACE_FILE_MODE) {
                    now["JovContigs.ace"] = readFileBytes(dir + "/JovContigs.ace");
                    const AceFigures f = checkAce(now["JovContigs.ace"], m.run->store, mapping, mapping);
                    EXPECT_GT(f.readRecords, 500);
                    EXPECT_GT(f.contigs, 0);
                } else {
                    now = filesOf(dir + "/ace");
                    EXPECT_FALSE(now.empty());
                    for (const auto& e : now) {
                        SCOPED_TRACE(e.first);
                        const AceFigures f = checkAce(e.second, m.run->store, mapping, mapping);
                        EXPECT_EQ(f.asContigs, 1);
                    }
                }
                if (cpu == 1) {
                    first = now;
                    continue;
                }
                ASSERT_EQ(now.size(), first.size());
                for (const auto& e : first) EXPECT_TRUE(now[e.first] == e.second) << e.first;
            }
        }
    }
}
