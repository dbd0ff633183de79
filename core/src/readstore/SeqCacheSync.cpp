/*
 * Brings the cache up to the project's file lists: loads the stored state, then adds the files
 * that aren't in it yet. Stored files must come in project order, references before reads, so one
 * running index, fileCnt, pairs the two lists; a mismatch ends the run. With readOnly it stops
 * after loading, and with keepStale it also judges whether the loaded state still fits the
 * project.
 */
#include "readstore/SeqCache.h"

#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqTrim.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "util/stringbuffer.h"

namespace {
const char* const kCannotSync =
    "Error:  Cannot synchronize the project metadata files.\n        Please re-run project from the scratch using -r option.\n";

// Whether the stored file at k is the project's file in.
bool sameFile(const SeqFile* stored, const InputFile* in) {
    // SFF files are compared by their link name, as the table stores them; others by full path.
    if (stored->fileType == InputFile::SFF_FILE) return stored->fileName == in->sffDirFilename;
    return stored->path == in->getProjectFilePath();
}
}  // namespace

void SeqCache::readAndUpdate(ChordMatrix* graph, bool readOnly, bool keepStale) {
    readMetadata(context->sfmPath, context->scmPath, context->sffDir, context->refSetCount, keepStale);
    if (!keepStale) {
        storedRefSetCount = context->refSetCount;
    } else if (!stale) {
        // A state kept for reading is also stale if a read file is marked for removal or the file
        // lists differ in number, order or name. The size test comes first because the loops below
        // index sfmList by project position.
        bool removal = false;
        for (const InputFile* in : context->readFiles) removal = removal || in->removeFlag;
        const size_t numProjectFiles = context->refFiles.size() + context->readFiles.size();
        if (removal || sfmList.size() != numProjectFiles) {
            stale = true;
        } else {
            size_t k = 0;
            for (const InputFile* in : context->refFiles) stale = stale || !sameFile(sfmList[k++], in);
            for (const InputFile* in : context->readFiles) stale = stale || !sameFile(sfmList[k++], in);
        }
    }
    if (readOnly) return;

    numRefSeqs = numRefFiles = 0;
    int fileCnt = 0;
    Sequence* work = nullptr;
    stringbuffer* text = nullptr;
    for (InputFile* in : context->refFiles) {
        if (fileCnt < int(sfmList.size())) {
            if (sfmList[size_t(fileCnt)]->path != in->getProjectFilePath()) return die(kCannotSync);
        } else {
            SAFE_ASSERT((int)sfmList.size() == fileCnt);
            checkFileRoom(in);
            if (!work) {
                work = new Sequence();
                text = new stringbuffer(1000000);
            }
            addFastaFile(in, graph, work, text);
        }
        ++numRefFiles;
        numRefSeqs += sfmList[size_t(fileCnt)]->numReads;
        ++fileCnt;
        context->checkForVelHalt();
    }
    delete work;
    delete text;

    // Compares the stored read files with the project's: 5 stored files with 2 references leave 3,
    // so with 5 read files there is work to do and the trim reports are appended to. They start
    // afresh when no read file is stored.
    const bool newReads = int(sfmList.size()) - numRefFiles < int(context->readFiles.size());
    if (newReads && (!seqTrim->vectorDatabase.empty() || !seqTrim->screeningDatabase.empty())) {
        seqTrim->initVectorDatabase();
        screening = true;
    } else if (newReads && (context->tesselMappingMode || context->cDNAMode)) {
        screening = true;
    }
    if (newReads) openTrimFile(int(sfmList.size()) == numRefFiles);

    for (InputFile* in : context->readFiles) {
        if (fileCnt < int(sfmList.size())) {
            if (!sameFile(sfmList[size_t(fileCnt)], in)) return die(kCannotSync);
        } else {
            SAFE_ASSERT((int)sfmList.size() == fileCnt);
            if (in->isSFFFile())
                addSFFFile(in);
            else
                addFastaFile(in);
        }
        ++fileCnt;
        context->checkForVelHalt();
    }
    if (newReads) closeTrimFile();
    storedRefSetCount = context->refSetCount;
    setUseShortReads();
}
