/*
 * Tests the one-shot flow without starting any child program of the suite. Options go through the
 * real OptionParser and are then compared list by list, steps is checked on lists filled in by
 * hand, and cleanUp works on a small project built in a temporary directory. The cleanUp tests
 * look at the files left on disk, both after success and after a move that cannot be made.
 */
#include "oneshot/OneShotCommand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "options/OptionParser.h"

namespace {

using Args = std::vector<std::string>;

// Parses args under the program's name as the one-shot commands do and sorts the options.
OneShotCommand sorted(bool mapping, const Args& args, int* first = nullptr) {
    // Argument zero is part of the count, so the indexes reported through first are one higher
    // than positions in args.
    std::vector<const char*> argv{mapping ? "velRefAlign" : "velDenovo"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    OptionParser opts(int(argv.size()), argv.data());
    // Must come before parse, as it prepares the parser for the program in question.
    opts.doVelRefAlignVelDenovoOptionAdjustment(mapping);
    const int at = opts.parse();
    if (first) *first = at;
    OneShotCommand run(mapping);
    run.sortOptions(opts);
    return run;
}

}  // namespace

TEST(OneShotCommand, SortsEveryOptionToItsCommand) {
    int first = 0;
    // The options are deliberately out of order, with -cpu and -p given twice: -cpu may keep just
    // its first value, while -p has to keep both.
    const OneShotCommand run = sorted(false, {"-o", "proj/", "-nrm", "-cpu", "4", "-mcf", "mids.parse", "-multi",
                                              "-tsv", "sheet.tsv", "-datapath", "/runs", "-mrerun", "s1",
                                              "-p", "a.sff", "-force", "-p", "b.sff", "-cdna", "-cpu", "8",
                                              "-vt", "vec.fna", "r1.sff", "r2.sff"},
                                      &first);
    // Argument zero and the 24 words up to vec.fna come first, so r1.sff is at 25.
    EXPECT_EQ(first, 25);
    EXPECT_EQ(run.projectDir, "proj");
    EXPECT_TRUE(run.keep);
    EXPECT_TRUE(run.multiplex);
    // Each list in the accepted-option order; a repeated option forwarded once, first value.
    EXPECT_EQ(run.initArgs, (Args{"-cdna", "-force", "-multi"}));
    EXPECT_EQ(run.importArgs, (Args{"-mcf", "mids.parse"}));
    EXPECT_EQ(run.barcodesArgs, (Args{"-datapath", "/runs", "-mcf", "mids.parse", "-tsv", "sheet.tsv"}));
    // mrerun is read by the engine, which velBarcodes would refuse.
    EXPECT_EQ(run.launchArgs, (Args{"-cpu", "4", "-mrerun", "s1", "-vt", "vec.fna"}));
    EXPECT_EQ(run.pairedFiles, (Args{"a.sff", "b.sff"}));
    // These options belong to mapping runs.
    EXPECT_TRUE(run.genomeArgs.empty());
}

TEST(OneShotCommand, ProjectDirectoryLosesOneTrailingSlash) {
    const struct {
        const char* given;
        const char* dir;
    } cases[] = {{"out", "out"}, {"out/", "out"}, {"out//", "out/"}, {"/abs/out/", "/abs/out"}};
    // "out//" shows that one slash is removed, not all of them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(sorted(false, {"-o", c.given, "r.sff"}).projectDir, c.dir);
    }
}

TEST(OneShotCommand, MappingSortsGenomeOptionsAndCutsAtRef) {
    int first = 0;
    const OneShotCommand run =
        sorted(true, {"-random", "-cref", "-ml", "50", "-p", "pairs.sff", "-ref", "-cpu", "2", "-read", "x"}, &first);
    // Argument zero and six words stand before it.
    EXPECT_EQ(first, 7);  // "-ref": nothing after it is parsed
    // Accepted-option order again, not the order typed.
    EXPECT_EQ(run.genomeArgs, (Args{"-cref", "-random"}));
    EXPECT_EQ(run.launchArgs, (Args{"-ml", "50"}));
    EXPECT_EQ(run.pairedFiles, (Args{"pairs.sff"}));
    EXPECT_TRUE(run.initArgs.empty());
}

