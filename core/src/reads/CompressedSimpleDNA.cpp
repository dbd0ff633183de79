/*
 * Keeps a single read in packed form, either five bases to a 16-bit word or, for reads of plain A,
 * C, G and T, four bases to a byte. Bases that do not fill a last unit stay as characters in tail,
 * and packedCount marks where the packed part ends; each reader splits its work at that border.
 * setSequence replaces the read and forgets its scores, so setScores must follow it. Appending
 * needs the word form and also drops the scores.
 */
#include "reads/CompressedSimpleDNA.h"

#include <algorithm>
#include <cstring>

#include "ReadKernels.h"
#include "util/CpuFeatures.h"
#include "util/Failure.h"
#include "util/stringbuffer.h"

bool CompressedSimpleDNA::initFlag = false;
int CompressedSimpleDNA::char2bits[256];
char CompressedSimpleDNA::bits2char[8];
int CompressedSimpleDNA::two_char2bits[256];
char CompressedSimpleDNA::two_bits2char[4];
// The first base of a word sits in the highest of the five 3-bit fields, the last in the lowest.
const int CompressedSimpleDNA::maskshift[5] = {12, 9, 6, 3, 0};
const int CompressedSimpleDNA::two_maskshift[4] = {6, 4, 2, 0};
// One entry per combination of five 3-bit codes, 2 to the power 15. The strings lie side by side
// without a terminating zero, so exactly five characters may be copied.
const char* CompressedSimpleDNA::bitsword2string[32768];
char CompressedSimpleDNA::bitswordBuffer[32768 * 5];
const char* CompressedSimpleDNA::two_bitsword2string[256];
char CompressedSimpleDNA::two_bitswordBuffer[256 * 4];

namespace {

// Five codes take 15 bits, which leaves the top bit to mark a word of high quality.
constexpr uint16_t kQualityBit = 0x8000;

uint8_t code3[256];  // char2bits in bytes, for the packing loop

void buildTables() {
    using C = CompressedSimpleDNA;
    for (int i = 0; i < 256; i++) {
        // Any character without a code of its own becomes 6 and reads back as '*'.
        C::char2bits[i] = 6;
        // 4 does not fit in two bits and tells setSequence that the character rules out the byte
        // form.
        C::two_char2bits[i] = 4;
    }
    const char* letters = "ACGTN";
    for (int k = 0; k < 5; k++) {
        C::char2bits[(unsigned char)letters[k]] = k;
        // Lower-case letters share the code of the capital, so packed bases read back as capitals.
        C::char2bits[(unsigned char)(letters[k] + 32)] = k;
        if (k < 4) {
            C::two_char2bits[(unsigned char)letters[k]] = k;
            C::two_char2bits[(unsigned char)(letters[k] + 32)] = k;
            C::two_bits2char[k] = letters[k];
        }
    }
    C::char2bits[(unsigned char)'-'] = 5;
    C::char2bits[(unsigned char)'*'] = 6;
    // The eighth byte copied is the terminating zero of the literal.
    memcpy(C::bits2char, "ACGTN-*", 8);  // code 7 decodes to no character
    for (int i = 0; i < 256; i++) code3[i] = (uint8_t)C::char2bits[i];

    const int wordsize = 32768;
    // Words containing a code 7 get a null string. "ACGTN" is 0, 512, 128, 24 and 4 added up, so
    // entry 668 points to that text.
    for (int w = 0; w < wordsize; w++) {
        bool valid = true;
        for (int k = 0; k < 5; k++)
            if (((w >> C::maskshift[k]) & 7) == 7) valid = false;
        if (!valid) {
            C::bitsword2string[w] = nullptr;
            continue;
        }
        int bits5 = w;
        SAFE_ASSERT(bits5 < wordsize);
        char* p = C::bitswordBuffer + 5 * bits5;
        for (int k = 0; k < 5; k++) p[k] = C::bits2char[(w >> C::maskshift[k]) & 7];
        C::bitsword2string[bits5] = p;
    }
    // All 256 byte values are valid here: 27 is 00 01 10 11 in bits and gives "ACGT".
    for (int b = 0; b < 256; b++) {
        char* p = C::two_bitswordBuffer + 4 * b;
        for (int k = 0; k < 4; k++) p[k] = C::two_bits2char[(b >> C::two_maskshift[k]) & 3];
        C::two_bitsword2string[b] = p;
    }
    C::initFlag = true;
}

// Reads exactly five characters and leaves the quality bit clear.
inline uint16_t packWord(const char* chars) {
    const unsigned char* c = reinterpret_cast<const unsigned char*>(chars);
    return (uint16_t)((code3[c[0]] << 12) | (code3[c[1]] << 9) | (code3[c[2]] << 6) | (code3[c[3]] << 3) |
                      code3[c[4]]);
}

}  // namespace

