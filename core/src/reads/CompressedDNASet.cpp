/*
 * Stores many reads in shared memory pages, two bases to a byte, with each score reduced to a
 * coarse class. setSequence writes a record, made of a 16-bit length followed by the packed bases,
 * and seqPage and seqOffset tell where the record of an id lies. The getters find the record
 * through getBuffer and decode it with static tables that the constructor makes sure are built.
 * Decoded scores are therefore one typical value per class, not the ones passed in.
 */
#include "reads/CompressedDNASet.h"

#include <cstring>

#include "util/BinaryIO.h"
#include "util/Failure.h"
#include "util/stringbuffer.h"

bool CompressedDNASet::initFlag = false;
int CompressedDNASet::char2idx[256];
int CompressedDNASet::score2idx[256];
// Indexed by score index + 4 * base index, so six base indices times four score indices make 24
// entries.
unsigned char CompressedDNASet::idx2bits[24];
// Two entries per byte value v: 2 * v decodes the low half, which is the earlier base, and 2 * v +
// 1 the high half.
char CompressedDNASet::bits2char[512];
unsigned char CompressedDNASet::bits2score[512];

namespace {

void buildTables() {
    using S = CompressedDNASet;
    for (int i = 0; i < 256; i++) {
        // Characters not listed below, lower-case letters included, are stored as N.
        S::char2idx[i] = 4;
        // Scores 0 to 13 get index 1, 14 to 26 index 2, 27 to 99 index 3, and 100 upwards index 0.
        S::score2idx[i] = i <= 13 ? 1 : i <= 26 ? 2 : i <= 99 ? 3 : 0;
    }
    S::char2idx[(unsigned char)'A'] = 0;
    S::char2idx[(unsigned char)'C'] = 1;
    S::char2idx[(unsigned char)'G'] = 2;
    S::char2idx[(unsigned char)'T'] = 3;
    S::char2idx[(unsigned char)'N'] = 4;
    S::char2idx[(unsigned char)'-'] = 5;

    static const int kClassOfScoreIdx[4] = {0, 0, 1, 2};  // score index 0 (>= 100) is low class
    for (int b = 0; b < 6; b++) {
        for (int s = 0; s < 4; s++) {
            // Each of the four bases has three codes, one per score class: G with score 30 is 3 *
            // 2 + 2 = 8, which decodes to G and 33. N and the gap have one code each, so their
            // score is lost and reads back as 0.
            int nibble = b < 4 ? 3 * b + kClassOfScoreIdx[s] : (b == 4 ? 12 : 13);
            S::idx2bits[s + 4 * b] = (unsigned char)nibble;
        }
    }

    static const char kNibbleChar[16] = {'A', 'A', 'A', 'C', 'C', 'C', 'G', 'G',
                                         'G', 'T', 'T', 'T', 'N', '-', '*', '*'};
    static const unsigned char kNibbleScore[16] = {9, 20, 33, 9, 20, 33, 9, 20, 33, 9, 20, 33, 0, 0, 0, 0};
    for (int v = 0; v < 256; v++) {
        S::bits2char[2 * v] = kNibbleChar[v & 15];
        S::bits2char[2 * v + 1] = kNibbleChar[v >> 4];
        S::bits2score[2 * v] = kNibbleScore[v & 15];
        S::bits2score[2 * v + 1] = kNibbleScore[v >> 4];
    }
    S::initFlag = true;
}

inline unsigned char nibble(char base, int score) {
    return CompressedDNASet::idx2bits[CompressedDNASet::score2idx[score] +
                                      4 * CompressedDNASet::char2idx[(unsigned char)base]];
}

}  // namespace

void CompressedDNASet::initCompressedDNASet() {
    static const bool built = (buildTables(), true);  // thread-safe one-time initialisation
    (void)built;
}

CompressedDNASet::CompressedDNASet() { initCompressedDNASet(); }

CompressedDNASet::~CompressedDNASet() {
    if (pages != nullptr) {
        // Pages are filled in order, so only entries 0 to curPage were ever allocated.
        for (int i = 0; i <= curPage; i++) delete[] pages[i];
        delete[] pages;
    }
}

