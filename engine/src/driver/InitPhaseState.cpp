#include "driver/InitPhase.h"

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Logger.h"
#include "util/Util.h"

namespace {

// ---------------------------------------------------------------------------------------------
// State resets.

const char* const kCannotUpdate = "Error:  Unable to update project state files.\n";

/// Creates the file empty, or truncates it.
void emptyFile(const std::string& path) {
    FILE* f = FileWrite::open(path, "w");
    if (f == nullptr) FileWrite::failOpen(path, kCannotUpdate, errno);
    FileWrite::close(f, path, kCannotUpdate);
}

/// Replaces a state file by an empty one (in the commit of an open batch).
void emptyStateFile(const std::string& path) {
    AtomicFile out(path);
    if (!out.open() || !out.commit()) out.fail(kCannotUpdate);
}

int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

/// Removes whatever is at the path, a directory with its contents; links are removed, never
/// followed. A missing path is done; failures are ignored.
void removeQuietly(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode))
        nftw(path.c_str(), removeEntry, 16, FTW_PHYS | FTW_DEPTH);
    else
        AtomicFile::remove(path);  // in the commit of an open batch
}

// ---------------------------------------------------------------------------------------------
// Read-file removal.

struct Removal {
    std::string path;  ///< the SFF file's link in the sff directory, else the recorded path
    bool keepFile;     ///< FASTA, FASTQ and multiplex changes: nothing is deleted on disk
    bool found = false;
};

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Deletes an SFF file's link (never its target), or the file itself when it is no link.
void deleteReadFile(const std::string& path) {
    struct stat st;
    const bool isLink = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (isLink || (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
        if (unlink(path.c_str()) != 0) die("Error:  Unable to remove Read File %s.\n", path.c_str());
    } else {
        warn("Warning:  Removed file does not exist or not a project file: %s.\n", path.c_str());
    }
}

/// Drops the removed files' per-file statistics and the dropped reads' repeat and chimeric
/// records, then writes the statistics back.
void rewriteStats(Context* ctx, SeqCache* store, const std::vector<Removal>& removals,
                  const PairwiseStats::IdMap& idMap) {
    PairwiseStats stats(store);
    if (stats.read(ctx->statsPath, true)) {
        for (const Removal& r : removals)
            if (!stats.removeReadFileStats(r.path) && r.found && !stats.oldFormat)
                die("Error:  Unable to update project stats for Read File %s.\n", r.path.c_str());
        if (!stats.removeRepeatRegionsStats(idMap) || !stats.removeChimericSegmentsStats(idMap))
            die("Error:  Unable to update project stats.\n");
    }
    stats.write(ctx->statsPath);
}

// ---------------------------------------------------------------------------------------------
// Metrics head.

/// Text inside double quotes of the metrics file: a backslash before each backslash and quote.
std::string quotedText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

/// The file's path without links; an SFF file whose path does not resolve tries its project
/// link; else the path as recorded. Quoted for the metrics file.
std::string printedPath(const InputFile* in) {
    std::string out = in->path;
    char* real = realpath(in->path.c_str(), nullptr);
    if (real == nullptr && in->isSFFFile()) real = realpath(in->projectFilePath.c_str(), nullptr);
    if (real != nullptr) {
        out = real;
        free(real);
    }
    return quotedText(out);
}

/// One runData or pairedReadData section over the read files with that paired flag.
void writeReadSection(FILE* f, Context* ctx, SeqCache* seqCache, bool paired) {
    fputs(paired ? "pairedReadData\n" : "runData\n", f);
    fputs("{\n", f);
    bool runOpen = false;
    std::string runPath;
    const size_t numRefFiles = ctx->refFiles.size();
    for (size_t i = 0; i < ctx->readFiles.size(); ++i) {
        const InputFile* in = ctx->readFiles[i];
        if (in->pairedEnd != paired) continue;
        const size_t idx = numRefFiles + i;
        SAFE_ASSERT(idx < seqCache->sfmList.size());
        const SeqFile* sf = seqCache->sfmList[idx];
        SAFE_ASSERT(sf->inputFile != nullptr && !sf->inputFile->isRefSeq());
        const int kept = sf->numLongReads + sf->numShortReads;
        const uint64_t keptBases = sf->numLongBases + sf->numShortBases;
        const char* indent = "\t\t";
        if (in->region.empty()) {
            if (runOpen) fputs("\t}\n\n", f);
            runOpen = false;
            runPath.clear();
            fprintf(f, "\tfile\n\t{\n\t\tpath = \"%s\";\n\n", printedPath(in).c_str());
        } else {
            if (in->path != runPath) {
                if (runOpen) fputs("\t}\n\n", f);
                fprintf(f, "\trun\n\t{\n\t\tpath = \"%s\";\n\n", printedPath(in).c_str());
                runOpen = true;
                runPath = in->path;
            }
            fputs("\t\tregion\n\t\t{\n", f);
            fprintf(f, "\t\t\tname                 = \"%s\";\n", in->region.c_str());
            fprintf(f, "\t\t\tsffFile              = \"%s\";\n", quotedText(in->sffDirFilename).c_str());
            indent = "\t\t\t";
        }
        fprintf(f, "%snumberOfReads = %d, %d;\n", indent, sf->numReads, kept);
        fprintf(f, "%snumberOfBases = %s, %s;\n", indent, uint64tos(sf->numBases).c_str(),
                uint64tos(keptBases).c_str());
        if (paired) fprintf(f, "%snumWithPairedRead = %d;\n", indent, sf->numPairedReads);
        fputs(in->region.empty() ? "\t}\n\n" : "\t\t}\n\n", f);
        fflush(f);
    }
    if (runOpen) fputs("\t}\n", f);
    fputs("}\n\n", f);
}

}  // namespace

