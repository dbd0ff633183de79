/*
 * Checks the dialogue in which a user looks at the read paths across a scaffold gap and edits the
 * graph by typed commands. The fixture builds a scaffold with a gap and sends the dialogue's input
 * and output to temporary files, so a test writes its commands, runs editGap and searches the text
 * that came out. editGaps, which goes through the gaps and then ends the process, is run in a
 * child; its results are read back from the output and the saved matrix file.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "detangle/DetanglePhase.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/FastaReader.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/Logger.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "TempDir.h"

namespace {

using P = HandChordGraph::Piece;

// Flushes, then reads from the start of the file, so the result is the whole output so far and not
// just the part since the last call. Reading to the end leaves the position there, and later
// output is appended.
std::string fileText(FILE* f) {
    fflush(f);
    rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

// The search goes on one character after a match, so overlapping matches count too.
int occurrences(const std::string& s, const std::string& text) {
    int n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) n++;
    return n;
}

/// Contigs x(0) and y(3) chained over a gap of 300; two reads run x -> m1(1) -> y and one
/// x -> m2(2) -> y (20 bases in x and in y), so the gap has two read paths. With `spans`
/// false the reads have only 15 bases in x and do not span the gap. A second scaffold
/// u(4) - gap - v(5) is spanned by two reads u -> v when `secondGap` is set; w(6) also
/// leads into v.
struct GapDialogue {
    // Declared first and so destroyed last: the phase, the stats and the logger refer to the
    // context and store it holds.
    HandChordGraph h;
    std::vector<Chord*> c;
    std::unique_ptr<ContigPhase> p;
    std::unique_ptr<PairwiseStats> stats;
    std::unique_ptr<Logger> logger;
    Scaffold* host = nullptr;
    Scaffold* second = nullptr;
    FILE* in = nullptr;
    FILE* out = nullptr;

    explicit GapDialogue(bool spans = true, bool secondGap = false) {
        Context* ctx = h.g.ctx.get();
        mkdir(ctx->typeDir.c_str(), 0755);
        logger.reset(new Logger(ctx->progressPath, 0, "a"));
        ctx->logger = logger.get();
        ctx->checkpointFlag = true;
        for (int i = 0; i < 7; i++) c.push_back(h.chord(HandChordGraph::randomBases(60, unsigned(i + 1))));
        for (Chord* k : c) h.reads(2, {P{k, 0, 60}});
        // A read must have more than 15 bases on both sides of the gap to span it. A head of 20
        // starts at column 40 of x and counts; a head of 15 starts at column 45 and just fails.
        // The 20 bases in y are enough either way.
        const int head = spans ? 20 : 15;
        h.reads(1, {P{c[0], 60 - head, head}, P{c[2], 0, 60}, P{c[3], 0, 20}});
        h.reads(2, {P{c[0], 60 - head, head}, P{c[1], 0, 60}, P{c[3], 0, 20}});
        // v's 5' end also has reads from c6, so u and v stay contigs of their own.
        h.reads(1, {P{c[6], 40, 20}, P{c[5], 0, 20}});
        if (secondGap) h.reads(2, {P{c[4], 40, 20}, P{c[5], 0, 20}});
        // Has to come after the last read is added, since it writes one record for each read in
        // the store.
        registerReadFile();
        p.reset(new ContigPhase(ctx, h.g.matrix, nullptr));
        stats.reset(new PairwiseStats(h.g.store));
        p->pairwiseStats = stats.get();
        p->asmBuildContigs();
        host = p->chordScaffolds[size_t(id(0))];
        // The host's regions are now x, the gap and y, so the gap has index 1 in the calls below.
        p->concatScaffolds(host, p->chordScaffolds[size_t(id(3))], nullptr, 300);
        if (secondGap) {
            second = p->chordScaffolds[size_t(id(4))];
            p->concatScaffolds(second, p->chordScaffolds[size_t(id(5))], nullptr, 300);
        }
        out = tmpfile();
        p->termOut = out;
    }
    ~GapDialogue() {
        // The context outlives the logger, so its pointer is cleared before the logger goes.
        h.g.ctx->logger = nullptr;
        delete p->scaffoldList;
        delete p->threshold;
        if (in != nullptr) fclose(in);
        fclose(out);
    }
    int id(int i) const { return c[size_t(i)]->getId(); }
    /// The store's state names a read file for every read: one FASTA file of the graph's reads.
    void registerReadFile() {
        SeqCache* store = h.g.store;
        const std::string path = h.g.dir.file("reads.fna");
        std::string text;
        for (int i = 0; i < store->getNumSequences(); i++)
            text += ">read" + std::to_string(i) + "\n" + std::string(size_t(store->scmList[size_t(i)].length), 'A') + "\n";
        h.g.dir.write("reads.fna", text);
        // This local name hides the member in, which holds the dialogue's input.
        InputFile* in = new InputFile(path, InputFile::FASTA_FILE, false);
        h.g.ctx->readFiles.push_back(in);
        SeqFile* file = new SeqFile(in, h.g.ctx.get(), 0, false);
        // Walks through the file just written to find the offset of each record, which the SeqFile
        // needs for finding reads again. The bases are only the letter A; what agrees with the
        // store is the number of reads and their lengths.
        FastaReader walk(in, 0, 0);
        Sequence s;
        while (!walk.isEof()) {
            s.clear();
            file->appendFileOffset(walk.readNextAndTell(&s, nullptr, nullptr, true, true));
            file->appendFileSize(UINTNULL);
        }
        file->fileEndOffset = text.size();
        file->numReads = store->getNumSequences();
        store->sfmList.push_back(file);
    }
    // Replaces the input of an earlier call; the rewind lets the dialogue read from the first
    // character.
    void input(const std::string& text) {
        if (in != nullptr) fclose(in);
        in = tmpfile();
        fputs(text.c_str(), in);
        rewind(in);
        p->termIn = in;
    }
    /// The dialogue for the first scaffold's gap on the given input; its output.
    std::string run(const std::string& text) {
        input(text);
        DetanglePhase d(h.g.ctx.get(), h.g.matrix);
        p->editGap(host, 1, &d);
        return fileText(out);
    }
    // The expected text of a path from x over chord1 to chord2. With ids 0, 1 and 3 it is "0-3' ->
    // 1-5' -> 3-5'": x is left by its 3' end and the others are entered by their 5' ends.
    std::string path(int chord1, int chord2) const {
        char buf[100];
        snprintf(buf, sizeof buf, "%d-3' -> %d-5' -> %d-5'\n", id(0), id(chord1), id(chord2));
        return buf;
    }
};

}  // namespace

TEST(ContigPhaseGapEditTest, ShowsThePathsAndEndsOnNoOrAnEmptyLine) {
    // The first letter decides, in either case, so "no thanks" ends the dialogue just as "n" does.
    for (const char* line : {"n\n", "N\n", "\n", "no thanks\n"}) {
        SCOPED_TRACE(line);
        GapDialogue g;
        const int numChords = g.h.g.matrix->getNumChords();
        const std::string out = g.run(line);
        char head[200];
        snprintf(head, sizeof head, "Paths between contigs %d (%d) and %d (%d):\n", g.host->regions[0].contigNum,
                 g.id(0), g.host->regions[2].contigNum, g.id(3));
        EXPECT_NE(out.find(std::string("\n----------------\n") + head), std::string::npos) << out;
        EXPECT_NE(out.find("  Path 0 (2):   " + g.path(1, 3)), std::string::npos) << out;
        EXPECT_NE(out.find("  Path 1 (1):   " + g.path(2, 3)), std::string::npos) << out;
        EXPECT_EQ(occurrences(out, "Rip? "), 1);
        EXPECT_EQ(g.h.g.matrix->getNumChords(), numChords);
        EXPECT_EQ(checkChordGraph(*g.h.g.matrix), "");
    }
}

TEST(ContigPhaseGapEditTest, InvalidLinesAreReportedAndThePromptRepeats) {
    struct Case {
        const char* line;
        const char* message;
    };
    // Some lines have the right form but a wrong value: with paths 0 and 1 there is no path 2, 4
    // is neither the 3' nor the 5' end, and with seven chords there is no chord 999. Others have
    // an unknown command or the wrong number of fields. The message repeats the line as it was
    // typed.
    const Case cases[] = {
        {"2", "Error:  Invalid path number:  2\n"},
        {"B 0 4", "Error:  Invalid B edit line:  B 0 4\n"},
        {"b", "Error:  Invalid B edit line:  b\n"},
        {"B 999 3", "Error:  Invalid B edit line:  B 999 3\n"},
        {"DX 1 2", "Error:  Unknown edit command line:  DX 1 2\n"},
        {"DE 0 3 1", "Error:  Invalid DE edit line:  DE 0 3 1\n"},
        {"D 0 1 3 2 4", "Error:  Invalid D edit line:  D 0 1 3 2 4\n"},
        {"M 0 1 X", "Error:  Invalid M edit line:  M 0 1 X\n"},
        {"RE 0 3 1 6", "Error:  Invalid RE edit line:  RE 0 3 1 6\n"},
        {"C 0 3", "Error:  Invalid C edit line:  C 0 3\n"},
        {"J 0 3 1 1 5", "Error:  Invalid J edit line:  J 0 3 1 1 5\n"},
        {"R 0 3", "Error:  Unknown edit command line:  R 0 3\n"},
        {"x", "Error:  Unknown edit command line:  x\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        GapDialogue g;
        const int numChords = g.h.g.matrix->getNumChords();
        // The added "n" answers the second prompt, so the dialogue ends by a command and not by
        // running out of input.
        const std::string out = g.run(std::string(k.line) + "\nn\n");
        EXPECT_NE(out.find(std::string("Rip? ") + k.message + "Rip? "), std::string::npos) << out;
        EXPECT_EQ(occurrences(out, "Paths between contigs"), 1);  // shown once: nothing changed
        EXPECT_EQ(g.h.g.matrix->getNumChords(), numChords);
        EXPECT_EQ(checkChordGraph(*g.h.g.matrix), "");
    }
}

TEST(ContigPhaseGapEditTest, BlowoutAtOneEndOrBoth) {
    // x's 3' end has two edges (to m1 and m2).
    for (const char* end : {" 3", ""}) {
        SCOPED_TRACE(*end ? "3' end" : "both ends");
        GapDialogue g;
        const int numChords = g.h.g.matrix->getNumChords();
        const int x = g.id(0);
        // With a 3 the command works on the 3' end alone; without an end it takes both.
        const std::string out = g.run("B " + std::to_string(x) + end + "\nn\n");
        EXPECT_EQ(occurrences(out, "Paths between contigs"), 2) << out;  // shown again after the edit
        EXPECT_EQ(occurrences(out, "Error:  "), 0) << out;
        EXPECT_GT(g.h.g.matrix->getNumChords(), numChords);
        if (*end) {
            // Side 1 is the 3' end. It had edges to m1 and m2 and keeps one of them; the other now
            // belongs to a new chord, which is why the chord count grows.
            EXPECT_EQ(g.c[0]->getNumEdges(1), 1);
        }
        EXPECT_EQ(checkChordGraph(*g.h.g.matrix), "");
    }
}

TEST(ContigPhaseGapEditTest, PathNumberSplitsThePathOut) {
    GapDialogue g;
    const int numChords = g.h.g.matrix->getNumChords();
    // A bare number picks a path from the list, here the one over m1 with two reads. Splitting it
    // out adds chords, and the paths are shown again before the next prompt.
    const std::string out = g.run("0\nn\n");
    EXPECT_GT(g.h.g.matrix->getNumChords(), numChords);
    EXPECT_EQ(occurrences(out, "Paths between contigs"), 2) << out;
    EXPECT_EQ(occurrences(out, "Error:  "), 0) << out;
    EXPECT_EQ(checkChordGraph(*g.h.g.matrix), "");
}

TEST(ContigPhaseGapEditTest, EndOfInputEndsThisGapAndEveryLaterOne) {
    GapDialogue g;
    // The prompt is printed before the read that finds the end of input, hence one prompt.
    std::string out = g.run("");
    EXPECT_EQ(occurrences(out, "Rip? "), 1);
    // A later gap: no read is tried, and the dialogue ends as for an empty line.
    g.input("0\n");
    // The phase remembers that its input ended. If it read again, the "0" would split out a path
    // and change the chord count.
    DetanglePhase d(g.h.g.ctx.get(), g.h.g.matrix);
    const int numChords = g.h.g.matrix->getNumChords();
    g.p->editGap(g.host, 1, &d);
    out = fileText(g.out);
    // The output holds both runs, so one of these two prompts comes from the first.
    EXPECT_EQ(occurrences(out, "Rip? "), 2);
    EXPECT_EQ(g.h.g.matrix->getNumChords(), numChords);
    EXPECT_EQ(fgetc(g.in), '0');  // left unread
}

TEST(ContigPhaseGapEditTest, GapPathsNeedMoreThan15BasesOnBothSides) {
    GapDialogue spanning, short15(false);
    std::vector<std::pair<std::vector<ChordEnd>, int>> paths;
    spanning.p->getGapPaths(spanning.host, 1, paths);
    ASSERT_EQ(paths.size(), 2u);
    // Side 1 stands for leaving x by its 3' end, side 0 for entering the next chords by their 5'
    // ends. The path with more reads comes first.
    EXPECT_EQ(paths[0].first, (std::vector<ChordEnd>{{spanning.id(0), 1}, {spanning.id(1), 0}, {spanning.id(3), 0}}));
    EXPECT_EQ(paths[0].second, 2);
    // The vector still holds the two paths from the call above, so finding it empty also shows
    // that getGapPaths clears its result.
    short15.p->getGapPaths(short15.host, 1, paths);
    EXPECT_TRUE(paths.empty());
}

// The whole dialogue ends the process: run it in a child.
TEST(ContigPhaseGapEditDeathTest, ConsoleThenEndOfInput) {
    GapDialogue g;
    const std::string inPath = g.h.g.dir.file("stdin.txt"), outPath = g.h.g.dir.file("stdout.txt");
    FILE* f = fopen(inPath.c_str(), "w");
    // This line opens the console, which then finds the input at its end.
    fputs("P1\n", f);
    fclose(f);
    // The console reads standard input itself: the dialogue runs on the process's own.
    EXPECT_EXIT(
        {
            if (freopen(inPath.c_str(), "r", stdin) == nullptr || freopen(outPath.c_str(), "w", stdout) == nullptr)
                _exit(3);
            g.p->termIn = stdin;
            g.p->termOut = stdout;
            g.p->editGaps();
        },
        testing::ExitedWithCode(0), "");
    // The child's output is only in the file, so the parent opens it after the child has ended.
    FILE* o = fopen(outPath.c_str(), "r");
    ASSERT_NE(o, nullptr);
    const std::string out = fileText(o);
    fclose(o);
    EXPECT_EQ(occurrences(out, "Continue [c,e,g,s,t,b,r,a,d,?]? "), 1) << out;
    // The console takes the end of input as a wish to go on, so the dialogue returns to the gap
    // instead of stopping there.
    EXPECT_EQ(occurrences(out, "End of input, continuing.\n"), 1) << out;
    EXPECT_EQ(occurrences(out, "Paths between contigs"), 2) << out;  // shown again after the console
    // The first prompt took the console command; the second follows the return from the console
    // and meets the end of input.
    EXPECT_EQ(occurrences(out, "Rip? "), 2) << out;
}

TEST(ContigPhaseGapEditDeathTest, EndOfInputSavesAndEndsWithZero) {
    // Two gaps with spanning reads; the input is empty.
    GapDialogue g(true, true);
    g.input("");
    // The child writes to the same open temporary file as the parent, so its output can be read
    // here afterwards.
    EXPECT_EXIT(g.p->editGaps(), testing::ExitedWithCode(0), "");
    const std::string out = fileText(g.out);
    // The second gap still shows its prompt, but no read is tried for it.
    EXPECT_EQ(occurrences(out, "Rip? "), 2) << out;
    // The child's graph is out of the parent's reach, so the chord count is taken from the matrix
    // file the child saved.
    EXPECT_EQ(ChordMatrix::readNumChords(g.h.g.ctx->cmmPath), g.h.g.matrix->getNumChords());
}

TEST(ContigPhaseGapEditDeathTest, NoSpanningReadsNoPrompt) {
    GapDialogue g(false);
    // If a prompt came up, this "Q" would end the process with 255. The expected 0 shows that the
    // gap was passed over, and the matrix is saved all the same.
    g.input("Q\n");
    EXPECT_EXIT(g.p->editGaps(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(fileText(g.out), "");
    EXPECT_EQ(ChordMatrix::readNumChords(g.h.g.ctx->cmmPath), g.h.g.matrix->getNumChords());
}

TEST(ContigPhaseGapEditDeathTest, QuitSavesTheEditedStateAndEndsWith255) {
    GapDialogue g;
    const std::string blowout = "B " + std::to_string(g.id(0)) + " 3\n";
    // The edit comes before the quit, so the saved matrix must already hold the chords added by
    // it.
    g.input(blowout + "Q\n");
    EXPECT_EXIT(g.p->editGaps(), testing::ExitedWithCode(255), "");
    // The same edit here gives the graph the child saved.
    g.run(blowout + "n\n");
    const int saved = ChordMatrix::readNumChords(g.h.g.ctx->cmmPath);
    EXPECT_EQ(saved, g.h.g.matrix->getNumChords());
}
