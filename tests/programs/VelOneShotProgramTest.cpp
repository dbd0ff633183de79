// velDenovo and velRefAlign run as a user runs them: the child commands they start, the
// projects those leave, and the failures on the way.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RunSetup.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "project/ProjectDirectory.h"

using namespace runsetup;

namespace {

const std::string kDenovo = kBin + "/velDenovo";
const std::string kRefAlign = kBin + "/velRefAlign";

// Gives null when the directory is not a project, which tests use in both directions. The lock is
// dropped at once so that a program started later can take it while the returned context is still
// alive.
std::unique_ptr<Context> openProject(const std::string& dir) {
    std::unique_ptr<Context> ctx(checkProjectDirectory(dir.c_str()));
    if (ctx) ctx->releaseProjectLock();
    return ctx;
}

// Names come in the order readdir gives them, unsorted. A directory that cannot be opened gives an
// empty list, the same as an empty one.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Both output streams are attached to a failure, since the child commands' messages may be in
// either.
void expectEngineRan(const ChildResult& r) { EXPECT_EQ(r.status, 0) << r.out << r.err; }

const std::string kImportFailed = "Error in velDenovo:  Unable to launch velImport, or error running velImport.\n";

}  // namespace

// The SFF file is given through -p and nowhere else, so the run must accept a command line without
// plain read files and still mark the file as paired.
TEST(VelOneShotProgram, PairedFilesOnlyThroughP) {
    ReadData data;
    const std::string dir = data.file("D");
    // -nrm keeps the project after the run; without it the directory would hold plain results and
    // could not be opened below.
    const ChildResult r = runProgram(kDenovo, {"-nrm", "-cpu", "1", "-o", dir, "-p", data.sffPath}, "", {}, 120000);
    expectEngineRan(r);
    const auto ctx = openProject(dir);
    // ASSERT rather than EXPECT, because the next lines dereference ctx.
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->readFiles.size(), 1u);
    EXPECT_TRUE(ctx->readFiles[0]->isPairedEnd());
}

TEST(VelOneShotProgram, BlanksAndShellCharactersReachTheImport) {
    ReadData data;
    // Passed unquoted through a shell, this name would split at the blank and start a second
    // command at the semicolon.
    const std::string odd = data.file("a b;c.sff");
    ASSERT_EQ(rename(data.sffPath.c_str(), odd.c_str()), 0);
    const std::string dir = data.file("D");
    const ChildResult r = runProgram(kDenovo, {"-nrm", "-cpu", "1", "-o", dir, odd}, "", {}, 120000);
    expectEngineRan(r);
    const auto ctx = openProject(dir);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(ctx->readFiles.size(), 1u);
    // The stored path must be the complete name, blank and semicolon included.
    EXPECT_EQ(ctx->readFiles[0]->path, realPathOf(odd));
    EXPECT_FALSE(ctx->readFiles[0]->isPairedEnd());
}

// Uses a read file that does not exist, so each run stops at the import, after the project was
// created. That makes the naming of the directory testable without an assembly.
TEST(VelOneShotProgram, ProjectNamesAndAFailingImport) {
    TempDir cwd("oneshotcwd");
    const std::string usage = usageOf("velDenovo");
    // A failing import ends the command and leaves the project as it is.
    const struct {
        const char* o;         // value of -o; null: generated
        // Differs from the -o value by the trailing slashes: both \"D2/\" and \"D3//\" must lead
        // to a directory without them.
        const char* dir;       // the project directory it names
    } cases[] = {{"D1", "D1"}, {"D2/", "D2"}, {"D3//", "D3"}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.o ? c.o : "generated");
        std::vector<std::string> args;
        if (c.o) args = {"-o", c.o};
        args.push_back("missing.sff");
        // Run inside cwd, so the relative and the generated directory names all end up there.
        const ChildResult r = runProgram(kDenovo, args, cwd.path());
        EXPECT_EQ(r.status, 255);
        // Compares the end of the error text. The size must be strictly greater, so something has
        // to precede the command's own message; the check also keeps the subtraction from going
        // below zero.
        EXPECT_TRUE(r.err.size() > kImportFailed.size() + usage.size() &&
                    r.err.compare(r.err.size() - usage.size() - kImportFailed.size(), std::string::npos,
                                  kImportFailed + usage) == 0)
            << r.err;
        std::string dir = c.dir ? c.dir : "";
        if (!c.dir) {
            std::vector<std::string> names = entries(cwd.path());
            // The generated name is found by its form: P, four digits, five groups of two digits
            // and the program name. D1, D2 and D3 do not fit it, so exactly one entry may remain.
            std::vector<std::string> generated;
            for (const std::string& n : names)
                if (std::regex_match(n, std::regex("P_\\d{4}(_\\d\\d){5}_velDenovo"))) generated.push_back(n);
            ASSERT_EQ(generated.size(), 1u);
            dir = generated[0];
        }
        // The project must still open after the failed import.
        EXPECT_TRUE(openProject(cwd.file(dir))) << dir;
        EXPECT_TRUE(exists(cwd.file(dir) + "/JovProject.xml"));
    }
}

