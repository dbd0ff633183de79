// velGenome run as a user runs it: genome packages under GOLDENPATH, directories, files, clear.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "project/ProjectDirectory.h"

namespace {
// Registers reference files with the velGenome binary and checks its report against the records it
// leaves. GenomeSetup builds a small tree of genome packages, run() starts the program with
// GOLDENPATH pointing at that tree, refs() reloads the project to read the records, and added()
// builds the success text expected for the same names. Successful runs replace the reference list
// and raise the project's set counter, so the counts depend on the earlier runs of a test, while
// failing runs must leave the project file byte for byte as it was.
const std::string kGenome = std::string(VEL_BIN_DIR) + "/velGenome";

std::string usage() {
    // One element and a count of 1 give the parser a command line without arguments; only the
    // usage text it builds is wanted.
    const char* argv[] = {"velGenome"};
    return OptionParser(1, argv).usageText;
}

std::string fasta(const std::string& name) { return ">" + name + "\nACGTACGTAC\n"; }

// A mapping project beside a GOLDENPATH directory with the packages "hg" (chromosomes with
// random and haplotype pieces, refMrna.fa) and "bare" (no refMrna.fa).
struct GenomeSetup {
    ProjectFixture project{ProjectFixture::MAPPING};
    std::string gp;
    GenomeSetup() {
        TempDir& t = project.temp();
        gp = t.file("gp");
        // mkdir makes one level at a time, so each parent must stand before its children in this
        // list.
        for (const char* d : {"gp", "gp/hg", "gp/hg/chromosomes", "gp/hg/bigZips", "gp/hg/chromosomes/sub", "gp/bare",
                              "gp/bare/bigZips", "gp/bare/chromosomes"})
            mkdir(t.file(d).c_str(), 0777);
        // The names are out of order so that a sorted result cannot come from the order of
        // creation.
        for (const char* c : {"chrX", "chr10_random", "chr2", "chr6_hap1", "chr10", "chrM", "chr1"})
            t.write(std::string("gp/hg/chromosomes/") + c + ".fa", fasta(c));
        // This file and the "sub" directory must be passed over when the package is read.
        t.write("gp/hg/chromosomes/README", "not fasta\n");
        t.write("gp/hg/bigZips/refMrna.fa", fasta("NM_1"));
        t.write("gp/hg/bigZips/other.fa", fasta("x"));
        // bare/chromosomes stays empty and its bigZips lacks refMrna.fa, so both ways of reading
        // this package fail.
        t.write("gp/bare/bigZips/other.fa", fasta("x"));
    }
    // Options first, then the project, then the rest.
    ChildResult run(std::vector<std::string> args) const {
        // The project goes in before the first argument that has no leading '-'. An option with a
        // separate value would be split from it here: the value would be taken for the first plain
        // argument.
        auto at = args.begin();
        while (at != args.end() && (*at)[0] == '-') ++at;
        args.insert(at, project.dir());
        return runProgram(kGenome, args, "", {"GOLDENPATH=" + gp});
    }
    // Returns display names in record order and checks on the way that each path is physical and
    // each record is marked as a reference. count and mode are filled only if asked for.
    std::vector<std::string> refs(int* count = nullptr, int* mode = nullptr) const {
        std::unique_ptr<Context> c(project.open());
        c->releaseProjectLock();
        std::vector<std::string> names;
        for (const InputFile* f : c->refFiles) {
            EXPECT_EQ(f->path, realPathOf(f->path));
            EXPECT_TRUE(f->refSeq);
            names.push_back(f->displayName);
        }
        if (count) *count = c->refSetCount;
        if (mode) *mode = c->referenceMode;
        return names;
    }
};

std::string added(const std::vector<std::string>& names) {
    // The noun stays plural for one file too: {"refMrna.fa"} gives "1 reference files successfully
    // added."
    std::string s = std::to_string(names.size()) + " reference files successfully added.\n";
    for (const std::string& n : names) s += "    " + n + "\n";
    return s;
}

TEST(VelGenomeProgram, GenomePackages) {
    GenomeSetup s;
    ChildResult r = s.run({"hg"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // By default the _random and _hap1 pieces are left out. Numbers sort by value, so chr2 comes
    // before chr10, and the lettered chromosomes follow them.
    const std::vector<std::string> chromosomes = {"chr1.fa", "chr2.fa", "chr10.fa", "chrM.fa", "chrX.fa"};
    EXPECT_EQ(r.out, added(chromosomes));
    int count = 0, mode = -1;
    // refs() fills count and mode, so it must run before they are compared.
    EXPECT_EQ(s.refs(&count, &mode), chromosomes);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(mode, Context::REFERENCE_AUTO);

    r = s.run({"-random", "-gref", "hg"});
    // With -random the pieces come in by chromosome number: chr6_hap1 falls between chr2 and
    // chr10, and chr10_random follows chr10. Seven names, not twelve, show that the list was
    // replaced.
    const std::vector<std::string> all = {"chr1.fa", "chr2.fa", "chr6_hap1.fa", "chr10.fa", "chr10_random.fa",
                                          "chrM.fa", "chrX.fa"};
    EXPECT_EQ(r.out, added(all));
    EXPECT_EQ(s.refs(&count, &mode), all);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(mode, Context::REFERENCE_GENOME);

    r = s.run({"-cref", "hg"});
    // -cref takes refMrna.fa alone from bigZips; other.fa beside it is ignored.
    EXPECT_EQ(r.out, added({"refMrna.fa"}));
    EXPECT_EQ(s.refs(&count, &mode), std::vector<std::string>{"refMrna.fa"});
    EXPECT_EQ(mode, Context::REFERENCE_CDNA);

    // Failures leave the project file as it was.
    const std::string before = s.project.readProjectFile();
    r = s.run({"-cref", "bare"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  No FASTA file \"refMrna.fa\" was found in reference directory:  " + s.gp +
                         "/bare/bigZips\n");
    r = s.run({"bare"});
    EXPECT_EQ(r.err, "Error:  No FASTA files were found in reference directory:  " + s.gp + "/bare/chromosomes\n");
    r = s.run({"nosuch"});
    EXPECT_EQ(r.err, "Error:  Reference file/directory does not exist:  nosuch\n");
    // run() would set GOLDENPATH, so the program is started directly; "hg" is then looked up as an
    // ordinary path.
    r = runProgram(kGenome, {s.project.dir(), "hg"});  // no GOLDENPATH
    EXPECT_EQ(r.err, "Error:  Reference file/directory does not exist:  hg\n");
    // One comparison covers all four failing runs above.
    EXPECT_EQ(s.project.readProjectFile(), before);
}

TEST(VelGenomeProgram, DirectoriesFilesAndErrors) {
    GenomeSetup s;
    TempDir& t = s.project.temp();
    mkdir(t.file("three").c_str(), 0777);
    mkdir(t.file("four").c_str(), 0777);
    // Three of four names begin with "chr": not sorted (name order stays).
    for (const char* n : {"chr10", "chr2", "chr1_random", "zz"}) t.write(std::string("three/") + n + ".fa", fasta(n));
    for (const char* n : {"chrX", "chr10", "chr2", "chr1"}) t.write(std::string("four/") + n + ".fa", fasta(n));
    t.write("single.fa", fasta("s"));

    ChildResult r = s.run({t.file("three")});
    // In plain name order '0' comes before '_', so chr10 stands ahead of chr1_random. That piece
    // is kept without -random: the filter applies to packages, not to a directory given by path.
    EXPECT_EQ(r.out, added({"chr10.fa", "chr1_random.fa", "chr2.fa", "zz.fa"}));
    // All four: sorted, with what an earlier argument added.
    r = s.run({t.file("single.fa"), t.file("four")});
    // single.fa was given first but ends up last, behind the names that begin with "chr".
    EXPECT_EQ(r.out, added({"chr1.fa", "chr2.fa", "chr10.fa", "chrX.fa", "single.fa"}));

    int count = 0;
    s.refs(&count);
    const std::string before = s.project.readProjectFile();
    t.write("a.txt", "not fasta\n");
    t.write("b.txt", "nor this\n");
    r = s.run({t.file("a.txt"), t.file("single.fa"), t.file("b.txt")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    // Both bad arguments are reported in one run, and the good file between them is not added.
    EXPECT_EQ(r.err, "Error:  File is not a fasta file, directory or genome name:  " + t.file("a.txt") +
                         "\nError:  File is not a fasta file, directory or genome name:  " + t.file("b.txt") + "\n");
    EXPECT_EQ(s.project.readProjectFile(), before);

    r = runProgram(kGenome, {s.project.dir()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  No reference files specified on the command line.\n" + usage());

    ProjectFixture assembly(ProjectFixture::ASSEMBLY);
    // The kind of project is checked before the arguments, so "nosuch" is not mentioned.
    r = runProgram(kGenome, {assembly.dir(), "nosuch"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  The project is not a mapping project.  VelGenome program not relevant.\n");
}

// A path the state files cannot hold (a tab or a newline) is refused before anything changes,
// given itself or found in a directory.
TEST(VelGenomeProgram, PathsWithATabOrANewlineRefused) {
    GenomeSetup s;
    TempDir& t = s.project.temp();
    t.write("t\tab.fa", fasta("t"));
    mkdir(t.file("dir").c_str(), 0777);
    t.write("dir/n\nl.fa", fasta("n"));
    t.write("ok.fa", fasta("o"));
    const std::string before = s.project.readProjectFile();
    const std::string root = realPathOf(t.file(""));
    const struct {
        // The message shows a tab or newline as a backslash and a letter. Such a name is not on
        // disk, so only the directory part goes through realPathOf.
        std::string arg, shown;
    } cases[] = {{t.file("t\tab.fa"), root + "/t\\tab.fa"}, {t.file("dir"), realPathOf(t.file("dir")) + "/n\\nl.fa"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // ok.fa comes first, so a program that stored files as it went would change the project
        // before meeting the bad path.
        const ChildResult r = s.run({t.file("ok.fa"), c.arg});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  Reference file path holds a tab or a newline, which the project state files "
                         "cannot hold:  " + c.shown + "\n");
        EXPECT_EQ(s.project.readProjectFile(), before);
    }
}

TEST(VelGenomeProgram, ClearBothWays) {
    GenomeSetup s;
    const std::string empty = s.project.readProjectFile();
    ChildResult r = s.run({"-clear"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Warning:  Removal of all reference files in the project was requested,\n"
                     "          but the project already contains no reference files.\n");
    // Clearing an empty list is a warning with status 0, and nothing is written.
    EXPECT_EQ(s.project.readProjectFile(), empty);

    ASSERT_EQ(s.run({"hg"}).status, 0);
    // From inside the project, with arguments that are not examined.
    r = runProgram(kGenome, {"-clear", "nosuch"}, s.project.dir(), {"GOLDENPATH=" + s.gp});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "All reference files were removed from the project.\n");
    int count = 0;
    EXPECT_TRUE(s.refs(&count).empty());
    // Adding hg made the count 1 and this clear made it 2; the first clear, with nothing to
    // remove, did not count.
    EXPECT_EQ(count, 2);
}
}  // namespace
