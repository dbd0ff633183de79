// The built engine aligning simulated reads over a random 100 kb genome: de novo (then
// detangled) and mapping, with one and four threads, and a run stopped during alignment and
// started again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AlignProject.h"
#include "ProjectFixture.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"

namespace {

const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";

std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(kVelmor.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

ChildResult velmor(const std::vector<std::string>& args) {
    return runInChild(
        [&] {
            std::vector<char*> argv = argvOf(args);
            execv(kVelmor.c_str(), argv.data());
            _exit(127);
        },
        600000);
}

/// The genome length of the whole-path projects: 100 kb, or VEL_WHOLE_PATH_GENOME (a smaller
/// set for the sanitizer builds).
int wholePathGenome() {
    const char* v = getenv("VEL_WHOLE_PATH_GENOME");
    return v != nullptr && atoi(v) > 0 ? atoi(v) : 100000;
}

/// A project over a random genome read at about 15x, lengths 30 to 450, entered in the project
/// file as the engine expects it.
struct VelmorProject : AlignProject {
    explicit VelmorProject(bool mapping, int genomeLength = wholePathGenome(), bool fastqReads = false)
        : AlignProject(mapping, 2027, genomeLength, genomeLength * 15 / 240, readOptions(240), fastqReads) {
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"}) {
            FILE* out = fopen(fx.typeFile(f).c_str(), "w");
            if (out != nullptr) fclose(out);
        }
        fx.edit([&](Context& c) {
            if (mapping)
                c.refFiles.push_back(new InputFile(true, refPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                                   InputFile::GENERAL_ACCNO, false));
            if (fastq) {
                c.readFiles.push_back(new InputFile(false, sffPath, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                                    InputFile::GENERAL_ACCNO, false));
                return;
            }
            const std::string link = c.sffDir + "/reads.sff";
            EXPECT_EQ(symlink(sffPath.c_str(), link.c_str()), 0);
            c.readFiles.push_back(new InputFile(link, sffPath, "", "", false));
        });
    }
    std::string progress() const { return readFileBytes(fx.typeFile("JovVelmorProgress.txt")); }
};

const char* const kFinished = " computation succeeded at: ";

/// The run's last progress line is its success line.
bool finishedRun(const std::string& progress) {
    const size_t line = progress.rfind('\n', progress.size() >= 2 ? progress.size() - 2 : 0);
    return !progress.empty() && progress.back() == '\n' &&
           progress.find(kFinished, line == std::string::npos ? 0 : line) != std::string::npos;
}

struct AsmState {
    std::vector<int> complete;  ///< read ids
    int numFull = 0, numPlaced = 0, shortQueried = 0;
    double coverage = 0, worst = 0;
    int numWorse = 0;
};

AsmState assemblyState(const VelmorProject& p) {
    AsmState s;
    std::unique_ptr<AlignProject::Run> run = p.loadState();
    const SeqCache* store = run->store;
    for (int id = 0; id < store->getNumSequences(); id++) {
        const bool placed = run->matrix->getSeqList(id).val != uint32_t(INTNULL);
        if (store->isSeqComplete(id)) s.complete.push_back(id);
        if (store->getSeqLength(id) < 50) {
            if (store->isSeqComplete(id) || placed) s.shortQueried++;
            continue;
        }
        s.numFull++;
        if (store->isSeqComplete(id) && placed) s.numPlaced++;
    }
    s.coverage = AlignProject::consensusCoverage(run->matrix, p.genome, 0.99, 50, s.numWorse, s.worst);
    return s;
}

TEST(AlignPhaseVelmor, DeNovoWithOneAndFourThreads) {
    for (const char* cpu : {"1", "4"}) {
        SCOPED_TRACE(cpu);
        VelmorProject p(false);
        const ChildResult r = velmor({"-cpu", cpu, "-quiet", p.fx.dir()});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string progress = p.progress();
        EXPECT_TRUE(finishedRun(progress)) << progress;
        EXPECT_NE(progress.find("Computing alignments...\n"), std::string::npos);
        const AsmState s = assemblyState(p);
        EXPECT_GT(s.numFull, int(p.reads.size()) * 8 / 10);
        EXPECT_EQ(s.numPlaced, s.numFull);
        EXPECT_EQ(s.shortQueried, 0);
        EXPECT_GE(s.coverage, 0.99);
        EXPECT_EQ(s.numWorse, 0) << "worst identity " << s.worst;
        // runMetrics: the long pass opened the block, the main pass closed it.
        const std::string metrics = readFileBytes(p.fx.typeFile("JovVelmorMetrics.txt"));
        EXPECT_EQ(metrics.find("runMetrics\n{\n"), metrics.rfind("runMetrics\n{\n"));
        EXPECT_NE(metrics.find("\tnumberSearches   = "), std::string::npos) << metrics;
        // The contig phase ran: its building line and its metrics section, once each.
        EXPECT_EQ(metrics.find("readAlignmentResults\n{"), metrics.rfind("readAlignmentResults\n{")) << metrics;
        EXPECT_NE(metrics.find("readAlignmentResults\n{"), std::string::npos) << metrics;
        EXPECT_NE(metrics.find("numAlignedReads"), std::string::npos) << metrics;
        EXPECT_NE(progress.find("Building contigs/scaffolds...\n"), std::string::npos) << progress;
    }
}

struct MapState {
    std::vector<AlignProject::Placement> places;  ///< by simulated read; refId -2 when not in the store
    std::vector<bool> complete;
    std::string stats;
    std::string refStatus;  ///< "JovRefStatus.txt"
};

MapState mappingState(const VelmorProject& p) {
    MapState s;
    std::unique_ptr<AlignProject::Run> run = p.loadState();
    std::map<std::string, int> ids;
    for (int id = 0; id < run->store->getNumSequences(); id++)
        if (!run->store->isRefSeq(id)) ids[run->store->getAccno(id)] = id;
    for (const SimRead& sr : p.reads) {
        AlignProject::Placement pl;
        auto it = ids.find(sr.entry.name);
        bool complete = false;
        if (it == ids.end()) {
            pl.refId = -2;
        } else {
            if (!AlignProject::placement(run->matrix, it->second, pl)) pl.refId = -1;
            complete = run->store->isSeqComplete(it->second);
        }
        s.places.push_back(pl);
        s.complete.push_back(complete);
    }
    // The statistics, less the read file's path (each project has its own directory).
    s.stats = readFileBytes(p.fx.typeFile(".StatsMetadata"));
    s.refStatus = readFileBytes(p.fx.typeFile("JovRefStatus.txt"));
    const std::string dir = p.fx.dir();
    for (size_t at = s.stats.find(dir); at != std::string::npos; at = s.stats.find(dir))
        s.stats.replace(at, dir.size(), "<project>");
    return s;
}

TEST(AlignPhaseVelmor, MappingPlacesEveryReadAtItsOriginWithAnyThreadCount) {
    std::vector<MapState> states;
    for (const char* cpu : {"1", "4"}) {
        SCOPED_TRACE(cpu);
        VelmorProject p(true);
        const ChildResult r = velmor({"-cpu", cpu, "-quiet", p.fx.dir()});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string progress = p.progress();
        EXPECT_TRUE(finishedRun(progress)) << progress;
        states.push_back(mappingState(p));
        const MapState& s = states.back();
        ASSERT_EQ(s.places.size(), p.reads.size());
        for (size_t i = 0; i < p.reads.size(); i++) {
            const SimRead& sr = p.reads[i];
            if (sr.clippedBases().size() < 50 || s.places[i].refId == -2) continue;
            SCOPED_TRACE(sr.entry.name);
            EXPECT_TRUE(s.complete[i]);
            ASSERT_EQ(s.places[i].refId, 0);
            EXPECT_EQ(s.places[i].reverse, sr.origin.reverse);
            EXPECT_GE(s.places[i].start, sr.origin.start + 1 - 12);
            EXPECT_LE(s.places[i].end, sr.origin.start + sr.origin.length + 12);
        }
    }
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].complete, states[1].complete);
    for (size_t i = 0; i < states[0].places.size(); i++) EXPECT_TRUE(states[0].places[i] == states[1].places[i]) << i;
    EXPECT_EQ(states[0].stats, states[1].stats);
    // The contig phase's reference status table: one reference with every read placed.
    EXPECT_EQ(states[0].refStatus, states[1].refStatus);
    EXPECT_EQ(states[0].refStatus.rfind("Reference\tNum Unique\tPct of All\tPct of\tPct Coverage\n", 0), 0u)
        << states[0].refStatus;
    EXPECT_NE(states[0].refStatus.find("\t100.0%\t"), std::string::npos) << states[0].refStatus;
}

