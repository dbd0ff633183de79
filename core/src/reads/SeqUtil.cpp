/*
 * Base-level helpers for sequence text: complementing and reversing, checking letters, building
 * lookup tables, wrapping lines, hashing windows and moving alignment gaps. The complementing code
 * and the strand 1 hash go through comp(), and so share the revcomp table. The stringbuffer forms
 * of the complement functions edit the caller's text in place, while the std::string forms return
 * a copy, except revcompString. Bad arguments to threeBitsToChar and getHash64 are reported
 * through safeAssert and then answered with a fallback value.
 */
#include "reads/SeqUtil.h"

#include <cctype>
#include <cstdio>

#include "util/Failure.h"
#include "util/stringbuffer.h"

namespace {

// The cast matters where char is signed: a byte above 127 would otherwise index before the start
// of the table.
inline char comp(char c) { return SeqUtil::revcomp[(unsigned char)c]; }

template <typename Text>
int countNonGaps(const Text& s, int n) {
    int count = 0;
    for (int i = 0; i < n; i++)
        if (s[i] != '-') count++;
    return count;
}

// N counts as DNA here, but gaps and the other ambiguity letters do not, so isDna rejects a gapped
// alignment row. An empty sequence passes isDna.
inline bool isDnaLetter(char c) {
    switch (c) {
        case 'A': case 'a': case 'C': case 'c': case 'G': case 'g':
        case 'T': case 't': case 'N': case 'n':
            return true;
        default:
            return false;
    }
}

}  // namespace

const char* SeqUtil::doStaticInit() { return revcomp; }

// Codes 0 to 6 are valid, for example 4 gives 'N' and 5 gives '-'. Code 7 fits in three bits but
// has no letter, so it takes the failure path.
char SeqUtil::threeBitsToChar(int code) {
    static const char kChars[] = "ACGTN-*";
    if (code < 0 || code > 6) {
        safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return '*';
    }
    return kChars[code];
}

void SeqUtil::complement(stringbuffer& s) {
    char* p = s.data();
    int n = s.getLen();
    for (int i = 0; i < n; i++) p[i] = comp(p[i]);
}

void SeqUtil::revcomplement(stringbuffer& s) {
    char* p = s.data();
    int i = 0, j = s.getLen() - 1;
    for (; i < j; i++, j--) {
        char a = p[i];
        p[i] = comp(p[j]);
        p[j] = comp(a);
    }
    // With an odd length the cursors meet on the middle base, which no swap has touched and which
    // still needs complementing.
    if (i == j) p[i] = comp(p[i]);
}

void SeqUtil::revcompString(std::string& s) {
    // The size is unsigned, so size() - 1 would wrap to a huge index on an empty string.
    if (s.empty()) return;
    size_t i = 0, j = s.size() - 1;
    for (; i < j; i++, j--) {
        char a = s[i];
        s[i] = comp(s[j]);
        s[j] = comp(a);
    }
    if (i == j) s[i] = comp(s[i]);
}

std::string SeqUtil::reverseComplement(const std::string& s) {
    std::string out(s.size(), '\0');
    size_t n = s.size();
    for (size_t i = 0; i < n; i++) out[i] = comp(s[n - 1 - i]);
    return out;
}

std::string SeqUtil::complement(const std::string& s) {
    std::string out(s);
    for (char& c : out) c = comp(c);
    return out;
}

std::string SeqUtil::reverse(const std::string& s) { return std::string(s.rbegin(), s.rend()); }

int SeqUtil::countBases(const stringbuffer& s) { return countNonGaps(s, s.getLen()); }
int SeqUtil::countBases(const std::string& s) { return countNonGaps(s, (int)s.size()); }

bool SeqUtil::isDna(const std::string& s) {
    for (char c : s)
        if (!isDnaLetter(c)) return false;
    return true;
}

bool SeqUtil::isDna(const stringbuffer& s) {
    int n = s.getLen();
    for (int i = 0; i < n; i++)
        if (!isDnaLetter(s[i])) return false;
    return true;
}

