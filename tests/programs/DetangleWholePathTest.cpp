// The built engine detangling simulated reads of a random 200 kb genome with planted repeats:
// chains of one-to-one linked chords against the genome, the same state files for any thread
// count, a detangling left pending by a stop done by the next plain run, and an edit run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "RepeatProject.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"

namespace {

using namespace repeatproject;

const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";

ChildResult velmor(const std::vector<std::string>& args) { return runProgram(kVelmor, args, "", {}, 600000); }

/// The chains of the saved state against the genome: coverage, identity, no misjoin and no
/// chain through a long repeat. (Reads of at most 400 bases at 15x give a 300-base repeat too
/// few spanning reads for a flow of its own: those copies stay collapsed.)
void checkChains(const RepeatProject& p, double minCoverage = 0.99) {
    std::unique_ptr<AlignProject::Run> run = p.loadState();
    const AlignProject::ChainFigures f = AlignProject::chainCoverage(run->matrix, p.genome, 0.999, 100);
    EXPECT_GE(f.coverage, minCoverage);
    EXPECT_GE(f.identity, 0.999);
    EXPECT_EQ(f.misjoins, 0);
    for (int at : p.longAt) {
        const std::string left = p.genome.substr(size_t(at - 100), 100);
        const std::string right = p.genome.substr(size_t(at + kLongRepeat), 100);
        for (const std::string& c : f.consensi)
            for (const std::string& s : {c, revComp(c)}) {
                const size_t l = s.find(left);
                EXPECT_FALSE(l != std::string::npos && s.find(right, l) != std::string::npos)
                    << "a chain runs through the 2 kb repeat at " << at;
            }
    }
}

TEST(DetangleWholePath, FourThreadsAlignAndDetangle) {
    RepeatProject p(41);
    const ChildResult r = velmor({"-cpu", "4", "-quiet", p.fx.dir()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.finished()) << p.progress();
    EXPECT_NE(p.progress().find("Detangling alignments...\n"), std::string::npos);
    struct stat st;
    EXPECT_NE(stat(p.fx.typeFile(".DetanglePending").c_str(), &st), 0);
    // Four alignment threads: their timing decides which reads merge first, and a rare run on
    // a loaded machine covers a little less (98.4% seen).
    checkChains(p, 0.98);
}

TEST(DetangleWholePath, OneAlignedStateDetangledAlikeAndAfterAStop) {
    RepeatProject p(43);
    ChildResult r = velmor({"-cpu", "1", "-nod", "-quiet", p.fx.dir()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(p.progress().find("Detangling alignments...\n"), std::string::npos);
    const std::map<std::string, std::string> aligned = p.state();

    r = velmor({"-cpu", "1", "-noa", "-rd", "-quiet", p.fx.dir()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(p.finished()) << p.progress();
    const std::map<std::string, std::string> one = p.state();
    EXPECT_NE(one, aligned);
    checkChains(p);

    p.restore(aligned);
    r = velmor({"-cpu", "4", "-noa", "-rd", "-quiet", p.fx.dir()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(one == p.state()) << "cpu 4 detangles the saved state otherwise than cpu 1";

    // A stop during detangling leaves the aligned state and the pending mark: a plain run
    // (alignments unchanged) detangles all the same, and then clears the mark.
    p.restore(aligned);
    FILE* mark = fopen(p.fx.typeFile(".DetanglePending").c_str(), "w");
    ASSERT_NE(mark, nullptr);
    fclose(mark);
    r = velmor({"-noa", "-quiet", p.fx.dir()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(one == p.state());
    struct stat st;
    EXPECT_NE(stat(p.fx.typeFile(".DetanglePending").c_str(), &st), 0);
    // Without the mark, nothing is detangled again.
    r = velmor({"-noa", "-quiet", p.fx.dir()});
    const std::string last = p.progress();
    EXPECT_EQ(last.find("Detangling alignments...\n", last.rfind("computation starting")), std::string::npos);

    // An edit run with a hand-written index (each contig one whole chord): RC, C and B lines.
    int removed = -1, joinedTo = -1, joinedFrom = -1, blown = -1, joinEnd = 0;
    std::string index;
    {
        std::unique_ptr<AlignProject::Run> run = p.loadState();
        ChordMatrix* m = run->matrix;
        auto record = [&](int number, const Chord* c) {
            std::string cols;
            for (int i = 0; i < c->getLength(); i++) cols += c->getColChar(i);
            index += std::to_string(number) + "\t" + std::to_string(cols.size()) + "\t1\n" + cols + "\n" +
                     std::to_string(c->getId()) + "\t0\t" + std::to_string(c->getLength()) + "\n";
        };
        for (int id = 0; id < m->getNumChords(); id++) {
            Chord* c = m->getChord(id);
            if (c == nullptr) continue;
            if (removed < 0 && c->getNumEdges(0) == 1 && c->getNumEdges(1) == 1) {
                removed = id;
                record(1, c);
                continue;
            }
            for (int k = 0; joinedFrom < 0 && k < c->getNumEdges(1); k++) {
                const ChordEnd o = c->getEdge(1, k)->getOtherEnd(ChordEnd(id, 1));
                Chord* d = m->getChord(o.first);
                if (d == nullptr || d == c || o.first == removed || c->getLength() + d->getLength() > 250) continue;
                joinedFrom = id;
                joinedTo = o.first;
                joinEnd = o.second;
                record(2, c);
                record(3, d);
            }
        }
        for (int id = 0; id < m->getNumChords(); id++) {
            Chord* c = m->getChord(id);
            if (c == nullptr || id == removed || id == joinedFrom || id == joinedTo) continue;
            if (c->getNumEdges(0) >= 2 || c->getNumEdges(1) >= 2) {
                blown = id;
                record(4, c);
                break;
            }
        }
    }
    ASSERT_GE(removed, 0);
    ASSERT_GE(blown, 0);
    // The detangled graph may hold no two linked chords short enough to concatenate (250
    // columns together); the C line is then left out.
    FILE* out = fopen(p.fx.typeFile(".EditIndexMetadata").c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs(index.c_str(), out);
    fclose(out);
    // The concatenation first: removing a chord cuts reads, which may take its edge away.
    std::string lines;
    if (joinedFrom >= 0) lines += "C 2 3 3 " + std::string(joinEnd == 0 ? "5" : "3") + "\n";
    lines += "RC 1\n";
    if (blown >= 0) lines += "B 4\n";
    const std::string editPath = p.fx.typeFile("edits.txt");
    out = fopen(editPath.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs(lines.c_str(), out);
    fclose(out);
    r = velmor({"-noa", "-finish", "-edit", editPath, "-quiet", p.fx.dir()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(p.progress().find("Editing alignments...\n"), std::string::npos);
    std::unique_ptr<AlignProject::Run> edited = p.loadState();
    EXPECT_EQ(edited->matrix->getChord(removed), nullptr);
    if (joinedFrom >= 0) {
        EXPECT_EQ(edited->matrix->getChord(joinedTo), nullptr);
    }
    if (blown >= 0) {
        const Chord* b = edited->matrix->getChord(blown);
        EXPECT_TRUE(b == nullptr || (b->getNumEdges(0) <= 1 && b->getNumEdges(1) <= 1));
    }
}

}  // namespace