// Debug and pair alignment outputs of a mapping run: with -npa and one thread the alignment log,
// and the table of pair alignments with its header once per project, subjects dotted.
TEST(AlignPhaseVelmor, MappingLogsAndPairAlignmentTable) {
    VelmorProject p(true, 20000);
    ChildResult r = velmor({"-cpu", "1", "-npa", "-pairt", "-dotalign", "-quiet", p.fx.dir()});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    EXPECT_EQ(stat(p.fx.typeFile("alignlog/alignments.log").c_str(), &st), 0);
    EXPECT_EQ(stat(p.fx.typeFile("alignchanges.log").c_str(), &st), 0);
    const std::string header =
        "QueryAccno\tQueryStart\tQueryEnd\tQueryLength\tSubjAccno\tSubjStart\tSubjEnd\tSubjLength\tNumIdent\t"
        "AlignLength\tQueryAlign\tSubjAlign\n";
    std::string table = readFileBytes(p.fx.typeFile("JovPairAlign.txt"));
    ASSERT_EQ(table.rfind(header, 0), 0u) << table.substr(0, 200);
    // A row's subject text: '.' where it equals the query.
    const size_t row = table.find('\n') + 1;
    const std::string line = table.substr(row, table.find('\n', row) - row);
    const std::string subj = line.substr(line.rfind('\t') + 1);
    EXPECT_NE(subj.find('.'), std::string::npos) << line;
    // A second run over the complete project appends: still one header.
    r = velmor({"-cpu", "1", "-pairt", "-quiet", p.fx.dir()});
    EXPECT_EQ(r.status, 0) << r.err;
    table = readFileBytes(p.fx.typeFile("JovPairAlign.txt"));
    EXPECT_EQ(table.find(header), table.rfind(header));
}

