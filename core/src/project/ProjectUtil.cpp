/*
 * Checks whether a file at a new path holds the same reads as the store has recorded, by reading a
 * sample of them from it. The ids come from nextSampledId, the byte positions from the old
 * SeqFile, and the expected names and lengths from the SeqCache. The first mismatch is reported
 * and ends the check.
 */
#include "project/ProjectUtil.h"

#include <cstring>
#include <memory>

#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "util/Failure.h"

namespace {
// Drops a FASTQ pair suffix "/1" or "/2" from the first len characters; returns the digit or ' '.
char cutPairSuffix(const char* name, size_t& len) {
    // For "r7/2" with len 4, len becomes 2 and the digit is read at index 3. The text itself is
    // not altered, so callers must compare by length.
    if (len > 1 && name[len - 2] == '/' && (name[len - 1] == '1' || name[len - 1] == '2')) {
        len -= 2;
        return name[len + 1];
    }
    return ' ';
}
}  // namespace

// Steps by one through the start and near the end, and by 10000 between. With ids 0 to 50000 it
// visits 0 to 1000, then 11000, 21000, 31000 and 41000; the next step would overshoot, so it goes
// to 49000 and on one by one.
int ProjectUtil::nextSampledId(int id, int first, int last) {
    if (id - first <= 999 || last - id <= 1000) return id + 1;
    // This line is reached only when more than 1000 ids remain, so last - 1000 is still ahead of
    // id and the walk always advances.
    return id + 10000 > last ? last - 1000 : id + 10000;
}

bool ProjectUtil::compareSeqFileMetaData(SeqCache* store, SeqFile* oldFile, const std::string& newPath) {
    const int first = oldFile->firstSeqId;
    // An old file with no entries gives last = first - 1; the loop does not run and the result is
    // true.
    const int last = first + oldFile->getNumEntries() - 1;
    const InputFile::FileType type = oldFile->fileType;

    std::unique_ptr<InputFile> newIn;
    if (type == InputFile::SFF_FILE) {
        newIn.reset(new InputFile(newPath, newPath, "", "", false));
    } else {
        newIn.reset(new InputFile(newPath, type, true));  // display name from the path, no quality
    }
    // newFile is given a raw pointer to newIn, which is declared earlier and so is destroyed
    // later.
    SeqFile newFile(newIn.get(), store->getContext(), first, false);

    const bool isRefSeq = oldFile->inputFile && oldFile->inputFile->isRefSeq();
    SAFE_ASSERT(!isRefSeq || (isRefSeq && type == InputFile::FASTA_FILE));

    Sequence seq;
    for (int id = first; id <= last; id = nextSampledId(id, first, last)) {
        const SeqCacheMetadata& e = store->scmList[size_t(id)];
        const int storedLength = e.length;
        uint16_t clip = uint16_t(e.clipOffset());
        // The old file's positions are used on the new file: in an identical copy the read lies at
        // the same bytes.
        const uint64_t offset = oldFile->getFileByteOffset(id);
        const uint64_t size = oldFile->getFileByteSize(id);
        seq.clear();
        newFile.readSequence(&seq, offset, size, 0, 0, storedLength, clip, false, false, isRefSeq, false, false,
                             false, true, nullptr, false);

        const char* storedName = store->getAccno(id);
        if (!storedName) storedName = "";
        const char* fileName = seq.accno.c_str();
        const int fileLength = seq.length;
        size_t storedLen = strlen(storedName), fileLen = strlen(fileName);
        char storedPair = ' ', filePair = ' ';
        if (type == InputFile::SFF_FILE) {
            // The store's names of paired halves carry a suffix that is left out of the
            // comparison: "ABC_left" is compared as "ABC".
            if (e.hasFlag(SeqCacheMetadata::PAIR_LEFT))
                storedLen = storedLen >= 5 ? storedLen - 5 : 0;  // "_left"
            else if (e.hasFlag(SeqCacheMetadata::PAIR_RIGHT))
                storedLen = storedLen >= 6 ? storedLen - 6 : 0;  // "_right"
        } else if (type == InputFile::FASTQ_FILE) {
            storedPair = cutPairSuffix(storedName, storedLen);
            filePair = cutPairSuffix(fileName, fileLen);
        }
        // The pair digit matters only if the file's name has one: stored "r/1" matches "r" in the
        // file, but stored "r" does not match "r/1". Lengths are compared for references only.
        const bool match = storedLen == fileLen && (filePair == ' ' || filePair == storedPair) &&
                           (!isRefSeq || storedLength == fileLength) && strncmp(storedName, fileName, storedLen) == 0;
        if (!match) {
            // Ids count from 0, the message from 1.
            warn("Error:  Found sequence mismatch in source and destination files at sequence #%d:\n", id + 1);
            warn("        sequences \"%s\" %d bp and \"%s\" %d bp\n", storedName, storedLength, fileName, fileLength);
            return false;
        }
    }
    return true;
}
