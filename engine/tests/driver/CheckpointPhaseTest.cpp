#include "driver/CheckpointPhase.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SimAlignSetup.h"
#include "TempDir.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/AtomicFile.h"
#include "util/Logger.h"

namespace {

/// A simulated assembly state (read store from an SFF file, chord graph, run statistics) with
/// the engine logger writing to the progress file.
struct CheckpointState {
    SimAlignSetup sim;
    Context* ctx;
    std::unique_ptr<PairwiseStats> stats;
    std::unique_ptr<Logger> logger;

    CheckpointState(int genomeLength, double depth) : sim(61, genomeLength, depth, 220, 500) {
        ctx = sim.g.ctx.get();
        mkdir(ctx->typeDir.c_str(), 0755);
        stats.reset(new PairwiseStats(sim.g.store));
        logger.reset(new Logger(ctx->progressPath, 0, "a"));
        ctx->logger = logger.get();
    }
    ~CheckpointState() { ctx->logger = nullptr; }

    void checkpoint() {
        CheckpointPhase cp(ctx, sim.g.matrix, stats.get());
        cp.writeMetadata();
        logger->close();
        logger->reset();
        logger->add(ctx->progressPath, 0, "a");
    }
    /// The state files in the order a checkpoint replaces them.
    std::vector<std::string> files() const {
        return {ctx->sfmPath, ctx->scmPath, ctx->pairMetadataPath, ctx->cmmPath,
                ctx->repeatRegionMetadataPath, ctx->chimericMetadataPath, ctx->statsPath};
    }
    std::vector<std::string> contents() const {
        std::vector<std::string> c;
        for (const std::string& f : files()) c.push_back(readFileBytes(f));
        return c;
    }
    /// A change to every group of files: read flags and file counters, one chord fewer, the
    /// statistics and a repeat region.
    void change() {
        SeqCache* store = sim.g.store;
        for (int id = store->getNumRefSeq(); id < store->getNumSequences(); id += 7) store->setSeqComplete(id);
        store->sfmList.back()->numMappedReads += 11;
        sim.g.matrix->removeChord(sim.g.matrix->getChord(sim.layout.chordIds[1]));
        stats->rfsList.back().numReadsCur += 5;
        stats->repeatRegions.push_back({3, 0, 10, 200});
    }
    int temporaries() const {
        int n = 0;
        DIR* d = opendir(ctx->typeDir.c_str());
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) ++n;
        }
        closedir(d);
        return n;
    }
    void removeTemporaries() const {
        DIR* d = opendir(ctx->typeDir.c_str());
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
        }
        closedir(d);
        for (const std::string& n : names) unlink((ctx->typeDir + "/" + n).c_str());
    }
    void restore(const std::vector<std::string>& c) const {
        for (size_t i = 0; i < c.size(); ++i) {
            FILE* f = fopen(files()[i].c_str(), "w");
            ASSERT_NE(f, nullptr);
            fwrite(c[i].data(), 1, c[i].size(), f);
            fclose(f);
        }
    }
};

TEST(CheckpointPhase, WritesEveryStateFileWithoutLeavingTemporaries) {
    CheckpointState s(20000, 8.0);
    s.checkpoint();
    const std::vector<std::string> c = s.contents();
    EXPECT_EQ(c[0].substr(0, 2), "0\n");                     // .SeqFileMetadata: reference sets, then files
    EXPECT_EQ(c[1].substr(0, 4), ".scm");
    EXPECT_EQ(c[2], "Version:\t1.1\n");
    EXPECT_EQ(c[3].substr(0, 4), ".cmm");
    EXPECT_EQ(c[6].substr(0, 7), "ver.\t3\n");
    EXPECT_GT(c[1].size(), 12u + 30u * size_t(s.sim.g.store->getNumSequences()));
    EXPECT_EQ(s.temporaries(), 0);
    EXPECT_EQ(readFileBytes(s.ctx->progressPath), "Checkpointing...\n");

    // A second checkpoint of a changed state replaces every file that changed.
    s.change();
    s.checkpoint();
    const std::vector<std::string> d = s.contents();
    for (size_t i : {0, 1, 3, 4, 6}) EXPECT_NE(c[i], d[i]) << s.files()[i];
    EXPECT_EQ(s.temporaries(), 0);
}

