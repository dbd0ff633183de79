/*
 * Encodes alignments as BAM binary records and feeds them to a BGZF stream. open writes the magic,
 * the header text and the reference table, so it has to succeed before save is called. save packs
 * one alignment into the reused buffer `record` and passes the bytes on. pack touches no file: it
 * appends to the string it is given and puts that string back as it was when the alignment cannot
 * be encoded.
 */
#include "output/BamFileWriter.h"

#include <cstdint>

namespace {

// Builds the bytes by shifting, so the output is little-endian on any host: 0x0102 becomes 02 01
// 00 00.
void putU32(std::string& s, uint32_t v) {
    char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    s.append(b, 4);
}

/// Smallest bin holding [begin, end), as the BAM index computes it.
uint32_t minimumBin(int begin, int end) {
    // Turns the exclusive end into the last covered base. Without it [0, 16384) would spill into
    // bin 585 instead of fitting bin 4681.
    --end;
    if ((begin >> 14) == (end >> 14)) return uint32_t(4681 + (begin >> 14));
    if ((begin >> 17) == (end >> 17)) return uint32_t(585 + (begin >> 17));
    if ((begin >> 20) == (end >> 20)) return uint32_t(73 + (begin >> 20));
    if ((begin >> 23) == (end >> 23)) return uint32_t(9 + (begin >> 23));
    if ((begin >> 26) == (end >> 26)) return uint32_t(1 + (begin >> 26));
    return 0;
}

/// 4-bit code of every byte as a base; -1 for a letter BAM has no code for.
struct BaseCodes {
    int8_t code[256];
    BaseCodes() {
        static const char codes[] = "=ACMGRSVTWYHKDBN";
        for (int c = 0; c < 256; c++) code[c] = -1;
        for (int i = 0; i < 16; i++) code[uint8_t(codes[i])] = int8_t(i);
    }
};

// Lower-case letters have no entry and give -1, which makes pack refuse the read. The cast keeps
// bytes above 127 from becoming negative indexes.
int baseCode(char c) {
    static const BaseCodes table;
    return table.code[uint8_t(c)];
}

int cigarCode(char c) {
    static const char codes[] = "MIDNSHP=X";
    for (int i = 0; i < 9; i++)
        if (codes[i] == c) return i;
    return -1;
}

}  // namespace

bool BamFileWriter::open(const std::string& path, const std::string& headerText, const BamTools::RefVector& refs) {
    if (!bgzf.open(path)) return false;
    record.clear();
    record.append("BAM\1", 4);
    putU32(record, uint32_t(headerText.size()));
    record.append(headerText);
    putU32(record, uint32_t(refs.size()));
    for (const BamTools::RefData& r : refs) {
        // The stored length counts the terminating NUL, which the append below copies too.
        putU32(record, uint32_t(r.RefName.size() + 1));
        record.append(r.RefName.c_str(), r.RefName.size() + 1);
        putU32(record, uint32_t(r.RefLength));
    }
    bgzf.write(record.data(), record.size());
    return true;
}

bool BamFileWriter::pack(const BamTools::BamAlignment& al, std::string& out) {
    const uint32_t nameLen = uint32_t(al.Name.size() + 1);
    const uint32_t numOps = uint32_t(al.CigarData.size());
    const uint32_t queryLen = al.QueryBases == "*" ? 0 : uint32_t(al.QueryBases.size());
    const uint32_t seqLen = queryLen > 0 ? (queryLen + 1) / 2 : 0;
    const uint32_t tagLen = uint32_t(al.TagData.size());
    const uint32_t bin = minimumBin(al.Position, al.GetEndPosition());
    const size_t start = out.size();
    // The block length leaves out its own four bytes; 32 covers the eight fixed words that follow.
    // A 2-letter name, one CIGAR operation, 5 bases and no tags give 32 + 3 + 4 + 3 + 5 = 47.
    putU32(out, 32 + nameLen + 4 * numOps + seqLen + queryLen + tagLen);
    putU32(out, uint32_t(al.RefID));
    putU32(out, uint32_t(al.Position));
    putU32(out, (bin << 16) | (uint32_t(al.MapQuality) << 8) | nameLen);
    putU32(out, (al.AlignmentFlag << 16) | numOps);
    putU32(out, queryLen);
    putU32(out, uint32_t(al.MateRefID));
    putU32(out, uint32_t(al.MatePosition));
    putU32(out, uint32_t(al.InsertSize));
    out.append(al.Name.c_str(), nameLen);
    for (const BamTools::CigarOp& op : al.CigarData) {
        const int code = cigarCode(op.Type);
        if (code < 0) {
            out.resize(start);
            return false;
        }
        // The length sits above a 4-bit operation code: 5D is 5 * 16 + 2 = 82.
        putU32(out, (op.Length << 4) | uint32_t(code));
    }
    if (queryLen > 0) {
        const size_t seqAt = out.size();
        out.append(seqLen, '\0');
        char* p = &out[seqAt];
        for (uint32_t i = 0; i < queryLen; i++) {
            const int code = baseCode(al.QueryBases[i]);
            if (code < 0) {
                out.resize(start);
                return false;
            }
            // Even bases take the high half of a byte, odd ones the low half, so "ACG" packs to
            // 0x12 0x40. The zero fill leaves the spare half empty for an odd length.
            if (i % 2 == 0)
                p[i / 2] = char(code << 4);
            else
                p[i / 2] = char(p[i / 2] | code);
        }
        const std::string& q = al.Qualities;
        // Missing qualities become 0xFF for every base. Otherwise the text offset of 33 is removed
        // ('I' gives 40), and a string shorter than the bases is padded with 0xFF.
        if (q.empty() || q == "*" || q[0] == char(0xFF)) {
            out.append(queryLen, char(0xFF));
        } else {
            for (uint32_t i = 0; i < queryLen; i++) out.push_back(i < q.size() ? char(q[i] - 33) : char(0xFF));
        }
    }
    out.append(al.TagData);
    return true;
}

bool BamFileWriter::save(const BamTools::BamAlignment& al) {
    record.clear();
    if (!pack(al, record)) return false;
    bgzf.write(record.data(), record.size());
    return !bgzf.failed();
}