TEST(OneShotCommand, StepsCarryTheListsInOrder) {
    using Step = OneShotCommand::Step;
    // Mirrors Step, with a plain program name, so that the table below can be written as nested
    // lists.
    struct Want {
        Step::Kind kind;
        const char* program;
        Args args;
    };
    const struct {
        const char* what;
        bool mapping, multiplex;
        Args reads, paired, refs;
        std::vector<Want> steps;
    } cases[] = {
        {"assembly, plain and paired", false, false, {"r.sff", "a b;c.sff"}, {"p.sff"}, {},
         {{Step::INIT, "velInit", {"-t", "asm", "-cdna", "D"}},
          {Step::IMPORT, "velImport", {"-mcf", "m", "D", "r.sff", "a b;c.sff"}},
          {Step::PAIRED_IMPORT, "velImport", {"-p", "-mcf", "m", "D", "p.sff"}},
          {Step::LAUNCH, "velLaunch", {"-cpu", "2", "D"}}}},
        {"assembly, paired only", false, false, {}, {"p1.sff", "p2.sff"}, {},
         {{Step::INIT, "velInit", {"-t", "asm", "-cdna", "D"}},
          {Step::PAIRED_IMPORT, "velImport", {"-p", "-mcf", "m", "D", "p1.sff", "p2.sff"}},
          {Step::LAUNCH, "velLaunch", {"-cpu", "2", "D"}}}},
        {"mapping, multiplex", true, true, {"run1"}, {}, {"ref.fna", "refdir"},
         {{Step::INIT, "velInit", {"-t", "map", "-cdna", "D"}},
          {Step::GENOME, "velGenome", {"-gref", "D", "ref.fna", "refdir"}},
          {Step::IMPORT, "velBarcodes", {"-tsv", "s.tsv", "D", "run1"}},
          {Step::LAUNCH, "velLaunch", {"-cpu", "2", "D"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OneShotCommand run(c.mapping);
        // The lists are filled in directly, so this test depends on neither the parser nor
        // sortOptions. Both importers' lists are set in every case, which shows that the one not
        // chosen stays out of the command lines.
        run.projectDir = "D";
        run.multiplex = c.multiplex;
        run.initArgs = {"-cdna"};
        run.genomeArgs = {"-gref"};
        run.importArgs = {"-mcf", "m"};
        run.barcodesArgs = {"-tsv", "s.tsv"};
        run.launchArgs = {"-cpu", "2"};
        run.readFiles = c.reads;
        run.pairedFiles = c.paired;
        run.references = c.refs;
        const std::vector<Step> steps = run.steps();
        // Has to stop the test on a mismatch, because the loop indexes both lists by the same i.
        ASSERT_EQ(steps.size(), c.steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            // The index is printed with a failure to tell which step differs.
            EXPECT_EQ(steps[i].kind, c.steps[i].kind) << i;
            EXPECT_EQ(steps[i].program, c.steps[i].program) << i;
            EXPECT_EQ(steps[i].args, c.steps[i].args) << i;
        }
    }
}

namespace {

// Uses lstat so that a link counts by itself, whether or not its target can be reached.
bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A finished assembly project as the engine leaves it: results, hidden state, a consed tree
// whose sff_dir links to the project's sff directory.
std::string finishedProject(const TempDir& tmp) {
    const std::string dir = tmp.file("D");
    const std::string type = dir + "/assembly";
    // Parents stand before their children because mkdir does not create missing levels.
    for (const std::string& d : {dir, dir + "/sff", type, type + "/consed", type + "/consed/edit_dir"})
        mkdir(d.c_str(), 0777);
    tmp.write("D/JovProject.xml", "");
    // Lies outside the assembly directory and is reachable from it through the link below; it
    // shows whether removal followed that link.
    tmp.write("D/sff/reads.sff", "reads");
    tmp.write("D/assembly/JovAssemblyProject.xml", "<project/>");
    tmp.write("D/assembly/JovAllContigs.fna", ">contig00001\nACGT\n");
    tmp.write("D/assembly/JovVelmorProgress.txt", "done\n");
    // This and the next file begin with '.', so cleanUp should delete them rather than move them
    // up.
    tmp.write("D/assembly/.StatsMetadata", "state");
    tmp.write("D/assembly/.RunLock", "");
    tmp.write("D/assembly/consed/edit_dir/JovContigs.ace.1", "AS 1 1\n");
    // The target is built from dir instead of being relative to the link; a relative one would
    // point elsewhere once consed has moved up a level.
    EXPECT_EQ(symlink((dir + "/sff").c_str(), (type + "/consed/sff_dir").c_str()), 0);
    return dir;
}

}  // namespace

TEST(OneShotCommand, CleanUpLeavesAPlainDirectoryOfResults) {
    TempDir tmp;
    OneShotCommand run(false);
    run.projectDir = finishedProject(tmp);
    // Asserted, since the checks below make sense only after a completed move.
    ASSERT_TRUE(run.cleanUp());
    const std::string d = run.projectDir;
    EXPECT_EQ(readFileBytes(d + "/JovAllContigs.fna"), ">contig00001\nACGT\n");
    EXPECT_EQ(readFileBytes(d + "/JovVelmorProgress.txt"), "done\n");
    EXPECT_EQ(readFileBytes(d + "/consed/edit_dir/JovContigs.ace.1"), "AS 1 1\n");
    // The link moved with its tree and still leads to the reads, which were never followed.
    EXPECT_EQ(readFileBytes(d + "/consed/sff_dir/reads.sff"), "reads");
    // The project files and the hidden state must be gone from the top level too, not just from
    // the old subdirectory. JovAssemblyProject.xml is moved up with the results first and deleted
    // there.
    for (const char* gone : {"/JovProject.xml", "/assembly", "/JovAssemblyProject.xml", "/.StatsMetadata", "/.RunLock"})
        EXPECT_FALSE(exists(d + gone)) << gone;
}

TEST(OneShotCommand, CleanUpThatCannotMoveKeepsTheProject) {
    TempDir tmp;
    OneShotCommand run(false);
    run.projectDir = finishedProject(tmp);
    const std::string d = run.projectDir;
    // Entries move in name order: the two before this one are moved, then put back.
    tmp.write("D/JovVelmorProgress.txt", "older results\n");
    // Run through runInChild to get at the warning text; the effects on the files are visible here
    // all the same.
    const ChildResult r = runInChild([&] { EXPECT_FALSE(run.cleanUp()); });
    EXPECT_NE(r.err.find("Error in velDenovo:  Unable to move " + d + "/assembly/JovVelmorProgress.txt"),
              std::string::npos)
        << r.err;
    // Nothing replaced, nothing removed, every move put back.
    EXPECT_EQ(readFileBytes(d + "/JovVelmorProgress.txt"), "older results\n");
    EXPECT_EQ(readFileBytes(d + "/assembly/JovVelmorProgress.txt"), "done\n");
    // One of the two entries that had been moved: absent above, and back below with its contents.
    EXPECT_FALSE(exists(d + "/JovAllContigs.fna"));
    EXPECT_EQ(readFileBytes(d + "/assembly/JovAllContigs.fna"), ">contig00001\nACGT\n");
    EXPECT_EQ(readFileBytes(d + "/assembly/JovAssemblyProject.xml"), "<project/>");
    // The project's own files go only after every move has succeeded, so all of them must still be
    // here.
    EXPECT_TRUE(exists(d + "/JovProject.xml"));
    EXPECT_TRUE(exists(d + "/assembly/.StatsMetadata"));
    EXPECT_TRUE(exists(d + "/assembly/consed/sff_dir"));
    EXPECT_FALSE(exists(d + "/JovAssemblyProject.xml"));
    // Comes after the blocked entry in name order, so it should not have been moved.
    EXPECT_FALSE(exists(d + "/consed"));
}
