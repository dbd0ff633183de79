/*
 * Runs the matrix's interactive prompt in a forked child whose standard streams are files, then
 * checks the exit status and the text that came back. The graph is built in the parent before the
 * fork, so a child works on its own copy and its changes in memory are lost to later runs. The
 * word "back", printed after the call, tells a return from the console apart from an exit inside
 * it.
 */
#include "chords/ChordMatrix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"

namespace {

const char* const PROMPT = "Continue [c,e,g,s,t,b,r,a,d,?]? ";

std::string pattern(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[i % 4];
    return s;
}

/// Reference 0 "AACGTT" in chord 0, then chords 1..100 of 60 columns; read 1 over chord 5;
/// chord 7's slot emptied.
struct ConsoleGraph {
    ChordGraphSetup g{false};
    ConsoleGraph() {
        g.addReference("AACGTTT");
        for (int i = 0; i < 100; i++) {
            // The chords go in with INTNULL as id and are later looked up by their order of
            // adding, so nothing may be added between the reference and this loop.
            Chord* c = new Chord(INTNULL, 60, stringbuffer(pattern(60).c_str()), {}, false);
            g.matrix->getChordCache()->addChord(c);
            c->recomputeColDepthDiff();
        }
        const int id = g.addRead(60);
        // The read's range is half open: 61 - 1 gives the 60 bases that cover all 60 columns.
        g.matrix->addSeqToChord(g.matrix->getChord(5), 0, 60, id, 1, 61, stringbuffer(pattern(60).c_str()));
        // Removed only after the other chords are in place, so the slot stays within the valid
        // range: "g 7" reports a missing chord, while "e 101" is out of range.
        g.matrix->removeChord(g.matrix->getChord(7));
    }
};

// The status is the child's exit code, or -1 if it did not exit normally; the text holds standard
// output and standard error together.
struct ConsoleRun {
    int status;
    std::string out;
};

/// Runs the console (or, with a chord, a failing chordAssert) in a child over the given input,
/// with the working directory in the temp dir.
ConsoleRun runConsole(ConsoleGraph& cg, const std::string& input, Chord* failing = nullptr) {
    const std::string inPath = cg.g.dir.write("console.in", input);
    const std::string outPath = cg.g.dir.file("console.out");
    // Text still buffered here would be copied into the child and flushed into its output file as
    // well, which would break the exact comparisons.
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Descriptors 1 and 2 share one open file and so one offset, which keeps them from
        // overwriting each other. The directory change makes files named by the "a" command land
        // in the temp directory. Exit code 3 marks a failed setup.
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
            chdir(cg.g.dir.path().c_str()) != 0)
            _exit(3);
        if (failing != nullptr)
            cg.g.matrix->chordAssert(failing, false, "depth");
        else
            cg.g.matrix->ask(stdout);
        printf("back\n");
        // _exit does not flush stdio, so without this the buffered text would be lost. It also
        // skips the exit handlers inherited from the test process.
        fflush(stdout);
        _exit(0);
    }
    int st = 0;
    // The output file is complete only once the child has ended, so the wait must come before the
    // read.
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, readFileBytes(outPath)};
}

TEST(ChordMatrixConsole, HelpAndEmptyLine) {
    ConsoleGraph cg;
    ConsoleRun r = runConsole(cg, "?\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(PROMPT) +
                         "  c # [# #] - print chord alignment [region].\n"
                         "  e # - print chord summary.\n"
                         "  g # - print chord edge graph.\n"
                         "  s # - print seq chord list.\n"
                         "  t # - print seq chord list with diffs.\n"
                         "  b # - print seq bases.\n"
                         "  r # - print seq revcomp bases.\n"
                         "  a   - print all chord alignments to file.\n"
                         "  d   - dump the current stack trace.\n" +
                         PROMPT + "back\n");
}

