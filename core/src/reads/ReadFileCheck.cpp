/*
 * Judges from the first few hundred lines whether a file looks like FASTA or FASTQ, without
 * parsing it in full. Both checks open the path through the same helper, read bounded pieces with
 * fgets, and give up once more than three bytes with the high bit set have been seen, as in binary
 * data. The FASTA check needs one base letter in the first entry. The FASTQ check walks a
 * three-state machine, tallies name forms and score characters, and turns the tallies into its two
 * output values at the end.
 */
#include "reads/ReadFileCheck.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// fgets stores at most 9999 characters, so a longer line arrives in pieces, and each piece counts
// as a line in the loops below.
constexpr int kLineBytes = 10000;
constexpr int kMaxHighBit = 3;

// A regular file opened for reading; null otherwise. Opened without waiting: a FIFO's open would
// wait for a writer.
FILE* openRegular(const char* path) {
    if (!path) return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // The type is tested on the open descriptor, so it describes the very file that will be read.
    // Once fdopen succeeds the stream owns fd and fclose releases it; otherwise fd is closed here.
    FILE* f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "r") : nullptr;
    if (f == nullptr) close(fd);
    return f;
}

bool isBaseLetter(unsigned char c) {
    switch (toupper(c)) {
    case 'A': case 'C': case 'G': case 'T': case 'N': case 'X': return true;
    default: return false;
    }
}

bool isColorChar(unsigned char c) { return c == '.' || (c >= '0' && c <= '3'); }

int countHighBit(const char* s) {
    int n = 0;
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) & 0x80) ++n;
    return n;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "SRR", six digits and ".fastq", or with "_1"/"_2" before ".fastq".
bool isSraRunFileName(const char* path) {
    const char* slash = strrchr(path, '/');
    const std::string n = slash ? slash + 1 : path;
    // 15 is 3 + 6 + 6 characters, as in SRR123456.fastq; "_1" or "_2" makes it 17. The indexing
    // below relies on this length test.
    if ((n.size() != 15 && n.size() != 17) || n.compare(0, 3, "SRR") != 0) return false;
    for (int i = 3; i < 9; ++i)
        if (!isDigit(n[size_t(i)])) return false;
    if (n.size() == 17 && (n[9] != '_' || (n[10] != '1' && n[10] != '2'))) return false;
    return n.compare(n.size() - 6, 6, ".fastq") == 0;
}

// The word after '@': "SRR", six digits, '.', digits, ended by white space.
bool isSraReadName(const char* w) {
    if (strncmp(w, "SRR", 3) != 0) return false;
    // A word that ends early fails at its terminating NUL, so nothing beyond the string is read.
    for (int i = 3; i < 9; ++i)
        if (!isDigit(w[i])) return false;
    if (w[9] != '.' || !isDigit(w[10])) return false;
    const char* p = w + 11;
    while (isDigit(*p)) ++p;
    return *p != '\0' && isspace(static_cast<unsigned char>(*p));
}

// 14 or 16 letters and digits: a letter first, digits at 7 and 8, at 9 A-J (14) or K (16).
bool isInstrumentName(const char* w, size_t n) {
    if (n != 14 && n != 16) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isalnum(static_cast<unsigned char>(w[i]))) return false;
    if (!isalpha(static_cast<unsigned char>(w[0])) || !isDigit(w[7]) || !isDigit(w[8])) return false;
    const int c = toupper(static_cast<unsigned char>(w[9]));
    return n == 14 ? (c >= 'A' && c <= 'J') : c == 'K';
}

// [^:]* (:digits*){4} # [^/]* / [12], the whole word.
bool isIlluminaName(const char* w, size_t n) {
    size_t i = 0;
    while (i < n && w[i] != ':') ++i;
    // Each group may have no digits: both "M1:6:73:941:19#0/1" and "a::::#/1" match.
    for (int g = 0; g < 4; ++g) {
        if (i >= n || w[i] != ':') return false;
        ++i;
        while (i < n && isDigit(w[i])) ++i;
    }
    if (i >= n || w[i] != '#') return false;
    ++i;
    while (i < n && w[i] != '/') ++i;
    return i + 2 == n && w[i] == '/' && (w[i + 1] == '1' || w[i + 1] == '2');
}

size_t wordLength(const char* s) {
    size_t n = 0;
    while (s[n] && !isspace(static_cast<unsigned char>(s[n]))) ++n;
    return n;
}
}  // namespace

