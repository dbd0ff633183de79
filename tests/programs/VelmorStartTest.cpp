// The built engine run as a child process on small simulated projects: command line, locks,
// restart, the stop signal and the whole start-up path up to the first phase not in the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "driver/InitPhase.h"
#include "project/Context.h"
#include "project/InputFile.h"

namespace {

const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";
// The end of a run that reaches a phase not in the build (the contig phase).
const char* const kFinished = " computation succeeded at: ";

/// The text ends with the run's success line.
bool endsFinished(const std::string& text) {
    const size_t line = text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
    return !text.empty() && text.back() == '\n' && text.find(kFinished, line == std::string::npos ? 0 : line) != std::string::npos;
}

/// Runs velmor with the arguments, from dir when given.
ChildResult velmor(const std::vector<std::string>& args, const std::string& dir = "") {
    return runInChild(
        [&] {
            if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(121);
            std::vector<char*> argv{const_cast<char*>(kVelmor.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(kVelmor.c_str(), argv.data());
            _exit(127);
        },
        120000);
}

/// text begins with "<kind> computation starting at: <date and time>  (v<release>)\n".
bool startsWithStartLine(const std::string& text, const char* kind) {
    const std::string head = std::string(kind) + " computation starting at: ";
    const std::string tail = std::string("  (v") + InitPhase::releaseText + ")\n";
    const size_t end = text.find('\n');
    if (text.compare(0, head.size(), head) != 0 || end == std::string::npos || end + 1 < head.size() + tail.size() ||
        text.compare(end + 1 - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string when = text.substr(head.size(), end + 1 - tail.size() - head.size());
    struct tm tm = {};
    const char* rest = strptime(when.c_str(), "%a %b %d %H:%M:%S %Y", &tm);
    return rest != nullptr && *rest == '\0' && when.find("  ") == std::string::npos;
}

/// text holds prefix followed by a decimal number and ";\n".
bool hasCount(const std::string& text, const std::string& prefix) {
    for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        size_t i = at + prefix.size();
        const size_t digits = i;
        while (i < text.size() && isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i > digits && text.compare(i, 2, ";\n") == 0) return true;
    }
    return false;
}

void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/// A project of simulated reads: an SFF file (linked in sff/), a FASTA and a FASTQ file, and
/// for mapping a reference.
struct SimProject {
    ProjectFixture fx;
    FlowSim sim{41};
    std::string refPath, sffPath, fastaPath, fastqPath;
    int numSff = 30, numFasta = 20, numFastq = 10;

    explicit SimProject(ProjectFixture::Kind kind) : fx(kind) {
        FlowSimOptions o;
        o.meanLength = 220;
        o.sdLength = 20;
        sim = FlowSim(41, o);
        const std::string genome = sim.randomSequence(20000);
        sim.addReference("chr1", genome);
        refPath = fx.temp().write("ref.fna", ">chr1\n" + genome + "\n");
        sffPath = fx.temp().file("reads.sff");
        fastaPath = fx.temp().file("reads.fna");
        fastqPath = fx.temp().file("reads.fastq");
        EXPECT_TRUE(FlowSim::writeSff(sffPath, sim.reads(numSff), sim.options()));
        EXPECT_TRUE(FlowSim::writeFasta(fastaPath, "", sim.reads(numFasta)));
        EXPECT_TRUE(FlowSim::writeFastq(fastqPath, sim.reads(numFastq)));
        const bool mapping = kind == ProjectFixture::MAPPING;
        // The empty state files of a new project.
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"})
            writeFile(fx.typeFile(f), "");
        fx.edit([&](Context& c) {
            if (mapping)
                c.refFiles.push_back(new InputFile(true, refPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                                   InputFile::GENERAL_ACCNO, false));
            const std::string link = c.sffDir + "/reads.sff";
            EXPECT_EQ(symlink(sffPath.c_str(), link.c_str()), 0);
            c.readFiles.push_back(new InputFile(link, sffPath, "", "", false));
            c.readFiles.push_back(new InputFile(false, fastaPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                                InputFile::GENERAL_ACCNO, false));
            c.readFiles.push_back(new InputFile(false, fastqPath, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                                InputFile::GENERAL_ACCNO, false));
        });
    }
    std::string progress() const { return readFileBytes(fx.typeFile("JovVelmorProgress.txt")); }
};

std::string realPath(const std::string& path) {
    char* r = realpath(path.c_str(), nullptr);
    std::string out = r != nullptr ? r : path;
    free(r);
    return out;
}


}  // namespace

TEST(VelmorStart, CommandLine) {
    SimProject p(ProjectFixture::ASSEMBLY);
    {
        SCOPED_TRACE("two positional arguments");
        const ChildResult r = velmor({"a", "b"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err.rfind("Error:  More than one argument found after options:  a, b\nUsage:  ", 0), 0u) << r.err;
    }
    {
        SCOPED_TRACE("not a project");
        const ChildResult r = velmor({p.fx.temp().path()});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err.rfind("Error:  Not a project directory:  " + p.fx.temp().path() + "\nUsage:  ", 0), 0u) << r.err;
    }
    {
        SCOPED_TRACE("no argument outside a project");
        const ChildResult r = velmor({}, p.fx.temp().path());
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err.rfind("Error:  Current working directory is not a project directory.\nUsage:  ", 0), 0u)
            << r.err;
    }
    {
        SCOPED_TRACE("no argument inside the type directory finds the project; quiet keeps stdout empty");
        const ChildResult r = velmor({"-quiet"}, p.fx.typeDir());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(startsWithStartLine(p.progress(), "Assembly")) << p.progress();
        EXPECT_NE(p.progress().find(kFinished), std::string::npos);
    }
    {
        SCOPED_TRACE("ulimit 0 is the physical-memory limit");
        const ChildResult r = velmor({"-ulimit", "0", "-quiet", p.fx.dir()});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(p.progress().find(kFinished), std::string::npos);
    }
    {
        SCOPED_TRACE("ulimit -1 is fatal, with the call stack");
        const ChildResult r = velmor({"-ulimit", "-1", p.fx.dir()});
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("Call Stack:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Error:  Invalid ulimit value:  -1\n"), std::string::npos) << r.err;
    }
}

TEST(VelmorStart, SecondEngineDiesBeforeTheProgressFile) {
    SimProject p(ProjectFixture::MAPPING);
    const int fd = open(p.fx.typeFile(".RunLock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const ChildResult r = velmor({p.fx.dir()});
    close(fd);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  A velmor process is already running for this project.\n");
    EXPECT_EQ(r.out, "");
    struct stat st;
    EXPECT_NE(stat(p.fx.typeFile("JovVelmorProgress.txt").c_str(), &st), 0);
}

TEST(VelmorStart, WholePathToTheEnd) {
    for (ProjectFixture::Kind kind : {ProjectFixture::MAPPING, ProjectFixture::ASSEMBLY}) {
        const bool mapping = kind == ProjectFixture::MAPPING;
        SCOPED_TRACE(mapping ? "mapping" : "assembly");
        SimProject p(kind);
        const ChildResult r = mapping ? velmor({"-hsl", "2001", p.fx.dir()}) : velmor({p.fx.dir()});
        EXPECT_EQ(r.status, 0) << r.err;
        const char* word = mapping ? "Mapping" : "Assembly";
        EXPECT_TRUE(startsWithStartLine(r.out, word)) << r.out << r.err;
        EXPECT_TRUE(endsFinished(r.out)) << r.out;
        const std::string progress = p.progress();
        EXPECT_TRUE(startsWithStartLine(progress, word)) << progress;
        EXPECT_TRUE(endsFinished(progress)) << progress;

        // Every file imported; the option is kept in the project file.
        EXPECT_NE(r.out.find("Indexing reads.sff...\n\r  -> 30 reads"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  -> 20 reads"), std::string::npos);
        EXPECT_NE(r.out.find("  -> 10 reads"), std::string::npos);
        // The metrics head counts what was imported.
        const std::string metrics = readFileBytes(p.fx.typeFile("JovVelmorMetrics.txt"));
        const std::string refBlock = "referenceSequenceData\n{\n\tfile\n\t{\n\t\tpath = \"" + realPath(p.refPath) +
                                     "\";\n\t\tnumberOfReads = 1;\n\t\tnumberOfBases = 20000;\n\t}\n";
        EXPECT_EQ(metrics.find(refBlock) != std::string::npos, mapping) << metrics;
        EXPECT_TRUE(hasCount(metrics, "runData\n{\n\tfile\n\t{\n\t\tpath = \"" + realPath(p.sffPath) +
                                          "\";\n\n\t\tnumberOfReads = 30, "))
            << metrics;
        EXPECT_TRUE(hasCount(metrics, "numberOfReads = 20, ")) << metrics;
        EXPECT_TRUE(hasCount(metrics, "numberOfReads = 10, ")) << metrics;
        EXPECT_EQ(metrics.find("pairedReadData"), std::string::npos);
        if (mapping) {
            std::unique_ptr<Context> ctx(p.fx.open());
            ASSERT_TRUE(ctx);
            EXPECT_EQ(ctx->overlapSeedHitLimit, 2001);
        }
    }
}

TEST(VelmorStart, StopSignalBeforeTheFirstPhase) {
    SimProject p(ProjectFixture::MAPPING);
    writeFile(p.fx.typeFile(".VelHalt"), "");
    const ChildResult r = velmor({p.fx.dir()});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("\nWarning:  velHalt called for this project.  Stopping...\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kFinished), std::string::npos);
    struct stat st;
    EXPECT_NE(stat(p.fx.typeFile(".VelHalt").c_str(), &st), 0);
}

TEST(VelmorStart, RestartResetsProgressAndState) {
    SimProject p(ProjectFixture::ASSEMBLY);
    ASSERT_EQ(velmor({"-quiet", p.fx.dir()}).status, 0);
    ASSERT_FALSE(p.progress().empty());
    // State a restart must not read: unreadable graph and statistics, stale derived files.
    for (const char* f : {".ChordMatrixMetadata", ".StatsMetadata", ".SeqCacheMetadata", ".SeqFileMetadata",
                          ".SeedTable", ".GuiMetadata", ".PairMetadata", ".HCStructRearrangementsMetadata"})
        writeFile(p.fx.typeFile(f), "stale");
    const ChildResult r = velmor({"-quiet", "-r", "-noa", "-verbose", "-verbose", p.fx.dir()});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string after = p.progress();
    EXPECT_TRUE(startsWithStartLine(after, "Assembly")) << after;
    EXPECT_EQ(after.find("computation starting"), after.rfind("computation starting"));
    EXPECT_TRUE(endsFinished(after)) << after;
    // The run header is printed once for the two verbose options.
    EXPECT_NE(after.find("## CLI_ARGS="), std::string::npos) << after;
    EXPECT_EQ(after.find("## CLI_ARGS="), after.rfind("## CLI_ARGS="));
    // Reset, then (the contig phase's checkpoint, the output phase's index) written afresh,
    // never read.
    for (const char* f : {".ChordMatrixMetadata", ".StatsMetadata", ".SeqCacheMetadata", ".SeqFileMetadata",
                          ".SeedTable", ".PairMetadata", ".GuiMetadata"})
        EXPECT_NE(readFileBytes(p.fx.typeFile(f)), "stale") << f;
    EXPECT_EQ(readFileBytes(p.fx.typeFile(".HCStructRearrangementsMetadata")), "stale");
}

TEST(VelmorStart, RunsThroughEveryPhase) {
    struct Case {
        const char* what;
        ProjectFixture::Kind kind;
        std::vector<std::string> options;
        const char* detangle;  ///< the detangle phase's first progress line; empty when it does not run
    };
    const Case cases[] = {
        {"mapping", ProjectFixture::MAPPING, {}, ""},
        {"assembly", ProjectFixture::ASSEMBLY, {}, "Detangling alignments...\n"},
        {"mapping without alignment", ProjectFixture::MAPPING, {"-noa"}, ""},
        {"assembly without alignment, redo detangling", ProjectFixture::ASSEMBLY, {"-noa", "-rd"},
         "Detangling alignments...\n"},
        {"assembly without alignment, finish mode", ProjectFixture::ASSEMBLY, {"-noa", "-finish"},
         "Editing alignments...\n"},
        {"assembly without alignment nor detangling", ProjectFixture::ASSEMBLY, {"-noa", "-rd", "-nod"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProject p(c.kind);
        std::vector<std::string> args = c.options;
        args.push_back("-quiet");
        args.push_back(p.fx.dir());
        const ChildResult r = velmor(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string progress = p.progress();
        EXPECT_TRUE(endsFinished(progress)) << progress;
        EXPECT_NE(progress.find("Generating output...\n"), std::string::npos) << progress;
        // The contig phase: its building line in assembly only, the signals line once.
        const auto count = [&](const std::string& what) {
            int n = 0;
            for (size_t at = progress.find(what); at != std::string::npos; at = progress.find(what, at + 1)) n++;
            return n;
        };
        const bool assembly = c.kind == ProjectFixture::ASSEMBLY;
        EXPECT_EQ(count("Building contigs/scaffolds...\n"), assembly ? 1 : 0) << progress;
        EXPECT_EQ(count("Building contigs/"), assembly ? 1 : 0) << progress;
        EXPECT_EQ(count("Computing signals...\n"), 1) << progress;
        const bool ran = progress.find("Detangling alignments...\n") != std::string::npos ||
                         progress.find("Editing alignments...\n") != std::string::npos;
        EXPECT_EQ(ran, *c.detangle != 0) << progress;
        if (*c.detangle != 0) {
            EXPECT_NE(progress.find(c.detangle), std::string::npos) << progress;
        }
    }
}

TEST(VelmorStart, MultiplexMasterNeedsNoReadFiles) {
    // A master's reads are in its samples' projects: it starts without read files of its own.
    ProjectFixture fx(ProjectFixture::ASSEMBLY);
    for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"})
        writeFile(fx.typeFile(f), "");
    fx.edit([&](Context& c) { c.multiplexMode = true; });
    const ChildResult r = velmor({"-quiet", fx.dir()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
    const std::string progress = readFileBytes(fx.typeFile("JovVelmorProgress.txt"));
    EXPECT_TRUE(startsWithStartLine(progress, "Assembly")) << progress;
    EXPECT_NE(progress.find("Error:  The multiplex master is not part of this build.\n"), std::string::npos) << progress;
    struct stat st;
    EXPECT_NE(stat(fx.typeFile("JovVelmorMetrics.txt").c_str(), &st), 0);  // a master writes no metrics
}

TEST(VelmorStart, InputFileChecks) {
    {
        SCOPED_TRACE("a missing reference file");
        SimProject p(ProjectFixture::MAPPING);
        ASSERT_EQ(unlink(p.refPath.c_str()), 0);
        const ChildResult r = velmor({p.fx.dir()});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  Cannot open input file " + p.refPath + ".\n");
    }
    {
        SCOPED_TRACE("a missing read file marked for removal leaves the project");
        SimProject p(ProjectFixture::MAPPING);
        p.fx.edit([](Context& c) { c.readFiles[1]->removeFlag = true; });
        ASSERT_EQ(unlink(p.fastaPath.c_str()), 0);
        const ChildResult r = velmor({"-quiet", p.fx.dir()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(p.progress().find(kFinished), std::string::npos) << p.progress();
        EXPECT_EQ(p.fx.readProjectFile().find("reads.fna"), std::string::npos);
    }
    {
        SCOPED_TRACE("no read file left after the removal");
        SimProject p(ProjectFixture::ASSEMBLY);
        p.fx.edit([](Context& c) {
            for (InputFile* in : c.readFiles) in->removeFlag = true;
        });
        const ChildResult r = velmor({"-quiet", p.fx.dir()});
        EXPECT_EQ(r.status, 255);
        const std::string progress = p.progress();
        const std::string msg = "Error:  At least one read file must be present in the project\n"
                                "        in order to proceed with mapping or assembly.\n";
        EXPECT_EQ(progress.substr(progress.size() - std::min(progress.size(), msg.size())), msg) << progress;
    }
    {
        SCOPED_TRACE("an option the project type does not accept");
        SimProject p(ProjectFixture::ASSEMBLY);
        const ChildResult r = velmor({"-hsl", "100", p.fx.dir()});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err.rfind("Error: Option \"-hsl\" is not valid for assembly projects.\nUsage:  ", 0), 0u) << r.err;
        EXPECT_EQ(p.progress(), "");
    }
}

// Serial I/O: no batch file outlives a run. The contig phase's read order pass first clears
// those of an earlier run (with every read kept in memory, -m, there is no pass), and the output
// phase's section iterator removes the batch files when it ends.
TEST(VelmorStart, SerialReadOrderPassClearsEarlierBatchFiles) {
    for (const bool keepAll : {false, true}) {
        SCOPED_TRACE(keepAll ? "-m" : "no -m");
        SimProject p(ProjectFixture::ASSEMBLY);
        const std::string stale = p.fx.typeFile(".SIO99");
        FILE* f = fopen(stale.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
        std::vector<std::string> args{"-sio"};
        if (keepAll) args.push_back("-m");
        args.push_back("-quiet");
        args.push_back(p.fx.dir());
        const ChildResult r = velmor(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string progress = p.progress();
        EXPECT_TRUE(endsFinished(progress)) << progress;
        EXPECT_NE(access(stale.c_str(), F_OK), 0);
    }
}