TEST(ChordMatrixConsole, IgnoredAndOutOfRangeLines) {
    ConsoleGraph cg;
    struct Case {
        const char* line;
        std::string want;  // between the two prompts
    } cases[] = {
        {"c5\n", ""},
        {"c x\n", ""},
        {"c -5\n", ""},
        {"s -1\n", ""},
        {"z 3\n", ""},
        {"c 99999\n", "Chord ID out of range:  99999\n"},
        {"e 101\n", "Chord ID out of range:  101\n"},
        {"g 7\n", "Chord does not exist:  7\n"},
        {"b 2\n", "Seq ID out of range:  2\n"},
        {"s 2\n", "Seq ID out of range:  2\n"},
    };
    for (const Case& k : cases) {
        // The added newline is an empty line, which ends the console; an ignored line therefore
        // leaves just two prompts in a row.
        ConsoleRun r = runConsole(cg, std::string(k.line) + "\n");
        EXPECT_EQ(r.status, 0) << k.line;
        EXPECT_EQ(r.out, PROMPT + k.want + PROMPT + "back\n") << k.line;
    }
}

TEST(ChordMatrixConsole, PrintsChordsAndBases) {
    ConsoleGraph cg;
    ConsoleRun whole = runConsole(cg, "c 5\n\n");
    ConsoleRun part = runConsole(cg, "c 5 10 20\n\n");
    EXPECT_EQ(whole.status, 0);
    EXPECT_GT(whole.out.size(), part.out.size());
    // The region 10 20 is counted from 0 with its end left out, the printed labels from 1. Column
    // 10 of the pattern is G, as 10 % 4 is 2.
    EXPECT_NE(part.out.find("11  GTACGTACGT 20"), std::string::npos) << part.out;
    // Stored in the parent, so the child forked next inherits the bases.
    cg.g.store->velGenomeBases(0, 7, "AACGTTT", false);
    ConsoleRun b = runConsole(cg, "b 0\nr 0\n\n");
    EXPECT_EQ(b.out, std::string(PROMPT) + "Seq 0 [7 bp]:  AACGTTT\n" + PROMPT + "Seq 0 [7 bp]:  AAACGTT\n" + PROMPT + "back\n");
}

TEST(ChordMatrixConsole, AllChordsFileAndNames) {
    ConsoleGraph cg;
    // "a" alone, "a" with a blank, "a" with a name: "chords", "chords.txt", "chordsx1.txt".
    ConsoleRun r = runConsole(cg, "a\na \na x1\na ../up\na sub/x\na /x\n\n");
    EXPECT_EQ(r.status, 0);
    const std::string whole = readFileBytes(cg.g.dir.file("chords"));
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(readFileBytes(cg.g.dir.file("chords.txt")), whole);
    EXPECT_EQ(readFileBytes(cg.g.dir.file("chordsx1.txt")), whole);
    for (const char* bad : {"../up", "sub/x", "/x"})
        EXPECT_NE(r.out.find("Invalid file name:  \"" + std::string(bad) + "\""), std::string::npos) << bad;
    // The blank after "a" gives an empty name, which must be accepted.
    EXPECT_EQ(r.out.find("Invalid file name:  \"\""), std::string::npos);
    EXPECT_TRUE(readFileBytes(cg.g.dir.path() + "/../up.txt").empty());
    EXPECT_TRUE(readFileBytes(cg.g.dir.file("chords/x.txt")).empty());
}

TEST(ChordMatrixConsole, EndOfInputReturnsAndNExits) {
    ConsoleGraph cg;
    ConsoleRun eof = runConsole(cg, "?\n");
    EXPECT_EQ(eof.status, 0);
    EXPECT_NE(eof.out.find("End of input"), std::string::npos);
    ConsoleRun none = runConsole(cg, "");
    EXPECT_EQ(none.status, 0);
    ConsoleRun n = runConsole(cg, "n\n");
    // An exit code lies in 0 to 255, so this cannot be mistaken for the -1 of a child ended by a
    // signal.
    EXPECT_EQ(n.status, 255);
    EXPECT_EQ(n.out.find("back"), std::string::npos);
    // A failed check prints the thread and the chord, opens the console, and goes on at its end.
    ConsoleRun failed = runConsole(cg, "", cg.g.matrix->getChord(6));  // no reads to load
    EXPECT_EQ(failed.status, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(failed.out.rfind("Thread:  ", 0), 0u) << failed.out;
    EXPECT_NE(failed.out.find("chkEdges failed:  depth\n" + std::string(PROMPT)), std::string::npos);
    EXPECT_NE(failed.out.find("End of input"), std::string::npos);
    EXPECT_NE(failed.out.find("back\n"), std::string::npos);
}

}  // namespace