// Both tables are indexed by byte value. The mask keeps the case that convertChar drops: 1 for
// upper case, 0 for lower case, 2 for a non-letter. So 'g' gives 'G' and 0, 'R' gives 'N' and 1,
// and '-' gives '*' and 2.
void SeqUtil::fillReadBaseTables(char convertChar[256], int char2mask[256]) {
    for (int c = 0; c < 256; ++c) {
        if (isalpha(c)) {
            const int u = toupper(c);
            convertChar[c] = (u == 'A' || u == 'C' || u == 'G' || u == 'T') ? char(u) : 'N';
            char2mask[c] = isupper(c) ? 1 : 0;
        } else {
            convertChar[c] = '*';
            char2mask[c] = 2;
        }
    }
}

bool SeqUtil::checkDnaSeq(const std::string& s) {
    for (size_t i = 0; i < s.size(); i++) {
        if (!isIUBChar[(unsigned char)s[i]]) {
            printf("Error:  SeqUtil::checkDnaSeq : non-IUB char: (%c) at position %d .\n", s[i], (int)i);
            return false;
        }
    }
    return true;
}

// Strips whitespace only; digits, gaps and other characters are kept, so the result may still fail
// checkDnaSeq.
std::string SeqUtil::cleanDnaSeq(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string SeqUtil::formatSeq(const std::string& s, int width) {
    std::string out;
    if (s.empty()) return out;
    if (width < 1) width = 1;  // a non-positive width would never advance
    size_t w = (size_t)width;
    // Room for the text plus one newline per line: 7 bases at width 3 need 7 + 7/3 + 1 = 10
    // characters, in lines of 3, 3 and 1.
    out.reserve(s.size() + s.size() / w + 1);
    for (size_t i = 0; i < s.size(); i += w) {
        out.append(s, i, w);
        out += '\n';
    }
    return out;
}

// Strand 1 starts at pos and walks down, complementing as it goes, so it hashes the reverse
// complement of the window that ends at pos. With pos 9 and len 4 it reads 9, 8, 7, 6. A len of 0
// means the whole sequence, which for a non-empty one requires pos 0 on strand 0 or the last index
// on strand 1.
uint64_t SeqUtil::getHash64(const stringbuffer& seq, int pos, int len, int strand) {
    int n = seq.getLen();
    if (len == 0) len = n;
    // Both ends of the window must lie inside the sequence (the message names the usual check).
    bool inside = (strand == 0 && pos + len - 1 < n && (len <= 0 || pos >= 0)) ||
                  (strand == 1 && pos - len + 1 >= 0 && (len <= 0 || pos < n));
    if (!inside) {
        safeAssert("(strand == 0 && pos + len - 1 < seq.length()) || (strand == 1 && pos - len + 1 >= 0)",
                   __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return 5381;
    }
    uint64_t h = 5381;
    if (len <= 0) return h;
    const char* p = seq.c_str();
    if (strand == 0) {
        // Going through signed char makes the hash the same whether the platform's plain char is
        // signed or not. Overflow wraps modulo 2^64.
        for (int i = pos; i < pos + len; i++) h = (h * 33) ^ (uint64_t)(int64_t)(signed char)p[i];
    } else {
        for (int i = pos; i > pos - len; i--) h = (h * 33) ^ (uint64_t)(int64_t)(signed char)comp(p[i]);
    }
    return h;
}

// Moves gaps to the right through runs of one base by swapping neighbouring columns: "-AAC" over
// "AAAC" becomes "AA-C" over "AAAC". The pairing of different bases never changes, since a swap
// needs the three non-gap characters to be equal.
void SeqUtil::shiftGaps(stringbuffer& row1, stringbuffer& row2) {
    // Rows are of equal length; the shorter one bounds the scan should they differ.
    int n = row1.getLen() < row2.getLen() ? row1.getLen() : row2.getLen();
    char* a = row1.data();
    char* b = row2.data();
    bool changed = true;
    // One pass can leave gaps behind: "--AA" over "AAAA" becomes "-AA-" first and "AA--" only in
    // the second pass. The loop ends because gaps move only rightwards.
    while (changed) {
        changed = false;
        for (int i = 1; i < n; i++) {
            // A column pair of gaps in both rows would swap with itself forever.
            if (a[i - 1] == a[i] && b[i - 1] == b[i]) continue;
            if ((a[i - 1] == '-' && a[i] == b[i - 1] && a[i] == b[i]) ||
                (b[i - 1] == '-' && b[i] == a[i - 1] && b[i] == a[i])) {
                char t = a[i - 1]; a[i - 1] = a[i]; a[i] = t;
                t = b[i - 1]; b[i - 1] = b[i]; b[i] = t;
                changed = true;
            }
        }
    }
}
