#include "phases/AlignMapTask.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// A record is four 8-byte words; the padding bytes (17, 26 and 27) are masked out, so that
// comparing the words compares exactly the fields.
static_assert(sizeof(CHAR) == 32 && offsetof(CHAR, chord) == 0 && offsetof(CHAR, node) == 8 &&
                  offsetof(CHAR, c) == 12 && offsetof(CHAR, base) == 13 && offsetof(CHAR, marks1) == 14 &&
                  offsetof(CHAR, marks2) == 15 && offsetof(CHAR, marks20) == 16 && offsetof(CHAR, col) == 18 &&
                  offsetof(CHAR, mark) == 20 && offsetof(CHAR, weight) == 21 && offsetof(CHAR, strong) == 22 &&
                  offsetof(CHAR, free) == 23 && offsetof(CHAR, run) == 24 && offsetof(CHAR, pos) == 28,
              "CHAR layout: the masks below name its padding");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "masks are little-endian");
constexpr uint64_t kMask2 = ~(uint64_t(0xff) << 8);   // byte 17
constexpr uint64_t kMask3 = ~(uint64_t(0xffff) << 16);  // bytes 26 and 27

bool sameRecords(const std::vector<CHAR>& a, const std::vector<CHAR>& b) {
    if (a.size() != b.size()) return false;
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a.data());
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b.data());
    for (size_t k = 0; k < a.size(); k++, x += sizeof(CHAR), y += sizeof(CHAR)) {
        uint64_t u[4], v[4];
        memcpy(u, x, sizeof u);
        memcpy(v, y, sizeof v);
        if (((u[0] ^ v[0]) | (u[1] ^ v[1]) | ((u[2] ^ v[2]) & kMask2) | ((u[3] ^ v[3]) & kMask3)) != 0) return false;
    }
    return true;
}

bool sameText(const stringbuffer& a, const stringbuffer& b) {
    return a.getLen() == b.getLen() && memcmp(a.c_str(), b.c_str(), size_t(a.getLen())) == 0;
}

}  // namespace

bool AlignMapTask::sameInputs(int qs, int qe, const stringbuffer& qal, int ss, int se, const stringbuffer& sal,
                              const std::vector<CHAR>& q, const std::vector<CHAR>& s) const {
    return qs == qstart && qe == qend && ss == sstart && se == send && sameText(qal, queryalign) &&
           sameText(sal, subjalign) && sameRecords(q, qchars) && sameRecords(s, schars);
}
