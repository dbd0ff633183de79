// velBarcodes run as a user runs it: sample sheets, command-line samples, failures, clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "options/OptionParser.h"
#include "project/Context.h"

namespace {
// Runs the built velBarcodes binary against a temporary multiplex project and checks the exit
// status, both output streams and the exact bytes of the project's sample list. MasterSetup
// prepares the project and a separate working directory; sheet() writes an input, run() starts the
// program in that directory, and list() reads back what it left. Runs within a test share one
// project, so an expected list depends on the runs before it.
const std::string kBarcodes = std::string(VEL_BIN_DIR) + "/velBarcodes";

std::string usage() {
    const char* argv[] = {"velBarcodes"};
    // The expected usage text comes from the option parser linked into the test, so these checks
    // follow a change of wording. argv holds the program name alone, with no closing null, so the
    // count must stay 1.
    return OptionParser(1, argv).usageText;
}

bool exists(const std::string& p) {
    struct stat st;
    // lstat counts a dangling symbolic link as present; a failing call counts as absent.
    return lstat(p.c_str(), &st) == 0;
}

// A multiplex master project and a working directory beside it.
struct MasterSetup {
    ProjectFixture project{ProjectFixture::MAPPING};
    std::string cwd;
    MasterSetup() {
        // Without this flag velBarcodes refuses the project, as the plain project in
        // CommandLineSample shows.
        project.edit([](Context& c) { c.multiplexMode = true; });
        cwd = project.temp().file("work");
        mkdir(cwd.c_str(), 0777);
    }
    std::string sheet(const std::string& name, const std::string& text) { return project.temp().write(name, text); }
    std::string list() const { return readFileBytes(project.typeFile(".multiplexingMetadata")); }
    ChildResult run(const std::vector<std::string>& args) const { return runProgram(kBarcodes, args, cwd); }
};

TEST(VelBarcodesProgram, SheetsAndRuns) {
    MasterSetup m;
    ChildResult r = m.run({"-tsv", m.sheet("a.tsv", "S1\tMID1\tr1,r2\n"), "-datapath", "/data", m.project.dir()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Successfully added 1 sample.\n");
    // -datapath is used up on the run names, r1 becoming /data/r1. Column four is the sheet's own
    // options, a space, then each passed-on option followed by a space; with neither, one space is
    // left.
    EXPECT_EQ(m.list(), "S1\tMID1\t/data/r1,/data/r2\t \n");

    // Two columns take the command-line runs, three ignore them; comments are copied; options
    // are passed on after column 4.
    const std::string b = m.sheet("b.tsv", "# run sheet\nS2\tMID2\n\nS3\tMID3\tr9\t-lib L\nS4\tMID4\t\n");
    r = m.run({"-p", "-tsv", b, m.project.dir(), "a", "b"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Successfully added 3 samples.\n");
    // S4 has a third column, but an empty one counts as missing, so it takes a,b just as S2 does.
    // The blank line of the sheet is not stored.
    EXPECT_EQ(m.list(), "S1\tMID1\t/data/r1,/data/r2\t \n"
                        "# run sheet\n"
                        "S2\tMID2\ta,b\t -p \n"
                        "S3\tMID3\tr9\t-lib L -p \n"
                        "S4\tMID4\ta,b\t -p \n");

    // The same sheet again appends again: only the current sheet is checked for duplicates.
    r = m.run({"-tsv", m.sheet("a.tsv", "S1\tMID1\tr1,r2\n"), m.project.dir()});
    EXPECT_EQ(r.status, 0);
    // The expected line is 16 bytes long. The first S1 line has /data/ in its runs, so find() can
    // only hit the new copy, which must end the list.
    EXPECT_EQ(m.list().find("S1\tMID1\tr1,r2\t \n"), m.list().size() - 16);

    // Comments only.
    r = m.run({"-tsv", m.sheet("c.tsv", "# nothing\n\n"), m.project.dir()});
    EXPECT_EQ(r.out, "Successfully removed all samples.\n");
    EXPECT_EQ(m.list().substr(m.list().size() - 10), "# nothing\n");

    // Clear, as an option and as the sheet's name.
    r = m.run({"-clear", m.project.dir()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Successfully removed all samples.\n");
    EXPECT_FALSE(exists(m.project.typeFile(".multiplexingMetadata")));
    // The list has to exist again, or the second way of clearing would have nothing to remove.
    ASSERT_EQ(m.run({"-tsv", m.sheet("a.tsv", "S1\tMID1\tr1\n"), m.project.dir()}).status, 0);
    r = m.run({"-tsv", "clear", m.project.dir()});
    EXPECT_EQ(r.out, "Successfully removed all samples.\n");
    EXPECT_FALSE(exists(m.project.typeFile(".multiplexingMetadata")));
}

TEST(VelBarcodesProgram, FailingLines) {
    MasterSetup m;
    // SHEET in an expected error stands for the sheet's path. In each case the lines ahead of the
    // failing one stay in the list. In the clash, S1 holds M1-r1 and M2-r1; S3 brings M2-r2, which
    // is free, and then M2-r1, which is not.
    const struct {
        const char* what;
        std::string sheet;
        std::vector<std::string> runs;
        std::string out, err, list;
    } cases[] = {
        {"name twice", "S1\tM1\tr1\nS2\tM2\tr1\nS1\tM3\tr1\n", {}, "",
         "Error: Sample name S1 used more than once in SHEET.\n", "S1\tM1\tr1\t \nS2\tM2\tr1\t \n"},
        {"mid-run clash", "S1\tM1,M2\tr1\nS2\tM3\tr1,r2\nS3\tM2\tr2,r1\n", {}, "Error: S1 and S3 both have mid-run combination M2-r1.\n",
         "VelBarcodes failed.\n", "S1\tM1,M2\tr1\t \nS2\tM3\tr1,r2\t \n"},
        {"no runs", "S1\tM1\tr1\nS2\tM2\n", {}, "",
         "Error:  No runs or read files specified on the command line or in sample file SHEET.\n", "S1\tM1\tr1\t \n"},
        {"path name", "S1\tM1\tr1\n../x\tM2\tr1\n", {"a"}, "", "Error: Invalid sample name \"../x\" in SHEET.\n",
         "S1\tM1\tr1\t \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string sheet = m.sheet("f.tsv", c.sheet);
        std::vector<std::string> args = {"-tsv", sheet, m.project.dir()};
        args.insert(args.end(), c.runs.begin(), c.runs.end());
        const ChildResult r = m.run(args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, c.out);
        std::string err = c.err;
        const size_t at = err.find("SHEET");
        // Only the first SHEET is replaced, and a text without it is compared as it stands.
        if (at != std::string::npos) err.replace(at, 5, sheet);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(m.list(), c.list);
        // Runs append to the list, so leftovers would spoil the next case's exact comparison.
        m.run({"-clear", m.project.dir()});
    }
    ChildResult r = m.run({"-tsv", m.project.temp().file("none.tsv"), m.project.dir()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error: unable to open sample file " + m.project.temp().file("none.tsv") + "\n");
}

TEST(VelBarcodesProgram, CommandLineSample) {
    MasterSetup m;
    const std::string sheet = m.cwd + "/default.tsv";
    ChildResult r = m.run({"-p", "-mcf", "my.cfg", m.project.dir(), "S1", "MID1@run1@x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Successfully added 1 sample.\n");
    // Text from the second '@' on is dropped, leaving run1. The options are expected twice, with
    // two spaces between the copies.
    EXPECT_EQ(m.list(), "S1\tMID1\trun1\t -p -mcf my.cfg  -p -mcf my.cfg \n");
    EXPECT_FALSE(exists(sheet));

    // An existing default.tsv is never overwritten, nor removed.
    m.sheet("work/default.tsv", "mine\n");
    r = m.run({m.project.dir(), "S2", "MID2@run2"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error: couldn't write sample name to multiplexing config file.\n        default.tsv:  File exists\n");
    EXPECT_EQ(readFileBytes(sheet), "mine\n");
    // Left in place, this file would make the later check that no sheet remains fail.
    unlink(sheet.c_str());

    // The sheet is removed on a failing exit too.
    ProjectFixture plain(ProjectFixture::MAPPING);
    // m lends only its working directory here; the project is the plain one.
    r = m.run({plain.dir(), "S2", "MID2@run2"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  velBarcodes can not be run on a non-multiplex project.\n" + usage());
    EXPECT_FALSE(exists(sheet));

    // No sheet and no sample; nothing after the '@'.
    for (const char* sample : {"S2", "MID2@"}) {
        SCOPED_TRACE(sample);
        r = m.run({m.project.dir(), "S2", sample});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  No MID sample tsv file specified.\n" + usage());
    }
}
}  // namespace