// Covers how reference arguments are told apart: file, directory, genome name, or none of these.
// Cases that should get as far as a project name a missing read file, so that the references can
// be counted without a computation.
TEST(VelOneShotProgram, ReferenceArguments) {
    ReadData data;
    TempDir golden("golden");
    mkdir(golden.file("g1").c_str(), 0777);
    mkdir(golden.file("g1/bigZips").c_str(), 0777);
    // The genome g1 has this transcript file and no chromosome files. It is therefore accepted
    // with -cref and reported as not existing without it.
    golden.write("g1/bigZips/refMrna.fa", ">nm1\nACGTACGTAC\n");
    const std::string refDir = data.file("refs");
    mkdir(refDir.c_str(), 0777);
    // The directory holds one FASTA file; together with the reference file given beside it that
    // makes the 2 references of \"file and directory\".
    data.dir.write("refs/second.fna", ">chr2\nACGTTGCAACGT\n");
    const std::string text = data.dir.write("notes.txt", "not a sequence\n");
    const std::string usage = usageOf("velRefAlign");
    const std::string env = "GOLDENPATH=" + golden.path();

    const struct {
        const char* what;
        std::vector<std::string> args;
        // Also selects the checks in the loop: -1 looks for the absence of the directory, other
        // values open the project and count.
        int refs;         // references in the project (-1: no project)
        std::string err;  // the end of standard error
    } cases[] = {
        {"-ref without -read", {"-ref", data.refPath, data.sffPath}, -1,
         "Error:  The -ref option was used, but no -read option was given.\n" + usage},
        {"text file only", {"-o", "T", text, data.sffPath}, -1,
         "Error:  Reference argument is not a FASTA file, directory or known GoldenPath genome: " + text +
             "\nError:  No reference files/directories/genomes specified.\n" + usage},
        {"genome without chromosomes", {"-o", "G", "g1", data.sffPath}, -1,
         "Error:  Reference file/directory does not exist:  g1\n"},
        {"missing file", {"-o", "M", "nothere.fna", data.sffPath}, -1,
         "Error:  Reference file/directory does not exist:  nothere.fna\n"},
        // A failing import ends these after velGenome ran.
        {"file and directory", {"-o", "F", "-ref", data.refPath, refDir, "-read", "missing.sff"}, 2,
         "Error in velRefAlign:  Unable to launch velImport, or error running velImport.\n"},
        {"transcript genome", {"-cref", "-o", "C", "g1", "missing.sff"}, 1,
         "Error in velRefAlign:  Unable to launch velImport, or error running velImport.\n"},
        {"no read files", {"-o", "N", data.refPath}, -1, "Error in velRefAlign:  No read data files are specified.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Started in the data directory, so the short -o names can be found again with data.file,
        // and with the variable that leads to the genome g1.
        const ChildResult r = runProgram(kRefAlign, c.args, data.dir.path(), {env});
        EXPECT_EQ(r.status, 255);
        // The end alone is compared, since child commands may have written before it. Here the
        // message may also be the whole text, hence >= for the size.
        EXPECT_TRUE(r.err.size() >= c.err.size() && r.err.compare(r.err.size() - c.err.size(), c.err.size(), c.err) == 0)
            << r.err;
        for (const std::string& a : c.args) {
            // The -o names are the one-letter arguments in this table, so the length picks them
            // out. A new case needs a one-letter name too, or its directory goes unchecked; the
            // first case has no -o and checks nothing here.
            if (a.size() != 1 || c.refs >= 0) continue;
            EXPECT_FALSE(exists(data.file(a))) << "no project expected";
        }
        if (c.refs >= 0) {
            // The project name follows -o: index 2 when -cref comes first, as in \"transcript
            // genome\", otherwise index 1.
            const auto ctx = openProject(data.file(c.args[c.args[0] == "-cref" ? 2 : 1]));
            ASSERT_TRUE(ctx);
            EXPECT_TRUE(ctx->isMapping());
            // Cast to int because refs is signed, with -1 as its special value.
            EXPECT_EQ(int(ctx->refFiles.size()), c.refs);
        }
    }
}

namespace {

// True when the run went to the end; false when the engine stopped at a part this build lacks
// (the multiplex master): the one-shot command then ends 255 and keeps the project.
bool hiddenEntry(const std::string& dir) {
    // True as soon as one name begins with a dot. entries has already left out \".\" and \"..\",
    // which would otherwise make this true for every directory.
    for (const std::string& n : entries(dir))
        if (n[0] == '.') return true;
    return false;
}

}  // namespace

// Runs both programs without -nrm, so a successful run ends with the clean-up that moves the
// results up and removes the project around them.
TEST(VelOneShotProgram, WholeRunsLeaveAPlainDirectoryOfResults) {
    ReadData data;
    const struct {
        const char* what;
        // A reference to one of the path constants above, which outlive the table.
        const std::string& program;
        std::vector<std::string> args;
        const char* type;
    } cases[] = {
        {"mapping", kRefAlign, {"-cpu", "1", "-o", data.file("M"), data.refPath, data.sffPath}, "mapping"},
        {"assembly", kDenovo, {"-cpu", "1", "-o", data.file("A"), data.sffPath}, "assembly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Relies on both argument lists starting with -cpu, 1, -o, so that the directory is at
        // index 3.
        const std::string dir = c.args[3];
        const ChildResult r = runProgram(c.program, c.args, "", {}, 300000);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        // A plain directory of results: no project files, no type directory, nothing hidden.
        EXPECT_FALSE(exists(dir + "/JovProject.xml"));
        EXPECT_FALSE(exists(dir + "/" + c.type));
        EXPECT_FALSE(exists(dir + "/JovMappingProject.xml") || exists(dir + "/JovAssemblyProject.xml"));
        EXPECT_FALSE(hiddenEntry(dir));
        // The results now lie directly in the directory, not under mapping or assembly as in a
        // kept project.
        EXPECT_TRUE(exists(dir + "/JovAllContigs.fna"));
        EXPECT_TRUE(exists(dir + "/JovVelmorProgress.txt"));
        EXPECT_TRUE(exists(dir + "/sff"));
        // With its project files gone, the directory must no longer be taken for a project.
        EXPECT_FALSE(openProject(dir));
    }
}

// Runs the assembly with -nrm and then starts velLaunch on the project it left behind.
TEST(VelOneShotProgram, KeptProjectRunsAgain) {
    ReadData data;
    const std::string dir = data.file("K");
    const ChildResult r = runProgram(kDenovo, {"-nrm", "-cpu", "1", "-o", dir, data.sffPath}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_TRUE(openProject(dir));
    EXPECT_TRUE(exists(dir + "/assembly/JovAssemblyProject.xml"));
    const std::string progress = dir + "/assembly/JovVelmorProgress.txt";
    // The length of the progress file marks where the first run's text ends.
    const size_t firstRun = readFileBytes(progress).size();
    const ChildResult again = runProgram(kBin + "/velLaunch", {"-cpu", "1", dir}, "", {}, 300000);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    // The search starts at that mark, because the first run's own success line would satisfy it
    // otherwise. It also requires the second run to append: a rewritten file no longer than the
    // mark would not be found to match.
    EXPECT_NE(readFileBytes(progress).find("Assembly computation succeeded", firstRun), std::string::npos);
}

// The computation succeeds but the clean-up cannot finish, so the command has to fail while both
// the user's file and the project survive.
TEST(VelOneShotProgram, CleanUpThatWouldReplaceAFileKeepsTheProject) {
    ReadData data;
    const std::string dir = data.file("D");
    mkdir(dir.c_str(), 0777);
    // Bears the name of a result that the clean-up moves into this directory, which sets up the
    // collision.
    data.dir.write("D/JovAllContigs.fna", ">mine\nACGT\n");
    // The directory already exists, hence -force; -nrm is left out so that the clean-up is
    // attempted.
    const ChildResult r = runProgram(kDenovo, {"-force", "-cpu", "1", "-o", dir, data.sffPath}, "", {}, 300000);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Error in velDenovo:  Unable to move " + dir + "/assembly/JovAllContigs.fna"),
              std::string::npos)
        << r.out << r.err;
    // The assembly itself went to its end, and its files are still in the type directory.
    EXPECT_NE(readFileBytes(dir + "/assembly/JovVelmorProgress.txt").find("Assembly computation succeeded"),
              std::string::npos);
    EXPECT_EQ(readFileBytes(dir + "/JovAllContigs.fna"), ">mine\nACGT\n");
    EXPECT_TRUE(openProject(dir));
}

// Follows one run file from the sample sheet through the master project down to a separate
// assembly for each sample.
TEST(VelOneShotProgram, MultiplexAssemblyMasterAssemblesEverySample) {
    ReadData data;
    // One run holding two samples, told apart by MIDs of config/MIDConfig.parse.
    std::vector<SimRead> reads = data.sim.reads(250, 0.0, "TGCCGGTCAA");
    const std::vector<SimRead> second = data.sim.reads(250, 0.0, "TGACTCAGCC");
    // Both sets go into one file of 500 reads, so the samples can be separated by their reads and
    // not by file.
    reads.insert(reads.end(), second.begin(), second.end());
    const std::string run = data.file("run.sff");
    ASSERT_TRUE(FlowSim::writeSff(run, reads, data.sim.options()));
    // Each line pairs a sample name with a MID name. The names S1 and S2 come back below as
    // directory names and in the progress text.
    const std::string sheet = data.dir.write("samples.tsv", "S1\tMID1\nS2\tMID2\n");
    const std::string dir = data.file("X");
    const ChildResult r =
        runProgram(kDenovo, {"-nrm", "-multi", "-tsv", sheet, "-cpu", "1", "-o", dir, run}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Successfully added 2 samples."), std::string::npos) << r.out;
    const auto ctx = openProject(dir);
    ASSERT_TRUE(ctx);
    EXPECT_TRUE(ctx->isMultiplexMode());
    // The master lists no read files of its own; the run file appears in the multiplexing metadata
    // checked next.
    EXPECT_TRUE(ctx->readFiles.empty());
    const std::string typeDir = dir + "/assembly";
    // rfind with position 0 can match at the very beginning alone, so this tests that the file
    // starts with sample S1, its MID and the run path.
    EXPECT_EQ(readFileBytes(typeDir + "/.multiplexingMetadata").rfind("S1\tMID1\t" + run, 0), 0u);
    const std::string progress = readFileBytes(typeDir + "/JovVelmorProgress.txt");
    for (const std::string s : {"S1", "S2"}) {
        SCOPED_TRACE(s);
        EXPECT_NE(progress.find("Finished sample " + s + ".\n"), std::string::npos) << progress;
        // Each sample is a project inside the master's type directory, with an assembly directory
        // of its own, such as X/assembly/S1/assembly.
        const std::string sub = typeDir + "/" + s + "/assembly/";
        EXPECT_NE(readFileBytes(sub + "JovVelmorProgress.txt").find("Assembly computation succeeded"),
                  std::string::npos);
        // A single header sign is enough: it shows that the sample produced at least one contig.
        EXPECT_NE(readFileBytes(sub + "JovAllContigs.fna").find('>'), std::string::npos);
    }
    EXPECT_NE(progress.find("All samples completed.\n"), std::string::npos) << progress;
    // An assembly master writes no multiplex report of any kind.
    for (const char* report : {"JovMultiplexMetrics.txt", "JovHCMultiplexReport.txt", "JovAllMultiplexReport.txt",
                               "JovHCSampleVariantFrequency.txt", "JovAllSampleVariantFrequency.txt",
                               ".multiplexHCReportMetadata", ".multiplexAllReportMetadata",
                               ".multiplexHCSampleVariantFrequencyMetadata",
                               ".multiplexAllSampleVariantFrequencyMetadata"})
        EXPECT_FALSE(exists(typeDir + "/" + report)) << report;
}