void CompressedSimpleDNA::initCompressedSimpleDNA() {
    static const bool built = (buildTables(), true);  // thread-safe one-time initialisation
    (void)built;
}

CompressedSimpleDNA::CompressedSimpleDNA() { initCompressedSimpleDNA(); }

CompressedSimpleDNA::~CompressedSimpleDNA() {
    delete[] words;
    delete[] twoBitBytes;
}

// twoBits is a wish: a single character other than A, C, G or T in either case makes the whole
// read use words instead.
void CompressedSimpleDNA::setSequence(int len, const char* chars, bool twoBits) {
    SAFE_ASSERT(len >= 0);
    if (len < 0) len = 0;
    bool two = twoBits;
    for (int i = 0; two && i < len; i++)
        if (two_char2bits[(unsigned char)chars[i]] > 3) two = false;
    twoBitsFlag = two;
    packedCount = 0;
    if (two) {
        // The last len % 4 bases stay in the tail; 200 bases to spare, as the words have.
        if (byteCapacity < len / 4) {
            // The old bytes are about to be replaced, so they are dropped without copying. Growing
            // by at least half keeps repeated longer reads from allocating each time.
            delete[] twoBitBytes;
            byteCapacity = std::max(len / 4 + 50, byteCapacity + byteCapacity / 2);
            twoBitBytes = new uint8_t[byteCapacity];
        }
        for (; packedCount + 4 <= len; packedCount += 4) {
            const char* c = chars + packedCount;
            twoBitBytes[packedCount / 4] =
                (uint8_t)((two_char2bits[(unsigned char)c[0]] << 6) | (two_char2bits[(unsigned char)c[1]] << 4) |
                          (two_char2bits[(unsigned char)c[2]] << 2) | two_char2bits[(unsigned char)c[3]]);
        }
    } else {
        _wordsFor(len);
        // The routine returns how many bases it has packed. The plain loops go on from there at
        // word packedCount / 5, so the count must be a multiple of 5.
        if (cpuHasAvx2()) packedCount = readkernel::packBases3Avx2(chars, len, words);
        uint16_t* w = words + packedCount / 5;
        // For 23 bases without the fast routine, two rounds pack 20, no further five are left, and
        // 3 bases go to the tail.
        for (; packedCount + 10 <= len; packedCount += 10, w += 2) {
            w[0] = packWord(chars + packedCount);
            w[1] = packWord(chars + packedCount + 5);
        }
        if (packedCount + 5 <= len) {
            *w = packWord(chars + packedCount);
            packedCount += 5;
        }
    }
    seqlen = len;
    // At most four characters remain, and they are kept as given, so a lower-case letter stays
    // lower case here.
    if (len > packedCount) memcpy(tail, chars + packedCount, (size_t)(len - packedCount));
    hasScores = false;
    tailHighQuality = false;
}

// Makes room without keeping the old words; growWords is the one that preserves them.
void CompressedSimpleDNA::_wordsFor(int len) {
    if (capacity >= len / 5) return;
    delete[] words;
    capacity = std::max(len / 5 + 40, capacity + capacity / 2);
    words = new uint16_t[capacity];
}

