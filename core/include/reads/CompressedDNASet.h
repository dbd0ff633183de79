#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "util/IntNull.h"

class stringbuffer;

/// The bases of every read of a project with a three-level quality class per base, four bits
/// per base, in 64 KB pages that are never freed before the set. A record is a big-endian
/// 16-bit base count followed by two bases per byte (low nibble first) and never spans pages.
/// Reads may run in any number of threads at once; a store must not overlap any other access.
class CompressedDNASet {
public:
    static constexpr unsigned SET_PAGE_SIZE = 65536;
    static constexpr int MAX_PAGES = 1000000;
    static constexpr int MAX_SEQ_LEN = 65535;  ///< the record's length field is 16 bits
    static constexpr int LQ_SCORE = 9;
    static constexpr int MQ_SCORE = 20;
    static constexpr int HQ_SCORE = 33;

    unsigned char** pages = nullptr;  ///< owned; MAX_PAGES slots once the first record is stored
    int curPage = 0;                  ///< page being filled
    unsigned int curPageOffset = SET_PAGE_SIZE;  ///< bytes used in curPage; full in a new set
    std::deque<uint32_t> seqPage;     ///< per read id: page of its record; UINTNULL when none
    std::deque<uint16_t> seqOffset;   ///< per read id: byte offset of its record in the page

    // Static tables, built once by initCompressedDNASet().
    static bool initFlag;
    static int char2idx[256];         ///< 'A' 0, 'C' 1, 'G' 2, 'T' 3, '-' 5, every other byte 4
    static int score2idx[256];        ///< 0-13 -> 1, 14-26 -> 2, 27-99 -> 3, 100 and above -> 0
    static unsigned char idx2bits[24];///< nibble by score index + 4 * base index
    static char bits2char[512];       ///< base of nibble (2 * byte + parity)
    static unsigned char bits2score[512];  ///< class score of nibble (2 * byte + parity)

    /// Builds the tables once; later calls do nothing. Safe from any thread.
    static void initCompressedDNASet();

    CompressedDNASet();
    ~CompressedDNASet();
    CompressedDNASet(const CompressedDNASet&) = delete;
    CompressedDNASet& operator=(const CompressedDNASet&) = delete;

    /// Stores or replaces a read's record (in place when the old record is long enough).
    /// scores may be null: every base then counts as 20. A read longer than MAX_SEQ_LEN is refused.
    void setSequence(int seqId, int len, const char* bases, const unsigned char* scores);
    /// Appends bases start .. start + len - 1 (0-based) of the read to out.
    void getSequence(int seqId, stringbuffer& out, int start, int len) const;
    /// Writes len class scores into out.
    void getScores(int seqId, unsigned char* out, int start, int len) const;
    /// Appends len class scores to out.
    void getScores(int seqId, std::vector<uint8_t>& out, int start, int len) const;
    /// Base count of the read; 0 when it has no record.
    int length(int seqId) const;
    /// The read's record (its length field); null when it has none.
    const unsigned char* getBuffer(int seqId) const;
    char at(int seqId, int pos) const;
    int getScore(int seqId, int pos) const;

private:
    void checkRange(const unsigned char* buf, int seqId, int start, int len) const;
};
