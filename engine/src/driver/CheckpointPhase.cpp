#include "driver/CheckpointPhase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>

#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Logger.h"

namespace {

/// The outputs that a run on a project with results appends to.
const char* const kAppended[] = {"JovTrimStatus.txt", "JovTrimmedReads.fna", "JovTrimmedReads.qual",
                                 "JovPairAlign.txt"};

bool isAppended(const std::string& name) {
    for (const char* a : kAppended)
        if (name == a) return true;
    return false;
}

}  // namespace

CheckpointPhase::CheckpointPhase(Context* context, ChordMatrix* chordMatrix, PairwiseStats* stats)
    : context(context), chordMatrix(chordMatrix), stats(stats) {}

CheckpointPhase::~CheckpointPhase() {}

void CheckpointPhase::writeMetadata(const std::string& alsoRemove) {
    if (!context->checkpointFlag) return;
    if (!context->phasebFlag) context->logger->print("Checkpointing...\n");

    SeqCache* seqCache = chordMatrix->getSeqCache();
    // Each writer leaves its files as synced temporaries; the journaled commit replaces the old
    // state with them in one step, also for a run ended in the middle of it.
    AtomicFile::Batch batch(context->stateJournalPath);
    seqCache->write(true, true);
    seqCache->pairInfo->writeMetadata(context->pairMetadataPath);
    chordMatrix->write(context->cmmPath);
    stats->write(context->statsPath);
    writeAppendedLengths(context);
    if (!alsoRemove.empty()) AtomicFile::remove(alsoRemove);
    if (!batch.commit()) FileWrite::fail(batch.failedPath(), "Error:  Cannot write project state files.\n", errno);
    // The phases after a checkpoint see the graph as a restart from it would.
    chordMatrix->orderAsRead();
}

void CheckpointPhase::writeAppendedLengths(Context* context) {
    std::string text;
    for (const char* name : kAppended) {
        struct stat st;
        if (lstat((context->typeDir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            text += std::string(name) + "\t" + std::to_string(int64_t(st.st_size)) + "\n";
    }
    AtomicFile out(context->appendedLengthsPath);
    if (!out.open()) out.fail();
    fputs(text.c_str(), out.file());
    if (!out.commit()) out.fail();
}

void CheckpointPhase::cutAppendedOutputs(Context* context) {
    FILE* in = fopen(context->appendedLengthsPath.c_str(), "r");
    if (in == nullptr) return;  // a project of an older build, or without results yet
    char line[512];
    while (fgets(line, sizeof line, in) != nullptr) {
        char* tab = strchr(line, '\t');
        char* end = nullptr;
        const long long length = tab != nullptr ? strtoll(tab + 1, &end, 10) : -1;
        if (tab == nullptr || end == tab + 1 || (*end != '\n' && *end != '\0') || length < 0) {
            warn("Warning:  Invalid line in %s; appended outputs are left as they are.\n",
                 context->appendedLengthsPath.c_str());
            break;
        }
        *tab = '\0';
        // Only the known outputs, by plain name inside the type directory.
        if (!isAppended(line)) continue;
        const std::string path = context->typeDir + "/" + line;
        struct stat st;
        const long long size = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : -1;
        if (size == length) continue;
        if (size < length) {
            warn("Warning:  %s holds %lld bytes, less than the %lld the last checkpoint recorded; it is left as it "
                 "is.\n",
                 path.c_str(), size < 0 ? 0LL : size, length);
            continue;
        }
        // Cut in place; a link in the file's place is refused, never followed.
        const int fd = FileWrite::openFd(path, O_WRONLY);
        if (fd < 0 || ftruncate(fd, off_t(length)) != 0) FileWrite::fail(path, nullptr, errno);
        close(fd);
    }
    fclose(in);
}
