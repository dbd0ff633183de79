/*
 * Reads SFF flowgram files: the file header, then the read entries one after another, and the XML
 * manifest kept in the index block. readHeader must run first, because nextEntry needs its flow
 * count and index position. The caller keeps pos between nextEntry calls, and it moves on by the
 * size of each entry read. Lengths from the file are checked before they decide how much is read,
 * and a broken file ends in die.
 */
#include "reads/SffFormat.h"

#include <sys/stat.h>

#include "util/BinaryIO.h"
#include "util/Failure.h"

namespace {
const char* kInvalidSff = "Error:  Invalid SFF file format:  %s\n";
const char* kReadError = "Error:  SFF read error at offset %d.\n";
}  // namespace

void SffFormat::parseFixedHeader(const unsigned char* p, SffHeader& h) {
    h.magic = getuint32(p);
    h.version = getuint32(p + 4);
    h.indexOffset = getuint64(p + 8);
    h.indexLength = getuint32(p + 16);
    h.numReads = getuint32(p + 20);
    h.headerLength = uint16_t(getuint16(p + 24));
    h.keyLength = uint16_t(getuint16(p + 26));
    h.numFlows = uint16_t(getuint16(p + 28));
    h.flowgramFormat = uint8_t(getuint8(p + 30));
}

void SffFormat::parseEntryHeader(const unsigned char* p, SffEntryHeader& h) {
    h.headerLength = uint16_t(getuint16(p));
    h.nameLength = uint16_t(getuint16(p + 2));
    h.numBases = getuint32(p + 4);
    h.clipQualLeft = uint16_t(getuint16(p + 8));
    h.clipQualRight = uint16_t(getuint16(p + 10));
    h.clipAdapterLeft = uint16_t(getuint16(p + 12));
    h.clipAdapterRight = uint16_t(getuint16(p + 14));
}

// A true result also means that the entry, padding included, fits in a buffer of MAX_ENTRY_BYTES,
// which nextEntry relies on when it reads the rest of the entry.
bool SffFormat::entryFits(const SffEntryHeader& h, uint64_t numFlows, uint64_t bytesPerFlow) {
    if (h.numBases == 0 || h.numBases > MAX_BASES || numFlows > MAX_FLOWS) return false;
    if (h.nameLength > MAX_NAME || h.headerLength < ENTRY_HEADER_BYTES + uint32_t(h.nameLength)) return false;
    return entrySize(h, numFlows, bytesPerFlow) <= MAX_ENTRY_BYTES;
}

uint64_t SffFormat::entrySize(const SffEntryHeader& h, uint64_t numFlows, uint64_t bytesPerFlow) {
    const uint64_t d = dataLength(numFlows, bytesPerFlow, h.numBases);
    // The header length is taken as stored; only the data part gets its padding computed here.
    return h.headerLength + d + padding(d);
}

void SffFormat::readHeader(FILE* fp, const std::string& path, SffHeader& h) {
    unsigned char fixed[FIXED_HEADER_BYTES];
    if (fseeko(fp, 0, SEEK_SET) != 0) return die(kInvalidSff, path.c_str());
    getBytes(fp, FIXED_HEADER_BYTES, fixed, path);
    parseFixedHeader(fixed, h);
    if (h.magic != MAGIC || h.version != VERSION) return die(kInvalidSff, path.c_str());
    // The header must hold its flow characters and key.
    if (uint32_t(h.headerLength) < uint32_t(FIXED_HEADER_BYTES) + h.numFlows + h.keyLength)
        return die(kInvalidSff, path.c_str());
    // The check above keeps this size from going negative and keeps the two assigns within rest.
    // Reading all of rest also leaves the stream at the end of the header.
    std::vector<unsigned char> rest(size_t(h.headerLength - FIXED_HEADER_BYTES));
    if (!rest.empty()) getBytes(fp, rest.size(), rest.data(), path);
    h.flowChars.assign(reinterpret_cast<const char*>(rest.data()), h.numFlows);
    h.key.assign(reinterpret_cast<const char*>(rest.data()) + h.numFlows, h.keyLength);
}