// -------------------------------------------------------------------------------------------------
// Read-file removal.

bool InitPhase::removeReadFiles(Context* ctx) {
    std::vector<Removal> removals;
    const std::vector<InputFile*> files = ctx->readFiles;
    for (InputFile* in : files) {
        if (!in->removeFlag && !in->midsChanged) continue;
        Removal r;
        r.path = in->isSFFFile() ? ctx->sffDir + "/" + in->sffDirFilename : in->path;
        r.keepFile = !in->isSFFFile() || in->midsChanged;
        if (in->removeFlag) {
            if (!ctx->removeReadFile(in))
                die("Error:  Unable to remove Read File %s from Context.\n", in->sffDirFilename.c_str());
        } else {
            in->midsChanged = false;
        }
        removals.push_back(r);
    }
    if (removals.empty()) return false;

    // The stored state of the previous runs, without importing anything.
    SeqCache* store = new SeqCache(ctx, false);
    ChordMatrix* graph = new ChordMatrix(new ChordCache(), store);
    store->pairInfo->readMetadata(ctx->pairMetadataPath);
    store->readAndUpdate(graph, true, false);
    if (!ctx->stateResetNeeded) {
        graph->constructorPart2();
        graph->read(ctx->cmmPath);
    }

    std::vector<int> dropList;
    for (int k = store->numRefFiles; k < store->getSeqFileCnt(); ++k) {
        const SeqFile* sf = store->sfmList[size_t(k)];
        if (sf->inputFile != nullptr && sf->inputFile->isRefSeq()) continue;
        for (Removal& r : removals) {
            if (sf->path == r.path) {
                dropList.push_back(k);
                r.found = true;
                break;
            }
        }
    }

    ctx->logger->print("Removing data files/multiplexing marked by velExclude...\n");
    PairwiseStats::IdMap idMap;
    if (!store->removeSFFFiles(dropList, graph, idMap))
        die("Error:  Unable to update internal Sequence and Chord structures.\n");

    // The state and the project file in one commit, then the links: a run stopped before the
    // commit repeats the removal, one stopped after it finds the marks gone.
    {
        AtomicFile::Batch batch(ctx->stateJournalPath);
        if (!dropList.empty()) {
            store->write(true, true);
            store->pairInfo->writeMetadata(ctx->pairMetadataPath);
            graph->write(ctx->cmmPath);
            rewriteStats(ctx, store, removals, idMap);
        }
        ctx->clearRemovedFiles();
        if (!ctx->serialize()) FileWrite::fail(ctx->projectXMLPath, kCannotUpdate, errno);
        if (!batch.commit()) FileWrite::fail(batch.failedPath(), "Error:  Cannot write project state files.\n", errno);
    }

    for (const Removal& r : removals) {
        ctx->logger->print("    %s\n", baseName(r.path).c_str());
        if (!r.keepFile) deleteReadFile(r.path);
    }
    delete graph;
    return true;
}

// -------------------------------------------------------------------------------------------------
// Metrics head.