bool checkFastaFile(const char* path) {
    FILE* fp = openRegular(path);
    if (!fp) return false;
    char line[kLineBytes];
    int highBit = 0, bases = 0;
    bool inEntry = false;
    // Stops after the first line that holds a base, so one good sequence line is enough.
    for (int lines = 0; lines < 500 && bases == 0; ++lines) {
        if (!fgets(line, sizeof line, fp)) break;
        highBit += countHighBit(line);
        if (highBit > kMaxHighBit) break;
        if (!inEntry) {
            inEntry = line[0] == '>';
            continue;
        }
        // A second header before any base means the first entry is empty, and the file is refused.
        if (line[0] == '>') break;
        for (const char* p = line; *p; ++p)
            if (isBaseLetter(static_cast<unsigned char>(*p))) ++bases;
    }
    fclose(fp);
    return highBit <= kMaxHighBit && bases > 0;
}

// The outputs are written only when the result is true. Even then nameStyle keeps the caller's
// value if the file name is not an SRR run name and no majority of names matches isIlluminaName.
bool checkFastqFile(const char* path, bool& phred64, int& nameStyle) {
    FILE* fp = openRegular(path);
    if (!fp) return false;
    const bool sraFile = isSraRunFileName(path);
    char line[kLineBytes];
    int highBit = 0;
    int entries = 0, illumina = 0, sra = 0, sraInstrument = 0, colorReads = 0;
    uint64_t baseTotal = 0, qualCount = 0, qualSum = 0, qualHigh = 0;
    enum { DESC, SEQ, QUAL } state = DESC;
    for (int lines = 0; lines < 400; ++lines) {
        if (!fgets(line, sizeof line, fp)) break;
        highBit += countHighBit(line);
        if (highBit > kMaxHighBit) {
            fclose(fp);
            return false;
        }
        switch (state) {
        case DESC:
            // Other lines between entries are skipped, including further lines of wrapped scores,
            // since QUAL takes a single line.
            if (line[0] != '@') break;
            ++entries;
            {
                const char* w = line + 1;
                const size_t n = wordLength(w);
                if (isIlluminaName(w, n)) {
                    ++illumina;
                } else if (isSraReadName(w)) {
                    ++sra;
                    const char* w2 = w + n;
                    while (*w2 && isspace(static_cast<unsigned char>(*w2))) ++w2;
                    if (isInstrumentName(w2, wordLength(w2))) ++sraInstrument;
                }
            }
            state = SEQ;
            break;
        case SEQ: {
            if (line[0] == '+') {
                state = QUAL;
                break;
            }
            if (line[0] == '@') break;
            int b = 0, color = 0;
            for (const char* p = line; *p; ++p) {
                const unsigned char c = static_cast<unsigned char>(*p);
                if (isBaseLetter(c)) ++b;
                else if (isColorChar(c)) ++color;
            }
            baseTotal += uint64_t(b);
            // A color-space read line is one base letter followed by more than 20 digits 0-3 or
            // dots.
            if (color > 20 && b == 1) ++colorReads;
            break;
        }
        case QUAL:
            for (const char* p = line; *p; ++p) {
                const unsigned char c = static_cast<unsigned char>(*p);
                // Leaves the line ending out of the count and the average.
                if (!isprint(c)) continue;
                ++qualCount;
                qualSum += c;
                if (c > 'Z') ++qualHigh;
            }
            state = DESC;
            break;
        }
    }
    fclose(fp);
    // Also keeps the division below from dividing by zero.
    if (baseTotal == 0 || qualCount == 0) return false;
    // The integer division means the average must reach 64: a sum of 6399 over 100 scores gives 63
    // and fails. At least six characters above 'Z' are needed as well.
    phred64 = qualHigh > 5 && qualSum / qualCount > 63;
    // Rounds down, yet "> half" is still a strict majority: with 5 entries half is 2, so 3 must
    // agree.
    const int half = entries / 2;
    if (sraFile) {
        // Names counted in sraInstrument are also counted in sra, so this more specific style has
        // to be tried before style 3.
        if (sraInstrument > colorReads && sraInstrument > illumina && sraInstrument > half)
            nameStyle = 1;
        else if (colorReads > sraInstrument && colorReads > illumina && colorReads > half)
            nameStyle = 2;
        else if (sra > illumina && sra > half)
            nameStyle = 3;
        else if (illumina > sra && illumina > half)
            nameStyle = 4;
        else
            nameStyle = 0;
    } else if (illumina > half) {
        nameStyle = 4;
    }
    return true;
}
