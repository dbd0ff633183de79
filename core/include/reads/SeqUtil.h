#pragma once
#include <cstdint>
#include <string>

class stringbuffer;

namespace sequtil_detail {

/// Byte-indexed lookup tables of the base helpers. They are constant data, complete before
/// any code runs, so every reader may use them without an initialisation call or a lock.
struct BaseTables {
    char revcomp[256];                ///< complement character; '*' for bytes without one
    bool isIUBChar[256];              ///< the byte has an IUB complement ('-' and '.' included)
    unsigned char baseEncodedVal[256];///< codon digit: A 0, T 1, C 2, G 3 (either case); else 255
    unsigned char charToIntTable[256];///< 3-bit base code: A 0, C 1, G 2, T 3, other letters 4, '-' 5, else 6
};

constexpr BaseTables buildBaseTables() {
    BaseTables t{};
    for (int i = 0; i < 256; i++) {
        t.revcomp[i] = '*';
        t.isIUBChar[i] = false;
        t.baseEncodedVal[i] = 255;
        bool letter = (i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z');
        t.charToIntTable[i] = letter ? 4 : 6;
    }
    const char pairs[] = "ATTACGGCRYYRMKKMSSWWHDDHBVVBUAXXNN";
    for (int k = 0; pairs[k] != '\0'; k += 2) {
        int from = pairs[k], to = pairs[k + 1];
        t.revcomp[from] = (char)to;
        t.revcomp[from + 32] = (char)(to + 32);  // lower case to lower case
        t.isIUBChar[from] = true;
        t.isIUBChar[from + 32] = true;
    }
    t.revcomp['-'] = '-';
    t.revcomp['.'] = '.';
    t.revcomp['/'] = '/';
    t.isIUBChar['-'] = true;
    t.isIUBChar['.'] = true;

    const char codonDigits[] = "ATCG";
    for (int d = 0; d < 4; d++) {
        t.baseEncodedVal[(unsigned char)codonDigits[d]] = (unsigned char)d;
        t.baseEncodedVal[(unsigned char)(codonDigits[d] + 32)] = (unsigned char)d;
    }
    const char codeLetters[] = "ACGT";
    for (int d = 0; d < 4; d++) {
        t.charToIntTable[(unsigned char)codeLetters[d]] = (unsigned char)d;
        t.charToIntTable[(unsigned char)(codeLetters[d] + 32)] = (unsigned char)d;
    }
    t.charToIntTable['-'] = 5;
    return t;
}

inline constexpr BaseTables kBaseTables = buildBaseTables();

}  // namespace sequtil_detail

/// Static helpers over base characters and sequences (3-bit codes, complements, hashing).
class SeqUtil {
public:
    /// Complement character of every byte (both cases kept; '-', '.', '/' map to themselves).
    static constexpr const char* revcomp = sequtil_detail::kBaseTables.revcomp;
    static constexpr const bool* isIUBChar = sequtil_detail::kBaseTables.isIUBChar;
    /// Codon digit of a base (A 0, T 1, C 2, G 3); 255 for every other byte.
    static constexpr const unsigned char* baseEncodedVal = sequtil_detail::kBaseTables.baseEncodedVal;
    static constexpr const unsigned char* charToIntTable = sequtil_detail::kBaseTables.charToIntTable;
    /// The alphabet of isDna.
    static constexpr const char* dnaLetters = "AaCcGgTtNn";

    SeqUtil() {}
    ~SeqUtil() {}

    /// Fills the base tables of the text read-file readers: convertChar maps a, c, g, t (either
    /// case) to upper case, other letters to 'N' and non-letters to '*'; char2mask is 1 for
    /// upper-case letters, 0 for lower-case ones and 2 for non-letters.
    static void fillReadBaseTables(char convertChar[256], int char2mask[256]);

    /// Start-up hook of every program that handles sequences; returns the complement table.
    /// The tables (codon table included) are constant data, so this is idempotent and cheap.
    static const char* doStaticInit();

    /// Character of a 3-bit code (A C G T N - * for 0..6); another code is an internal error.
    static char threeBitsToChar(int code);
    static int charToThreeBits(char c) { return charToIntTable[(unsigned char)c]; }

    /// In place: every character replaced by its complement.
    static void complement(stringbuffer& s);
    /// In place reverse complement; allocates nothing.
    static void revcomplement(stringbuffer& s);
    static void revcompString(std::string& s);
    static std::string reverseComplement(const std::string& s);
    /// Complemented copy, not reversed.
    static std::string complement(const std::string& s);
    /// Reversed copy, not complemented.
    static std::string reverse(const std::string& s);

    /// Characters other than '-'.
    static int countBases(const stringbuffer& s);
    static int countBases(const std::string& s);
    /// Every character is one of "AaCcGgTtNn" (empty counts as DNA).
    static bool isDna(const std::string& s);
    static bool isDna(const stringbuffer& s);
    /// Every character has an IUB complement; else prints the first offender to stdout, false.
    static bool checkDnaSeq(const std::string& s);
    /// Copy without blank, tab, newline, carriage return, vertical tab and form feed.
    static std::string cleanDnaSeq(const std::string& s);
    /// s cut into lines of width characters, each followed by "\n".
    static std::string formatSeq(const std::string& s, int width = 60);

    /// djb2-style hash (h = h * 33 ^ c) of len characters from 0-based pos: forward on strand 0,
    /// backward through the complement table on strand 1, so a window and its reverse
    /// complement read on the other strand hash alike. len 0 means the whole sequence.
    static uint64_t getHash64(const stringbuffer& seq, int pos, int len, int strand);

    /// Moves every gap of a two-row alignment to the right end of its run of equal bases.
    static void shiftGaps(stringbuffer& row1, stringbuffer& row2);

    static int hpLen2Val(int n) { return n == 1 ? 0 : 1; }
    static int getBit(int value, int bit) { return (int)(((unsigned)value >> (bit & 31)) & 1u); }
    static int encodeHp(int value, int low) { return 4 * getBit(value, 1) + 2 * getBit(value, 0) + low; }
};