void InitPhase::writeMetrics(Context* ctx, SeqCache* seqCache) {
    FILE* f = ctx->metricsFile;
    if (f == nullptr) return;

    const time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    std::string projectDir = ctx->projectDir;
    if (char* real = realpath(ctx->projectDir.c_str(), nullptr)) {
        projectDir = real;
        free(real);
    }
    const std::string stars(75, '*');
    fprintf(f, "/%s\n", stars.c_str());
    fputs("**\n", f);
    fputs("**         Velmor Metrics Results\n", f);
    fputs("**\n", f);
    fprintf(f, "**      Date of %s: %d/%02d/%02d %02d:%02d:%02d\n", ctx->isMapping() ? "Mapping" : "Assembly",
            lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    fprintf(f, "**      Project Directory: %s\n", projectDir.c_str());
    fprintf(f, "**      Software Release: %s\n", releaseText);
    fputs("**\n", f);
    fprintf(f, "%s/\n", stars.c_str());
    fputs("\n", f);
    fflush(f);

    fputs("/*\n**  Input information.\n*/\n\n", f);

    if (ctx->isMapping()) {
        fputs("referenceSequenceData\n{\n", f);
        for (size_t k = 0; k < ctx->refFiles.size(); ++k) {
            SAFE_ASSERT(k < seqCache->sfmList.size());
            const SeqFile* sf = seqCache->sfmList[k];
            SAFE_ASSERT(sf->fileType == InputFile::FASTA_FILE);
            fprintf(f, "\tfile\n\t{\n\t\tpath = \"%s\";\n", printedPath(ctx->refFiles[k]).c_str());
            fprintf(f, "\t\tnumberOfReads = %d;\n", sf->numReads);
            fprintf(f, "\t\tnumberOfBases = %s;\n", uint64tos(sf->numBases).c_str());
            fputs("\t}\n\n", f);
        }
        fflush(f);
        fputs("}\n\n", f);
    }

    writeReadSection(f, ctx, seqCache, false);
    bool anyPaired = false;
    for (const InputFile* in : ctx->readFiles) anyPaired = anyPaired || in->pairedEnd;
    if (anyPaired) writeReadSection(f, ctx, seqCache, true);
    fflush(f);
}

// -------------------------------------------------------------------------------------------------
// State resets.

void InitPhase::resetProgressLogFile(Context* ctx) { emptyFile(ctx->progressPath); }

void InitPhase::removeLeftoverTemporaries(Context* ctx) {
    DIR* dir = opendir(ctx->typeDir.c_str());
    if (dir == nullptr) return;
    const long self = long(getpid());
    std::vector<std::string> leftovers;
    while (const struct dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        long process = 0;
        if (!AtomicFile::isTempName(name, process) || process == self) continue;
        // A process that still runs (or that this one may not signal) keeps its files.
        if (process > 0 && (kill(pid_t(process), 0) == 0 || errno != ESRCH)) continue;
        leftovers.push_back(ctx->typeDir + "/" + name);
    }
    closedir(dir);
    for (const std::string& path : leftovers) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
}

void InitPhase::resetStatsMetadataFile(Context* ctx) { emptyStateFile(ctx->statsPath); }

void InitPhase::resetCMMMetadataFile(Context* ctx) { emptyStateFile(ctx->cmmPath); }

void InitPhase::resetSCMMetadataFile(Context* ctx) {
    emptyStateFile(ctx->sfmPath);
    emptyStateFile(ctx->scmPath);
    emptyStateFile(ctx->seedTableMetadataPath);
    for (const std::string* path :
         {&ctx->guiMetadataPath, &ctx->pairMetadataPath, &ctx->hcDiffsMetadataPath, &ctx->repeatRegionMetadataPath,
          &ctx->geneDepthMetadataPath, &ctx->refStatusMetadataPath, &ctx->geneStatusMetadataPath,
          &ctx->chimericMetadataPath, &ctx->hcStructVarsMetadataPath, &ctx->appendedLengthsPath})
        removeQuietly(*path);
}

void InitPhase::resetProjectMetadataFiles(Context* ctx) {
    // One commit: a run ended in the middle finds the old state or none.
    AtomicFile::Batch batch(ctx->stateJournalPath);
    resetSCMMetadataFile(ctx);
    resetCMMMetadataFile(ctx);
    resetStatsMetadataFile(ctx);
    if (!batch.commit()) FileWrite::fail(batch.failedPath(), kCannotUpdate, errno);
}
