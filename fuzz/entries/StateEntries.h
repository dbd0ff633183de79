#pragma once
// Fuzz entries of the engine's state-file readers. Each input replaces one state file of a
// project made by a real run (fuzz/state/<type>/: a mapping and an assembly project of a small
// part of sample/, written by fuzz/state_seeds.sh); the project is opened and its state read as
// the engine's start-up does. The committed files hold "@PROJECT@" for the project directory and
// "@DATA@" for the directory of the read files; the entry puts its own back in them and in the
// input.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzScratch.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "project/ProjectFiles.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/Logger.h"

#ifndef VEL_SOURCE_DIR
#error "the state entries need VEL_SOURCE_DIR (the source tree holding fuzz/state/)"
#endif

namespace fuzz {

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/// The committed files of a project type directory, by name; read once per process.
inline const std::map<std::string, std::string>& stateTemplate(const std::string& type) {
    static std::map<std::string, std::map<std::string, std::string>> cache;
    auto found = cache.find(type);
    if (found != cache.end()) return found->second;
    std::map<std::string, std::string>& files = cache[type];
    const std::string dir = std::string(VEL_SOURCE_DIR) + "/fuzz/state/" + type;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) scratchFailed(dir);
    while (struct dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        FILE* f = fopen(path.c_str(), "rb");
        if (f == nullptr) scratchFailed(path);
        std::string bytes;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        fclose(f);
        files[e->d_name] = bytes;
    }
    closedir(d);
    return files;
}

/// A copy of the committed project of the type ("mapping" or "assembly") whose state file
/// `fuzzed` holds the input, opened as the engine opens it.
class StateProject {
public:
    ScratchSubdir dir;
    std::unique_ptr<Context> ctx;

    StateProject(const std::string& type, const std::string& fuzzed, const uint8_t* data, size_t size) {
        static Logger progress(static_cast<FILE*>(nullptr));
        const std::string typeDir = dir.file(type);
        if (mkdir(typeDir.c_str(), 0700) != 0) scratchFailed(typeDir);
        for (const auto& f : stateTemplate(type)) put(typeDir + "/" + f.first, f.second);
        put(typeDir + "/" + fuzzed, std::string(reinterpret_cast<const char*>(data), size));
        ctx.reset(new Context(dir.path(), type, false));
        ctx->deserialize();
        ctx->logger = &progress;
        ctx->numCPU = 1;
    }

    /// The read store and chord graph of the start-up, the stored pairs and files read; the
    /// graph owns the store.
    std::unique_ptr<ChordMatrix> openGraph() {
        SeqCache* store = new SeqCache(ctx.get(), false);
        std::unique_ptr<ChordMatrix> graph(new ChordMatrix(new ChordCache(), store));
        readStore(*store, graph.get());
        return graph;
    }
    /// The read store alone, for inputs that leave the file table as the run wrote it: nothing
    /// is imported, so no graph is needed (an empty chord cache costs a large table).
    std::unique_ptr<SeqCache> openStore() {
        std::unique_ptr<SeqCache> store(new SeqCache(ctx.get(), false));
        readStore(*store, nullptr);
        return store;
    }

private:
    void readStore(SeqCache& store, ChordMatrix* graph) {
        store.pairInfo->readMetadata(ctx->pairMetadataPath);
        store.readAndUpdate(graph, false, false);
        store.pairInfo->setOtherIds(&store);
    }
    void put(const std::string& path, const std::string& bytes) {
        const std::string text =
            replaceAll(replaceAll(bytes, "@PROJECT@", dir.path()), "@DATA@", std::string(VEL_SOURCE_DIR) + "/fuzz/state");
        writeFile(path, text.data(), text.size());
    }
};

/// ".SeqFileMetadata": the read store's file table, then its reads' lengths and names.
inline void seqFileEntry(const uint8_t* data, size_t size) {
    StateProject p("mapping", sfmBasename, data, size);
    std::unique_ptr<ChordMatrix> graph = p.openGraph();
    SeqCache* store = graph->getSeqCache();
    for (int id = 0; id < store->getNumSequences(); ++id) store->getAccno(id);
}

/// ".SeqCacheMetadata": the read store's entries, then each read's name, and each read decoded
/// from its read file at the stored offset.
inline void seqCacheEntry(const uint8_t* data, size_t size) {
    StateProject p("mapping", scmBasename, data, size);
    std::unique_ptr<ChordMatrix> graph = p.openGraph();
    SeqCache* store = graph->getSeqCache();
    for (int id = 0; id < store->getNumSequences(); ++id) {
        store->getAccno(id);
        if (!store->isRefSeq(id)) store->getSequence(id, true, true, false, false);
    }
}

