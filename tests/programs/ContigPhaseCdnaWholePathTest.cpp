// A cDNA project through the built engine to the contig stop, then isogroups and isotigs from
// the saved state: one gene of six exons read from three transcripts (one skips an exon, one
// ends in another last exon) and one unrelated transcript, each at 30x.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "RepeatProject.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "scaffold/ScaffoldList.h"

namespace {

using repeatproject::revComp;

const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";

/// Edit distance of q against any stretch of s (free ends on s).
int fitDistance(const std::string& q, const std::string& s) {
    std::vector<int> prev(q.size() + 1), cur(q.size() + 1);
    for (size_t i = 0; i <= q.size(); i++) prev[i] = int(i);
    int best = prev[q.size()];
    for (size_t j = 1; j <= s.size(); j++) {
        cur[0] = 0;
        for (size_t i = 1; i <= q.size(); i++) {
            const int sub = prev[i - 1] + (q[i - 1] == s[j - 1] ? 0 : 1);
            cur[i] = std::min({sub, prev[i] + 1, cur[i - 1] + 1});
        }
        best = std::min(best, cur[q.size()]);
        prev.swap(cur);
    }
    return best;
}

struct CdnaProject : AlignProject {
    std::vector<std::string> exons;
    std::vector<std::vector<int>> transcripts;  ///< exon indexes; the last one is unrelated
    std::vector<std::string> sequences;

    explicit CdnaProject(uint64_t seed) : AlignProject(false, seed, 1000, 10, readOptions(240)) {
        std::mt19937 rng{static_cast<unsigned>(seed)};
        for (int len : {400, 350, 300, 450, 400, 350, 1500}) exons.push_back(sim.randomSequence(size_t(len)));
        transcripts = {{0, 1, 2, 3, 4}, {0, 1, 3, 4}, {0, 1, 2, 3, 5}, {6}};
        std::string genome;
        std::vector<std::pair<std::string, std::string>> inserts;
        std::uniform_int_distribution<int> len(150, 400);
        for (const std::vector<int>& t : transcripts) {
            std::string seq;
            for (int e : t) seq += exons[size_t(e)];
            sequences.push_back(seq);
            genome += seq;
            const int L = int(seq.size());
            long long bases = 0;
            for (int i = 0; bases < 30LL * L; i++) {
                const int n = std::min(len(rng), L);
                const int at = std::uniform_int_distribution<int>(0, L - n)(rng);
                std::string in = seq.substr(size_t(at), size_t(n));
                if (rng() & 1) in = revComp(in);
                inserts.emplace_back("t" + std::to_string(sequences.size()) + "r" + std::to_string(i), in);
                bases += n;
            }
        }
        setGenomeAndReads(genome, inserts);
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"}) {
            FILE* out = fopen(fx.typeFile(f).c_str(), "w");
            if (out != nullptr) fclose(out);
        }
        fx.edit([&](Context& c) {
            const std::string link = c.sffDir + "/reads.sff";
            EXPECT_EQ(symlink(sffPath.c_str(), link.c_str()), 0);
            c.readFiles.push_back(new InputFile(link, sffPath, "", "", false));
            c.cDNAMode = true;
        });
    }
};

void checkIsotigs(const CdnaProject& p, bool split) {
    std::unique_ptr<AlignProject::Run> run = p.loadState();
    ASSERT_TRUE(run->ctx->cDNAMode);
    run->ctx->isotigDepthSplit = split;
    ChordMatrix* m = run->matrix;
    ContigPhase phase(run->ctx.get(), m, nullptr);
    phase.asmBuildContigs();
    phase.buildAsmCdnaScaffolds();
    std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
    std::unique_ptr<Threshold> threshold(phase.threshold);

    // Isotig sequences from the contigs' consensus, by isogroup.
    std::vector<std::pair<int, std::string>> isotigs;
    int numGroups = 0;
    for (Scaffold* s : list->scaffolds) {
        ASSERT_NE(s, nullptr);
        numGroups = std::max(numGroups, s->isogroupNum);
        if (s->isotigNum == INTNULL) continue;
        std::string seq;
        for (const ChordRegion& reg : s->regions) {
            stringbuffer text;
            m->getChordDetangleConsensus(m->getChord(reg.chordId), text, false, false);
            std::string c(text.c_str());
            seq += reg.flipFlag ? revComp(c) : c;
        }
        isotigs.emplace_back(s->isogroupNum, seq);
    }
    EXPECT_EQ(numGroups, 2);
    EXPECT_EQ(phase.numIsogroups, 2);

    // Each transcript lies in one isotig over its whole length.
    std::vector<int> groupOf;
    for (const std::string& t : p.sequences) {
        int best = int(t.size()), bestGroup = 0;
        for (const auto& iso : isotigs) {
            if (iso.second.size() + 50 < t.size() * 98 / 100) continue;
            for (const std::string& s : {iso.second, revComp(iso.second)}) {
                const int d = fitDistance(t, s);
                if (d < best) {
                    best = d;
                    bestGroup = iso.first;
                }
            }
        }
        EXPECT_LE(best * 100, int(t.size()) * 2) << "transcript of " << t.size() << " bases";
        groupOf.push_back(bestGroup);
    }
    EXPECT_EQ(groupOf[0], groupOf[1]);
    EXPECT_EQ(groupOf[0], groupOf[2]);
    EXPECT_NE(groupOf[0], groupOf[3]);

    // No isotig joins two exons that no transcript joins.
    std::vector<std::pair<int, int>> joined;
    for (size_t t = 0; t + 1 < p.transcripts.size(); t++)
        for (size_t i = 0; i + 1 < p.transcripts[t].size(); i++)
            joined.emplace_back(p.transcripts[t][i], p.transcripts[t][i + 1]);
    for (int a = 0; a < 6; a++)
        for (int b = 0; b < 6; b++) {
            if (a == b || std::find(joined.begin(), joined.end(), std::make_pair(a, b)) != joined.end()) continue;
            const std::string& ea = p.exons[size_t(a)];
            const std::string junction = ea.substr(ea.size() - 25) + p.exons[size_t(b)].substr(0, 25);
            for (const auto& iso : isotigs) {
                EXPECT_EQ(iso.second.find(junction), std::string::npos) << a << " -> " << b;
                EXPECT_EQ(iso.second.find(revComp(junction)), std::string::npos) << a << " -> " << b;
            }
        }
}

}  // namespace

TEST(ContigPhaseCdnaWholePath, IsotigsFollowTheTranscripts) {
    CdnaProject p(47);
    // One thread: with several the de novo contigs depend on timing, and now and then a junction
    // of two exons comes out as a contig of one base, which no isotig may enter, so that the
    // transcript over that junction has no isotig. The threaded run is the cDNA output test's.
    const ChildResult r = runProgram(kVelmor, {"-cpu", "1", "-quiet", p.fx.dir()}, "", {}, 600000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string progress = readFileBytes(p.fx.typeFile("JovVelmorProgress.txt"));
    ASSERT_NE(progress.find(repeatproject::kFinished), std::string::npos) << progress << r.err;
    // Without and with depth splitting (reads spread evenly: no cut changes the isotigs).
    for (bool split : {false, true}) {
        SCOPED_TRACE(split ? "depth splitting" : "no depth splitting");
        checkIsotigs(p, split);
    }
}
