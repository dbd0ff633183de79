#pragma once
#include <cstdint>
#include <vector>

class stringbuffer;

/// One base sequence packed in memory: five 3-bit codes per 16-bit word (bit 15 a quality bit
/// for the five bases), or on request four 2-bit codes per byte for pure ACGT sequences.
/// The last bases that do not fill a word or byte stay unpacked in `tail`.
class CompressedSimpleDNA {
public:
    static constexpr int HQ_THRESHOLD = 20;  ///< a score at or above this counts as high quality
    static constexpr int NQ_SCORE = 20;      ///< reported when no scores were set
    static constexpr int LQ_SCORE = 13;
    static constexpr int HQ_SCORE = 33;

    int seqlen = 0;         ///< bases held
    int packedCount = 0;    ///< bases in packed form: a multiple of 5 (3-bit) or 4 (2-bit)
    int capacity = 0;       ///< words in `words` (3-bit coding)
    uint16_t* words = nullptr;        ///< owned; 3-bit coding, one word per five bases
    int byteCapacity = 0;   ///< bytes in `twoBitBytes`
    uint8_t* twoBitBytes = nullptr;   ///< owned; 2-bit coding, one byte per four bases
    char tail[4] = {0, 0, 0, 0};      ///< the seqlen - packedCount last bases, unpacked
    bool hasScores = false;           ///< setScores ran since the last setSequence/append
    bool tailHighQuality = false;     ///< tail non-empty and all its scores >= HQ_THRESHOLD
    bool twoBitsFlag = false;         ///< the 2-bit coding is in use

    // Static tables, built once by initCompressedSimpleDNA().
    static bool initFlag;
    static int char2bits[256];        ///< 3-bit code; a/A 0, c/C 1, g/G 2, t/T 3, n/N 4, '-' 5, else 6
    static char bits2char[8];         ///< "ACGTN-*" (code 7: no character)
    static int two_char2bits[256];    ///< 2-bit code of ACGT (either case); 4 for every other byte
    static char two_bits2char[4];     ///< "ACGT"
    static const int maskshift[5];    ///< 12, 9, 6, 3, 0
    static const int two_maskshift[4];///< 6, 4, 2, 0
    /// Low 15 bits of a word -> its five decoded characters; null when a code is 7.
    static const char* bitsword2string[32768];
    static char bitswordBuffer[32768 * 5];
    /// A byte -> its four decoded characters.
    static const char* two_bitsword2string[256];
    static char two_bitswordBuffer[256 * 4];

    /// Builds the static tables once; safe to call from any thread.
    static void initCompressedSimpleDNA();

    CompressedSimpleDNA();
    ~CompressedSimpleDNA();
    CompressedSimpleDNA(const CompressedSimpleDNA&) = delete;
    CompressedSimpleDNA& operator=(const CompressedSimpleDNA&) = delete;

    /// Replaces the content. With twoBits, the 2-bit coding is used when every character is
    /// A, C, G or T (either case); otherwise the 3-bit coding. Either array is reused while it
    /// is big enough and otherwise grows by half again at least (old content dropped).
    void setSequence(int len, const char* chars, bool twoBits);
    /// The same as setSequence with o's bases in the 3-bit coding (o's scores dropped); a 3-bit
    /// source's words are copied without decoding them, a 2-bit one is decoded into scratch.
    void copyBasesOf(const CompressedSimpleDNA& o, stringbuffer& scratch);
    /// Grows the 3-bit word array to hold exactly numBases (when smaller), keeping the content.
    void reserve(int numBases);
    /// Appends bases start .. start + len - 1 (0-based) to out.
    void getSequence(stringbuffer& out, int start, int len) const;
    /// As getSequence, for a few words at a time: 3-bit words are decoded by shifts, where the
    /// large word table would mostly miss the cache.
    void getSequenceByShifts(stringbuffer& out, int start, int len) const;
    /// Base at 0-based pos.
    char at(int pos) const;
    /// Adds one base at the end (3-bit coding only).
    void append(char c);
    /// Sets the quality bits from one phred score per base (ignored in the 2-bit coding).
    void setScores(int numScores, const unsigned char* scores);
    /// Coarse score of a base: NQ_SCORE without scores, else HQ_SCORE or LQ_SCORE.
    int getScore(int pos) const;
    /// Appends len coarse scores of bases start .. start + len - 1.
    void getScores(std::vector<uint8_t>& out, int start, int len) const;

private:
    void _decode(stringbuffer& out, int start, int len, bool byShifts) const;
    /// Words for len bases in the 3-bit coding: the array is kept while big enough, else
    /// replaced (content dropped) by one half again as big at least.
    void _wordsFor(int len);
    /// Reallocates `words` to newCap (at least minWords) words, keeping the content.
    void growWords(int minWords, int newCap);
};