const unsigned char* CompressedDNASet::getBuffer(int seqId) const {
    if (seqId < 0 || (size_t)seqId >= seqPage.size()) return nullptr;
    uint32_t page = seqPage[(size_t)seqId];
    // UINTNULL marks an id that was skipped when a higher id was stored.
    if (page == UINTNULL) return nullptr;
    return pages[page] + seqOffset[(size_t)seqId];
}

int CompressedDNASet::length(int seqId) const {
    const unsigned char* buf = getBuffer(seqId);
    // An id without a record has length 0, the same as an empty read.
    return buf == nullptr ? 0 : (int)getuint16(buf);
}

// Stores or replaces the read of an id. A null scores pointer gives every base the score MQ_SCORE.
void CompressedDNASet::setSequence(int seqId, int len, const char* bases, const unsigned char* scores) {
    if (!(seqId >= 0 && len >= 0)) {
        safeAssert("seqId >= 0 && len >= 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    // The record's length field is 16 bits: a longer read would wrap, so it is refused.
    if (len > MAX_SEQ_LEN) {
        die("Error:  Read %d has %d bases; the packed read set holds at most %d bases per read.\n", seqId, len,
            MAX_SEQ_LEN);
        return;
    }
    unsigned char* buf = const_cast<unsigned char*>(getBuffer(seqId));
    // A record is overwritten in place if the new read is no longer than the one there now.
    // Otherwise a new record is made, and the old bytes stay unused until the destructor frees the
    // page. Pointers from an earlier getBuffer call then show the old data.
    if (buf == nullptr || (int)getuint16(buf) < len) {
        // Ids may arrive in any order; the gaps are filled with the empty mark.
        while (seqPage.size() <= (size_t)seqId) {
            seqPage.push_back(UINTNULL);
            seqOffset.push_back(0);
        }
        // Two length bytes plus half a byte per base, rounded up: 5 bases need 5 - 2 + 2 = 5
        // bytes.
        unsigned newbuflen = (unsigned)(len - len / 2 + 2);
        // A record never crosses a page border; what is left of the old page is not used. The
        // first page is also created in this branch, so it must be entered while pages is still
        // null.
        if (curPageOffset + newbuflen > SET_PAGE_SIZE) {
            if (pages == nullptr) {
                pages = new unsigned char*[MAX_PAGES];
                pages[0] = new unsigned char[SET_PAGE_SIZE];
                curPage = 0;
                curPageOffset = 1;
            } else {
                if (curPage + 1 > MAX_PAGES - 1) {
                    die("Error:  The computation ran out of memory.\n");
                    return;
                }
                curPage++;
                pages[curPage] = new unsigned char[SET_PAGE_SIZE];
                curPageOffset = 0;
            }
        }
        if (!(curPageOffset + newbuflen <= SET_PAGE_SIZE)) {
            safeAssert("curPageOffset + newbuflen <= SET_PAGE_SIZE", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            return;
        }
        seqPage[(size_t)seqId] = (uint32_t)curPage;
        // The offset is kept in 16 bits, so a page may not be larger than 65536 bytes.
        seqOffset[(size_t)seqId] = (uint16_t)curPageOffset;
        buf = pages[curPage] + curPageOffset;
        curPageOffset += newbuflen;
    }

    setuint16(buf, (uint32_t)len);
    unsigned char* p = buf + 2;
    int i = 0;
    if (scores == nullptr) {
        for (; i + 1 < len; i += 2)
            *p++ = (unsigned char)(nibble(bases[i], MQ_SCORE) | (nibble(bases[i + 1], MQ_SCORE) << 4));
        if (i < len) *p = nibble(bases[i], MQ_SCORE);
    } else {
        // The earlier base goes into the low half: A with score 30 is 2 and C with score 10 is 3,
        // giving 2 + 3 * 16 = 50. A last odd base leaves the high half 0, which would decode as A,
        // so the length must bound all reading.
        for (; i + 1 < len; i += 2)
            *p++ = (unsigned char)(nibble(bases[i], scores[i]) | (nibble(bases[i + 1], scores[i + 1]) << 4));
        if (i < len) *p = nibble(bases[i], scores[i]);
    }
}

// Only raises the assertions. The callers test the range again, so a bad one leaves their output
// untouched should control come back.
void CompressedDNASet::checkRange(const unsigned char* buf, int seqId, int start, int len) const {
    if (!(start >= 0 && start + len - 1 < length(seqId)))
        safeAssert("start >= 0 && start + len - 1 < length(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    if (buf == nullptr) safeAssert("buf != __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
}

namespace {

// Decodes positions start .. start + len - 1 of a record through a 512-entry nibble table.
template <typename T, typename Table>
int decodeRange(const unsigned char* rec, int start, int len, const Table& table, T* d) {
    // Takes an odd first position alone, then whole bytes, then a single low half. Positions 3 to
    // 6 use the high half of rec[3], both halves of rec[4] and the low half of rec[5]; the
    // returned position is 7.
    int pos = start;
    const int end = start + len;
    if ((pos & 1) && pos < end) {
        *d++ = (T)table[2 * rec[2 + pos / 2] + 1];
        pos++;
    }
    for (; pos + 2 <= end; pos += 2) {
        unsigned v = rec[2 + pos / 2];
        d[0] = (T)table[2 * v];
        d[1] = (T)table[2 * v + 1];
        d += 2;
    }
    if (pos < end) {
        *d = (T)table[2 * rec[2 + pos / 2]];
        pos++;
    }
    return pos;
}

}  // namespace

void CompressedDNASet::getSequence(int seqId, stringbuffer& out, int start, int len) const {
    const unsigned char* buf = getBuffer(seqId);
    checkRange(buf, seqId, start, len);
    if (buf == nullptr || len <= 0 || start < 0 || start + len > length(seqId)) return;
    // Decoded bases are added after the text already in out.
    int old = out.getLen();
    out.append(len, 'N');  // grows once; every character is overwritten below
    int pos = decodeRange(buf, start, len, bits2char, out.data() + old);
    SAFE_ASSERT(pos == start + len);
}

// Writes len bytes from the start of out, so the caller must provide that much room; the vector
// version below appends instead.
void CompressedDNASet::getScores(int seqId, unsigned char* out, int start, int len) const {
    const unsigned char* buf = getBuffer(seqId);
    checkRange(buf, seqId, start, len);
    if (buf == nullptr || len <= 0 || start < 0 || start + len > length(seqId)) return;
    int pos = decodeRange(buf, start, len, bits2score, out);
    SAFE_ASSERT(pos == start + len);
}

void CompressedDNASet::getScores(int seqId, std::vector<uint8_t>& out, int start, int len) const {
    const unsigned char* buf = getBuffer(seqId);
    checkRange(buf, seqId, start, len);
    if (buf == nullptr || len <= 0 || start < 0 || start + len > length(seqId)) return;
    size_t old = out.size();
    out.resize(old + (size_t)len);
    int pos = decodeRange(buf, start, len, bits2score, out.data() + old);
    SAFE_ASSERT(pos == start + len);
}

// Position 5 lies in byte 2 + 5 / 2 = 4 of the record, in the high half because 5 is odd. A bad id
// or position yields '*'.
char CompressedDNASet::at(int seqId, int pos) const {
    const unsigned char* buf = getBuffer(seqId);
    if (!(buf != nullptr && pos >= 0 && pos < length(seqId))) {
        safeAssert("buf != __null && pos >= 0 && pos < length(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return '*';
    }
    return bits2char[2 * buf[2 + pos / 2] + (pos & 1)];
}

// Returns the typical value of the score's class, and 0 for N, a gap or a bad position.
int CompressedDNASet::getScore(int seqId, int pos) const {
    const unsigned char* buf = getBuffer(seqId);
    if (!(buf != nullptr && pos >= 0 && pos < length(seqId))) {
        safeAssert("buf != __null && pos >= 0 && pos < length(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return 0;
    }
    return bits2score[2 * buf[2 + pos / 2] + (pos & 1)];
}