TEST(CheckpointPhase, NocWritesNothingAndPhasebWritesSilently) {
    struct Case {
        const char* what;
        bool checkpointing, phaseb, writes;
        const char* progress;
    };
    const Case cases[] = {
        {"default", true, false, true, "Checkpointing...\n"},
        {"phaseb", true, true, true, ""},
        {"noc", false, false, false, ""},
        {"noc and phaseb", false, true, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CheckpointState s(6000, 4.0);
        s.ctx->checkpointFlag = k.checkpointing;
        s.ctx->phasebFlag = k.phaseb;
        s.checkpoint();
        for (const std::string& f : s.files()) EXPECT_EQ(access(f.c_str(), F_OK) == 0, k.writes) << f;
        EXPECT_EQ(readFileBytes(s.ctx->progressPath), k.progress);
    }
}

TEST(CheckpointPhaseDeathTest, AFileThatCannotBeWrittenEndsTheRunAndKeepsTheOldState) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CheckpointState s(20000, 8.0);
    s.checkpoint();
    const std::vector<std::string> old = s.contents();
    s.change();
    // The read records grow past the file size limit after the read table is written.
    const rlim_t limit = rlim_t(old[1].size() / 2);
    auto limitedCheckpoint = [&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = limit;
        setrlimit(RLIMIT_FSIZE, &rl);
        s.checkpoint();
    };
    EXPECT_EXIT(limitedCheckpoint(), ::testing::ExitedWithCode(255),
                "Error:  Cannot write project state files.\n        [^\n]*/\\.SeqCacheMetadata:  File too large\n");
    EXPECT_EQ(s.contents(), old);
    s.removeTemporaries();
}

// A child checkpoints a changed state and is killed with SIGKILL after a delay spread over the
// whole checkpoint. Every file is always whole, old or new; a kill inside the final burst of
// renames leaves the files renamed so far new and the rest old, and completing the journal then
// makes the whole state the new one.
TEST(CheckpointPhase, AKilledCheckpointLeavesEveryFileWholeAndTheOldStateUntilTheRenames) {
    CheckpointState s(300000, 12.0);
    s.ctx->phasebFlag = true;
    s.checkpoint();
    const std::vector<std::string> oldState = s.contents();
    s.change();

    // Runs the checkpoint in a child; kills it delayUs after it starts (negative: never).
    auto runChild = [&](long delayUs) {
        int fds[2];
        if (pipe(fds) != 0) return -1L;
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            char go = 1;
            if (write(fds[1], &go, 1) != 1) _exit(3);
            s.checkpoint();
            _exit(0);
        }
        close(fds[1]);
        char go;
        const bool started = read(fds[0], &go, 1) == 1;
        close(fds[0]);
        const auto t0 = std::chrono::steady_clock::now();
        if (started && delayUs >= 0) {
            const struct timespec ts = {delayUs / 1000000, (delayUs % 1000000) * 1000};
            nanosleep(&ts, nullptr);
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const long us = long(std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - t0).count());
        return started ? us : -1L;
    };

    const long full = runChild(-1);
    ASSERT_GT(full, 0);
    const std::vector<std::string> newState = s.contents();
    for (size_t i : {0, 1, 3, 4, 6}) ASSERT_NE(oldState[i], newState[i]) << s.files()[i];
    ASSERT_EQ(s.temporaries(), 0);

    // Delays spread over the checkpoint, then a few well after its end (a loaded machine may
    // run the child slower than the measured run).
    std::vector<long> delays;
    for (int k = 0; k < 36; ++k) delays.push_back(full * k / 36);
    for (long f : {2, 4, 8, 16}) delays.push_back(full * f);
    int oldWithTemporaries = 0, wholeNew = 0, mixed = 0;
    for (long delay : delays) {
        s.restore(oldState);
        runChild(delay);
        std::vector<std::string> now = s.contents();
        // Files [0, renamed) are new, the rest old (a file equal in both states fits either).
        size_t renamed = 0;
        while (renamed < now.size() && now[renamed] == newState[renamed]) ++renamed;
        size_t i = renamed;
        while (i < now.size() && now[i] == oldState[i]) ++i;
        ASSERT_EQ(i, now.size()) << "kill after " << delay << " us: " << s.files()[i]
                                 << " is neither the old prefix nor the new one";
        if (now != oldState && now != newState) ++mixed;
        // The next start completes the journal: then the state is the old one or the new one.
        std::string problem;
        const AtomicFile::JournalState js = AtomicFile::completeJournal(s.ctx->stateJournalPath, problem);
        ASSERT_TRUE(js == AtomicFile::JournalState::None || js == AtomicFile::JournalState::Completed) << problem;
        now = s.contents();
        const bool allOld = now == oldState, allNew = now == newState;
        ASSERT_TRUE(allOld || allNew) << "kill after " << delay << " us";
        if (allOld && s.temporaries() > 0) ++oldWithTemporaries;
        if (allNew) ++wholeNew;
        s.removeTemporaries();
    }
    // The kills hit the writing of the temporaries, and some came after the end.
    EXPECT_GT(oldWithTemporaries, 0);
    EXPECT_GT(wholeNew, 0);
    RecordProperty("killedWhileWriting", oldWithTemporaries);
    RecordProperty("killedDuringRenames", mixed);
}

}  // namespace