/// ".PairMetadata": libraries and templates, with the mates linked and printed.
inline void pairEntry(const uint8_t* data, size_t size) {
    StateProject p("mapping", pairMetadataBasename, data, size);
    std::unique_ptr<SeqCache> store = p.openStore();
    PairedEndInfo* pairs = store->pairInfo;
    for (int id = 0; id < store->getNumSequences(); ++id) pairs->getPairOtherId(id);
    pairs->writeMetadata(p.dir.file("pairs.out"));
}

/// ".ChordMatrixMetadata": read whole into the start-up's graph, then chord by chord through
/// the offset table into a second one, as the query server does.
inline void chordEntry(const std::string& type, const uint8_t* data, size_t size) {
    // The column arrays of assembly chords go back to a pool, which is emptied after the graphs
    // are gone, also when an error unwinds (else the pool reads as a leak at exit).
    struct PoolRelease {
        ~PoolRelease() { Chord::freeColArrays(); }
    } release;
    StateProject p(type, cmmBasename, data, size);
    {
        std::unique_ptr<ChordMatrix> graph = p.openGraph();
        graph->constructorPart2();
        graph->read(p.ctx->cmmPath);
    }
    const int numChords = ChordMatrix::readNumChords(p.ctx->cmmPath);
    // The offset table holds 8 bytes a chord: a larger count is not sized from.
    if (numChords == INTNULL || numChords <= 0 || uint64_t(numChords) > size / 8) return;
    std::unique_ptr<ChordMatrix> graph = p.openGraph();
    graph->constructorPart2();
    graph->getChordCache()->reset(numChords);
    std::vector<std::pair<int, uint64_t>> offsets;
    for (int id = numChords - 1; id >= 0; id -= 2) offsets.emplace_back(id, 0);
    if (graph->readChordOffsets(p.ctx->cmmPath, offsets)) graph->read(p.ctx->cmmPath, offsets);
}

inline void chordMappingEntry(const uint8_t* data, size_t size) { chordEntry("mapping", data, size); }
inline void chordAssemblyEntry(const uint8_t* data, size_t size) { chordEntry("assembly", data, size); }

/// The read store reader's designed reports of a table that disagrees with the project, of a
/// file that is neither FASTA nor FASTQ or an SFF file without its header, of an entry without
/// a stored size whose next offset is not beyond its own, and of pair marks on reads that the
/// pair state gives no mate or library: internal errors by design.
#define VEL_STORE_STATE_ASSERTIONS                                                                   \
    "false", "n > 0", "inFile->isSFFFile() == (sffLine > 0)",                                        \
        "noQualFormat || (!noQualFormat && inFile->hasQual() == (qualFileFlag > 0))",                \
        "(int)sfmList.size() == fileCnt", "offset < nextOffset",                                     \
        "libId >= 0 && libId < (int)libraries.size()", "otherId != INTNULL", "otherLibId != INTNULL"

/// The chord graph reader's designed reports of bad records, with the node's own checks of its
/// read range, offset and length that the reader leaves to it: internal errors by design.
#define VEL_CHORD_STATE_ASSERTIONS                                                                   \
    "whole || chordId == offsets[size_t(r)].first", "len >= 0 && len < MAX_CHORD_LEN",              \
        "chordId >= 0 && chordId < numChords", "seqId >= 0 && seqId < numSeq",                       \
        "(start <= end && end - start <= maxSpan) || (start > end && start - end <= maxSpan)",       \
        "len >= 0 && len < 256", "int(seqId) < numSeq", "seqId < uint32_t(numSeq)",                   \
        "(start <= end && end - start <= 256) || (start > end && start - end <= 256)",               \
        "cnList[cnCtr]->getSeqId() >= g", "cn->getSeqStart() <= nextPos",                             \
        "getChord(chordId) == __null", "startPos >= 1 && endPos >= 0",                               \
        "endPos - startPos <= MAX_CHORD_LEN", "startPos - endPos <= MAX_CHORD_LEN",                  \
        "offset >= 0 && offset < MAX_CHORD_LEN", "length >= 0 && length < MAX_CHORD_LEN"

}  // namespace fuzz
