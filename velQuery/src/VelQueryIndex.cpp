// The contig index ".GuiMetadata": head and index list at start-up, records on demand.
#include <sys/stat.h>

#include <cstring>

#include "project/Context.h"
#include "query/VelQuery.h"
#include "readstore/SeqCache.h"
#include "util/BinaryIO.h"
#include "util/Failure.h"
#include "util/IntNull.h"

namespace {

// The first text is sent as a reply and carries the end marker; the second is handed to fatal.
const char* const kFormatLines = "Error:  Invalid format of project state files.\nendOfFile\n";
const char* const kFormatError = "Error:  Invalid format of project state files.\n";

// A failed fstat gives 0. No record fits in a file of size 0, so readContigMetadata then refuses
// the read.
uint64_t fileSize(FILE* fp) {
    struct stat st;
    return fstat(fileno(fp), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

// Chord entry and second-list entry sizes by index version.
size_t chordEntrySize(int version) { return version == 3 ? 15 : version == 2 ? 14 : 11; }
// Version 1 stores a 4-byte value and two single bytes, 6 in all; later versions widen the two to
// 2 bytes each, which makes 8.
size_t seqEntrySize(int version) { return version == 1 ? 6 : 8; }

}  // namespace

// Reads the 16-byte head (magic, version, offset of the list), jumps to the list and fills
// contigIndexList, refSeqList and refEntries_ in one pass. A file that cannot be opened or has
// another magic returns false without a message; a malformed one also reports an error. A list
// with no entries is a success.
bool VelQuery::readContigMetadataIndex(const std::string& path) {
    FILE* fp = fopen(path.c_str(), "rb");
    if (fp == nullptr) return false;
    const uint64_t size = fileSize(fp);
    const bool mapping = context->isMapping();
    auto fail = [&](const char* lines) {
        fclose(fp);
        outputFmtToStdOut("%s", lines);
        return false;
    };

    // Large enough for any name, whose length is a single byte and so at most 255.
    unsigned char buf[256];
    if (fread(buf, 1, 16, fp) < 16) return fail(kFormatLines);
    if (getuint32(buf) != GUI_MAGIC) {
        fclose(fp);
        return false;
    }
    indexVersion = int32_t(getuint32(buf + 4));
    // Version 0 kept its index elsewhere; it is not read.
    if (indexVersion < 1 || indexVersion > 3) return fail(kFormatLines);
    const uint64_t indexOffset = getuint64(buf + 8);
    if (indexOffset > size || fseeko(fp, off_t(indexOffset), SEEK_SET) != 0 || fread(buf, 1, 4, fp) < 4)
        return fail(kFormatLines);
    const int32_t count = int32_t(getuint32(buf));
    if (count <= 0) {
        fclose(fp);
        return true;
    }
    // Every entry takes at least its fixed part: a count the file cannot hold is refused.
    const size_t fixedLen = mapping ? 30 : 17;
    // The 4 bytes of the count were read from indexOffset on, so with a size from fstat the
    // subtraction cannot wrap. For example, 100 mapping entries need at least 3000 bytes.
    if (uint64_t(count) * fixedLen > size - indexOffset - 4) return fail(kFormatLines);
    contigIndexList.reserve(size_t(count));
    const bool cdnaRefs = mapping && context->cDNAMode && context->referenceMode == Context::REFERENCE_CDNA;
    // Only a starting capacity; the list grows past it when needed.
    refSeqList.reserve(cdnaRefs ? 10000 : 100);

    unsigned runningCol = 0;
    int lastRefId = 0;
    for (int i = 0; i < count; i++) {
        if (fread(buf, 1, fixedLen, fp) < fixedLen) return fail(kFormatLines);
        ContigIndexMetadata e;
        e.numCols = int(getuint32(buf));
        e.numBases = int(getuint32(buf + 4));
        int refId = INTNULL;
        // A mapping entry holds columns at 0, bases at 4, reference id at 8, gap flag at 12, start
        // at 13, end at 17, record offset at 21 and name length at 29. An assembly entry has the
        // record offset at 8 and the name length at 16.
        if (mapping) {
            refId = int(getuint32(buf + 8));
            e.isGap = buf[12] != 0;
            e.startPos = int(getuint32(buf + 13));
            e.endPos = int(getuint32(buf + 17));
            e.fileOffset = getuint64(buf + 21);
        } else {
            e.startPos = 1;
            e.endPos = e.numBases;
            e.fileOffset = getuint64(buf + 8);
        }
        const size_t nameLen = buf[fixedLen - 1];
        if (fread(buf, 1, nameLen, fp) < nameLen) return fail(kFormatLines);
        e.name.assign(reinterpret_cast<const char*>(buf), nameLen);

        bool newRef = true;
        if (!mapping) {
            // Every assembly contig becomes a reference of its own, so newRef stays true and the
            // reference index equals the entry index.
            refSeqList.push_back(RefSeqInfo{INTNULL, e.numBases, "RefSeq_" + e.name});
        } else {
            // A reference id outside the read store cannot be named or measured.
            if (refId < 0 || refId >= seqCache->getNumSequences()) return fail(kFormatLines);
            // Only the previous entry is compared, so entries of one reference must lie side by
            // side to be grouped. Ids 5, 5, 7 give two references with the entry ranges 0 to 2 and
            // 2 to 3, ends exclusive.
            newRef = i == 0 || refId != lastRefId;
            if (newRef) {
                const char* accno = seqCache->getAccno(refId);
                refSeqList.push_back(RefSeqInfo{refId, seqCache->getSeqLength(refId), accno ? accno : ""});
            }
            lastRefId = refId;
        }
        e.refSeqIdx = int(refSeqList.size()) - 1;
        if (mapping) {
            // Unsigned arithmetic covers both ends: position 0 wraps to the largest value and is
            // refused, and the highest position accepted is length + 1. A reference of 100 bases
            // allows 1 to 101.
            const uint32_t len = uint32_t(refSeqList.back().refSeqLength);
            if (len < uint32_t(e.startPos) - 1 || len < uint32_t(e.endPos) - 1)
                return fail("Error:  Invalid format of project state files (depth > 1).\nendOfFile\n");
        }
        if (newRef) {
            // Columns are counted per reference. After this restart, entries of 50 and 30 columns
            // take 0 to 50 and 50 to 80.
            runningCol = 0;
            // Opens an empty range, which the last line of the loop extends by each entry of the
            // reference. refEntries_ thus stays parallel to refSeqList.
            refEntries_.push_back({i, i});
        }
        e.startCol = i == 0 ? unsigned(e.startPos) - 1 : runningCol;
        e.endCol = e.startCol + unsigned(e.numCols);
        runningCol = e.endCol;
        e.contigIdx = i;
        contigIndexList.push_back(std::move(e));
        refEntries_.back().second = i + 1;
    }
    fclose(fp);
    return true;
}

// Opens the index file anew for each call and reads the record at the entry's offset: two counts,
// the text, the chord list and the second list, in that order. Malformed data goes to fatal, not
// into an error reply. contigIdx and the section columns of the record are left to the caller.
bool VelQuery::readContigMetadata(const ContigIndexMetadata& entry, ContigMetadata& record) {
    FILE* fp = fopen(context->guiMetadataPath.c_str(), "rb");
    if (fp == nullptr) die("Error:  Cannot read project state files.\n");
    const uint64_t size = fileSize(fp);
    auto fail = [&]() {
        fclose(fp);
        fatal("%s", kFormatError);
    };
    unsigned char buf[16];
    if (entry.fileOffset > size || fseeko(fp, off_t(entry.fileOffset), SEEK_SET) != 0 || fread(buf, 1, 8, fp) < 8)
        fail();
    // Held in 64 bits so that the size products below cannot overflow, even with the largest
    // 32-bit counts.
    const uint64_t numChords = getuint32(buf), numSeqs = getuint32(buf + 4);
    const size_t ce = chordEntrySize(indexVersion), se = seqEntrySize(indexVersion);
    // The whole record must lie in the file before anything is sized from it.
    if (entry.numCols < 0 ||
        entry.fileOffset + 8 + uint64_t(entry.numCols) + numChords * ce + numSeqs * se > size)
        fail();

    // Clearing keeps the capacity, so a record object that is used again need not allocate anew.
    record.chordList.clear();
    record.seqList.clear();
    record.consensus.clear();
    record.consensus.reserve(size_t(entry.numCols));
    if (readBuf_.empty()) readBuf_.resize(128);
    size_t left = size_t(entry.numCols);
    while (left > 0) {
        // Reading in pieces keeps the shared buffer at 10000 bytes or less, however long the text
        // is; 25000 columns take three reads.
        const size_t piece = left < 10000 ? left : 10000;
        if (readBuf_.size() < piece) readBuf_.resize(piece);
        const size_t got = fread(readBuf_.data(), 1, piece, fp);
        // The text may hold no zero byte; one inside it marks the record as malformed.
        if (memchr(readBuf_.data(), 0, got) != nullptr) fail();
        record.consensus.append(reinterpret_cast<const char*>(readBuf_.data()), got);
        // A short read only ends the loop; the length test after it then rejects the record.
        if (got < piece) break;
        left -= piece;
    }
    if (record.consensus.size() != size_t(entry.numCols)) fail();

    record.chordList.reserve(size_t(numChords));
    for (uint64_t k = 0; k < numChords; k++) {
        if (fread(buf, 1, ce, fp) < ce) fail();
        ChordInfo ci;
        ci.chordId = int(getuint32(buf));
        // Version 1 uses single bytes for the chord start, chord end and base count, so an entry
        // is 4 + 1 + 1 + 4 + 1 = 11 bytes. The later layouts use 2 bytes for each of these.
        if (indexVersion == 1) {
            ci.chordStart = buf[4];
            ci.chordEnd = buf[5];
            ci.basePos = int(getuint32(buf + 6));
            ci.numBases = buf[10];
        } else {
            ci.chordStart = uint16_t(getuint16(buf + 4));
            ci.chordEnd = uint16_t(getuint16(buf + 6));
            // Version 3 puts the flipped flag at byte 8, which moves the base position from 8 to 9
            // and the base count from 12 to 13.
            const size_t f = indexVersion == 3 ? 1 : 0;
            ci.flipped = f ? uint8_t(buf[8] != 0) : 0;
            ci.basePos = int(getuint32(buf + 8 + f));
            ci.numBases = uint16_t(getuint16(buf + 12 + f));
        }
        record.chordList.push_back(ci);
    }
    record.seqList.reserve(size_t(numSeqs));
    for (uint64_t k = 0; k < numSeqs; k++) {
        if (fread(buf, 1, se, fp) < se) fail();
        SeqInfo si;
        si.value = int32_t(getuint32(buf));
        si.a = uint16_t(se == 8 ? getuint16(buf + 4) : buf[4]);
        si.b = uint16_t(se == 8 ? getuint16(buf + 6) : buf[5]);
        record.seqList.push_back(si);
    }
    fclose(fp);
    return true;
}

ContigIndexMetadata VelQuery::getContigIndexMetadata(int idx) const {
    SAFE_ASSERT(idx >= 0 && idx < (int)contigIndexList.size());
    return contigIndexList[size_t(idx)];
}

// idx is a position in refSeqList, not a read-store id.
RefSeqInfo VelQuery::getRefSeqMetadata(int idx) const {
    SAFE_ASSERT(idx >= 0 && idx < (int)refSeqList.size());
    return refSeqList[size_t(idx)];
}