// The copy is always in word form and without scores, whatever the source has, so append can be
// used on it. A byte-form source is unpacked into scratch, whose former text is lost, and packed
// again.
void CompressedSimpleDNA::copyBasesOf(const CompressedSimpleDNA& o, stringbuffer& scratch) {
    if (o.twoBitsFlag) {
        scratch.clear();
        if (o.seqlen > 0) o.getSequence(scratch, 0, o.seqlen);
        setSequence(o.seqlen, scratch.c_str(), false);
        return;
    }
    const int len = o.seqlen;
    _wordsFor(len);
    twoBitsFlag = false;
    packedCount = o.packedCount;
    // The quality bits belong to the source's scores and are stripped.
    for (int w = 0; w < packedCount / 5; w++) words[w] = (uint16_t)(o.words[w] & ~kQualityBit);
    seqlen = len;
    if (len > packedCount) memcpy(tail, o.tail, (size_t)(len - packedCount));
    hasScores = false;
    tailHighQuality = false;
}

// In word form position 7 is word 1, field 2, reached by a shift of 6. A position outside the read
// gives '*'.
char CompressedSimpleDNA::at(int pos) const {
    if (!(pos >= 0 && pos < seqlen)) {
        safeAssert("pos >= 0 && pos < seqlen", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return '*';
    }
    if (pos >= packedCount) return tail[pos - packedCount];
    if (twoBitsFlag) return two_bits2char[(twoBitBytes[pos / 4] >> two_maskshift[pos % 4]) & 3];
    return bits2char[(words[pos / 5] >> maskshift[pos % 5]) & 7];
}

void CompressedSimpleDNA::getSequence(stringbuffer& out, int start, int len) const { _decode(out, start, len, false); }

void CompressedSimpleDNA::getSequenceByShifts(stringbuffer& out, int start, int len) const {
    _decode(out, start, len, true);
}

// Appends the range to out: single bases up to a unit border, whole units, single bases again,
// then the tail. With 15 bases packed of 17, positions 3 to 16 are taken as 3 and 4, two whole
// words, and two tail characters.
void CompressedSimpleDNA::_decode(stringbuffer& out, int start, int len, bool byShifts) const {
    if (!(start >= 0 && start + len - 1 < seqlen)) {
        safeAssert("start >= 0 && start + len - 1 < seqlen", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    if (len <= 0) return;
    int old = out.getLen();
    out.append(len, 'N');  // grows once; every character is overwritten below
    char* d = out.data() + old;
    int pos = start;
    const int end = start + len;
    // If the range starts in the tail, packedEnd is not above pos, and the packed loops are all
    // skipped.
    const int packedEnd = end < packedCount ? end : packedCount;
    if (twoBitsFlag) {
        for (; pos < packedEnd && (pos & 3) != 0; pos++)
            *d++ = two_bits2char[(twoBitBytes[pos / 4] >> two_maskshift[pos % 4]) & 3];
        for (; pos + 4 <= packedEnd; pos += 4, d += 4) memcpy(d, two_bitsword2string[twoBitBytes[pos / 4]], 4);
        for (; pos < packedEnd; pos++) *d++ = two_bits2char[(twoBitBytes[pos / 4] >> two_maskshift[pos % 4]) & 3];
    } else {
        for (; pos < packedEnd && pos % 5 != 0; pos++) *d++ = bits2char[(words[pos / 5] >> maskshift[pos % 5]) & 7];
        // Gives the same text as the table. Afterwards fewer than five packed bases remain, so the
        // table loop finds nothing to do.
        if (byShifts) {
            for (; pos + 5 <= packedEnd; pos += 5, d += 5) {
                const unsigned w = words[pos / 5];
                d[0] = bits2char[(w >> 12) & 7];
                d[1] = bits2char[(w >> 9) & 7];
                d[2] = bits2char[(w >> 6) & 7];
                d[3] = bits2char[(w >> 3) & 7];
                d[4] = bits2char[w & 7];
            }
        }
        for (; pos + 5 <= packedEnd; pos += 5, d += 5) {
            // The mask removes the quality bit, which would otherwise index past the table.
            const char* w = bitsword2string[words[pos / 5] & 0x7FFF];
            memcpy(d, w, 5);  // packed words only hold codes 0..6, so w is never null
        }
        for (; pos < packedEnd; pos++) *d++ = bits2char[(words[pos / 5] >> maskshift[pos % 5]) & 7];
    }
    for (; pos < end; pos++) *d++ = tail[pos - packedCount];
}

// Makes room for later append calls and keeps the bases already stored; it concerns the word form
// only.
void CompressedSimpleDNA::reserve(int numBases) {
    if (capacity < numBases / 5) growWords(numBases / 5, numBases / 5);
}

void CompressedSimpleDNA::growWords(int minWords, int newCap) {
    if (newCap < minWords) newCap = minWords;
    uint16_t* w = new uint16_t[newCap];
    // Copies the full old capacity, so the words in use are preserved whatever packedCount is.
    if (words != nullptr && capacity > 0) memcpy(w, words, sizeof(uint16_t) * (size_t)capacity);
    delete[] words;
    words = w;
    capacity = newCap;
}

void CompressedSimpleDNA::append(char c) {
    if (twoBitsFlag) {
        safeAssert("!twoBitsFlag", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    // The scores no longer cover the whole read. Old quality bits may stay in the words, but
    // getScore ignores them until setScores has rewritten each one.
    hasScores = false;
    tailHighQuality = false;
    int tailLen = seqlen - packedCount;
    if (tailLen < 4) {
        tail[tailLen] = c;
    } else {
        // The tail already holds four characters, so c completes a word. With 9 bases, 5 of them
        // packed, word 1 is written, packedCount becomes 10 and the tail is empty.
        int idx = packedCount / 5;
        // Doubling keeps a long run of single appends from copying the words each time.
        if (idx >= capacity) growWords(idx + 1, capacity > 0 ? 2 * capacity : 40);
        char five[5] = {tail[0], tail[1], tail[2], tail[3], c};
        words[idx] = packWord(five);
        packedCount += 5;
    }
    seqlen++;
}

// Keeps one bit per word: a word is high only if all five scores reach HQ_THRESHOLD, so a single
// low score marks its four neighbours low as well. The tail shares one flag in the same way.
void CompressedSimpleDNA::setScores(int numScores, const unsigned char* scores) {
    if (numScores != seqlen) {
        safeAssert("numScores == seqlen", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    // hasScores stays false in this case, so getScore answers NQ_SCORE.
    if (twoBitsFlag) return;  // the 2-bit coding keeps no scores
    for (int w = 0; w < packedCount / 5; w++) {
        const unsigned char* s = scores + 5 * w;
        bool high = s[0] >= HQ_THRESHOLD && s[1] >= HQ_THRESHOLD && s[2] >= HQ_THRESHOLD &&
                    s[3] >= HQ_THRESHOLD && s[4] >= HQ_THRESHOLD;
        words[w] = high ? (uint16_t)(words[w] | kQualityBit) : (uint16_t)(words[w] & ~kQualityBit);
    }
    // Starts as true only when there is a tail; any score below the threshold then clears it.
    tailHighQuality = seqlen > packedCount;
    for (int i = packedCount; i < seqlen; i++)
        if (scores[i] < HQ_THRESHOLD) tailHighQuality = false;
    hasScores = true;
}

// Returns NQ_SCORE when there are no scores or the position is bad, otherwise HQ_SCORE or LQ_SCORE
// for the whole group the base belongs to.
int CompressedSimpleDNA::getScore(int pos) const {
    if (!(pos >= 0 && pos < seqlen)) {
        safeAssert("pos >= 0 && pos < seqlen", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return NQ_SCORE;
    }
    if (!hasScores) return NQ_SCORE;
    if (pos < packedCount) return (words[pos / 5] & kQualityBit) ? HQ_SCORE : LQ_SCORE;
    return tailHighQuality ? HQ_SCORE : LQ_SCORE;
}

void CompressedSimpleDNA::getScores(std::vector<uint8_t>& out, int start, int len) const {
    if (len <= 0) return;
    // Without scores the range is not checked against the read; len neutral values are appended as
    // asked.
    if (!hasScores) {
        out.insert(out.end(), (size_t)len, (uint8_t)NQ_SCORE);
        return;
    }
    if (!(start >= 0 && start + len - 1 < seqlen)) {
        safeAssert("pos >= 0 && pos < seqlen", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    for (int pos = start; pos < start + len; pos++) out.push_back((uint8_t)getScore(pos));
}