// The stop signal during alignment ends the run; started again, it ends with the same complete
// reads as a run that was never stopped.
TEST(AlignPhaseVelmor, StoppedDuringAlignmentAndStartedAgain) {
    // Large enough that the alignment outlasts the stop-signal poll interval (2 s); the reads
    // in FASTQ files, which take less room.
    VelmorProject stopped(false, 400000, true), straight(false, 400000, true);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::vector<std::string> args{"-cpu", "1", "-quiet", stopped.fx.dir()};
        std::vector<char*> argv = argvOf(args);
        execv(kVelmor.c_str(), argv.data());
        _exit(127);
    }
    // Raise the stop signal once the alignment has started.
    for (int i = 0; i < 6000; i++) {
        if (stopped.progress().find("Setting up long overlap detection...\n") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FILE* halt = fopen(stopped.fx.typeFile(".VelHalt").c_str(), "w");
    ASSERT_NE(halt, nullptr);
    fclose(halt);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string first = stopped.progress();
    EXPECT_NE(first.find("Warning:  velHalt called for this project.  Stopping...\n"), std::string::npos) << first;
    EXPECT_EQ(first.find(kFinished), std::string::npos);
    // Stopped before the checkpoint that follows the alignment.
    EXPECT_EQ(readFileBytes(stopped.fx.typeFile(".ChordMatrixMetadata")), "");

    const ChildResult again = velmor({"-cpu", "1", "-quiet", stopped.fx.dir()});
    EXPECT_EQ(again.status, 0) << again.err;
    const ChildResult whole = velmor({"-cpu", "1", "-quiet", straight.fx.dir()});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_TRUE(finishedRun(stopped.progress()));
    EXPECT_EQ(assemblyState(stopped).complete, assemblyState(straight).complete);
}

}  // namespace