bool SffFormat::nextEntry(FILE* fp, const SffHeader& h, const std::string& path, uint64_t& pos,
                          SffEntryInfo& info, std::vector<unsigned char>& buf) {
    bool seek = false;
    // The index may lie between entries. With an index of 300 bytes at 5000, pos jumps from 5000
    // to 5300.
    if (h.indexLength > 0 && pos == h.indexOffset) {
        pos += h.indexLength;
        seek = true;
    }
    if (seek || uint64_t(ftello(fp)) != pos) {
        if (fseeko(fp, off_t(pos), SEEK_SET) != 0) return die(kInvalidSff, path.c_str()), false;
    }
    // Sized once for the largest accepted entry, so a caller that passes the same buffer again
    // avoids further allocation.
    if (buf.size() < MAX_ENTRY_BYTES) buf.resize(MAX_ENTRY_BYTES);
    const size_t got = fread(buf.data(), 1, ENTRY_HEADER_BYTES, fp);
    if (got == 0) return false;                              // normal end of the file
    if (got < size_t(ENTRY_HEADER_BYTES)) {
        // Writers may pad an index at the end to a multiple of 8 without counting the padding
        // in its length: a short all-zero tail after the index ends the file.
        const bool afterIndex = h.indexLength > 0 && pos >= h.indexOffset + h.indexLength;
        bool zeros = true;
        for (size_t i = 0; i < got; ++i) zeros = zeros && buf[i] == 0;
        if (afterIndex && zeros) return false;
        return die(kInvalidSff, path.c_str()), false;  // a cut entry header
    }
    parseEntryHeader(buf.data(), info.header);
    const SffEntryHeader& e = info.header;
    // entryFits tests this too; testing it here first reports a wrong format instead of a read
    // error.
    if (e.headerLength < ENTRY_HEADER_BYTES + uint32_t(e.nameLength)) return die(kInvalidSff, path.c_str()), false;
    if (!entryFits(e, h.numFlows, BYTES_PER_FLOW)) return die(kReadError, int(pos)), false;
    const uint64_t size = entrySize(e, h.numFlows, BYTES_PER_FLOW);
    getBytes(fp, size_t(size - ENTRY_HEADER_BYTES), buf.data() + ENTRY_HEADER_BYTES, path);
    info.offset = pos;
    info.size = size;
    info.name.assign(reinterpret_cast<const char*>(buf.data()) + ENTRY_HEADER_BYTES, e.nameLength);
    // size includes the padding, so pos now names the next entry or the index.
    pos += size;
    return true;
}

// Returns false without an error when the index is too short or of another kind; broken lengths go
// to die. An empty manifest still gives true.
bool SffFormat::readManifest(FILE* fp, const SffHeader& h, const std::string& path, std::string& xml) {
    xml.clear();
    if (h.indexLength < 16) return false;
    unsigned char head[16];
    if (fseeko(fp, off_t(h.indexOffset), SEEK_SET) != 0 || fread(head, 1, 16, fp) != 16)
        return die(kInvalidSff, path.c_str()), false;
    if (getuint32(head) != MFT_MAGIC) return false;
    const uint32_t m = getuint32(head + 8);
    // The test for 16 bytes above keeps this from wrapping: an index of 100 bytes allows a
    // manifest of up to 84.
    if (m > h.indexLength - 16) return die(kInvalidSff, path.c_str()), false;
    // The manifest must also fit in what the file holds: a broken length must not size the buffer.
    struct stat st;
    const uint64_t at = h.indexOffset + 16;  // fits: the 16 bytes before it were read
    if (fstat(fileno(fp), &st) != 0 || uint64_t(st.st_size) < at || m > uint64_t(st.st_size) - at)
        return die(kInvalidSff, path.c_str()), false;
    xml.resize(m);
    if (m && fread(&xml[0], 1, m, fp) != m) return die(kInvalidSff, path.c_str()), false;
    return true;
}
