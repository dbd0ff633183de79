/*
 * Translates codons into amino acids, translates stretches of DNA, finds open reading frames
 * (ORFs) on both strands and prints them under their sequence. A codon table is built at compile
 * time from the list of codons, and the translating functions reach it through one lookup that
 * answers with the unknown amino acid when it cannot read a codon. The ORF search yields 0-based,
 * inclusive positions on the forward strand for both strands, whereas the codon position function
 * rejects position 0. The printer pairs ORFs with proteins by index, so the proteins must be in
 * the order the ORFs have after sorting.
 */
#include "reads/GeneticCode.h"

#include <algorithm>
#include <cstring>

#include "util/Failure.h"
#include "util/IntNull.h"
#include "reads/SeqUtil.h"
#include "util/stringbuffer.h"

const AminoAcid aaUnknown = {"Unknown Amino Acid", "Xaa", 'X'};

namespace {

struct AminoAcidDef {
    AminoAcid aa;
    const char* codons;  ///< codons, three letters each, separated by blanks
};

// The standard genetic code (NCBI translation table 1).
constexpr AminoAcidDef kGeneticCode[] = {
    {{"Alanine", "Ala", 'A'}, "GCA GCC GCG GCT"},
    {{"Arginine", "Arg", 'R'}, "AGA AGG CGA CGC CGG CGT"},
    {{"Asparagine", "Asn", 'N'}, "AAC AAT"},
    {{"Aspartic acid", "Asp", 'D'}, "GAC GAT"},
    {{"Cysteine", "Cys", 'C'}, "TGC TGT"},
    {{"Glutamine", "Gln", 'Q'}, "CAA CAG"},
    {{"Glutamic acid", "Glu", 'E'}, "GAA GAG"},
    {{"Glycine", "Gly", 'G'}, "GGA GGC GGG GGT"},
    {{"Histidine", "His", 'H'}, "CAC CAT"},
    {{"Isoleucine", "Ile", 'I'}, "ATA ATC ATT"},
    {{"Leucine", "Leu", 'L'}, "CTA CTC CTG CTT TTA TTG"},
    {{"Lysine", "Lys", 'K'}, "AAA AAG"},
    {{"Methionine", "Met", 'M'}, "ATG"},
    {{"Phenylalanine", "Phe", 'F'}, "TTC TTT"},
    {{"Proline", "Pro", 'P'}, "CCA CCC CCG CCT"},
    {{"Serine", "Ser", 'S'}, "AGC AGT TCA TCC TCG TCT"},
    {{"Threonine", "Thr", 'T'}, "ACA ACC ACG ACT"},
    {{"Tryptophan", "Trp", 'W'}, "TGG"},
    {{"Tyrosine", "Tyr", 'Y'}, "TAC TAT"},
    {{"Valine", "Val", 'V'}, "GTA GTC GTG GTT"},
    {{"Stop Codon", "Term", '*'}, "TAA TAG TGA"},
};
constexpr int kNumAminoAcids = (int)(sizeof(kGeneticCode) / sizeof(kGeneticCode[0]));

/// Amino acid of every codon index (index into kGeneticCode; -1 none).
struct CodonTable {
    // Signed, because -1 marks a slot that no codon has filled.
    signed char aa[64];
};

// The cast keeps a character above 127 from becoming a negative index.
constexpr int codonDigit(char c) { return sequtil_detail::kBaseTables.baseEncodedVal[(unsigned char)c]; }

// Turns the codon lists into a direct index: the first base counts 1, the second 4 and the third
// 16, giving 0..63. lookup must use the same weights.
constexpr CodonTable buildCodonTable() {
    CodonTable t{};
    for (int i = 0; i < 64; i++) t.aa[i] = -1;
    for (int k = 0; k < kNumAminoAcids; k++) {
        const char* c = kGeneticCode[k].codons;
        for (int i = 0; c[i] != '\0'; i += 4) {
            t.aa[codonDigit(c[i]) + 4 * codonDigit(c[i + 1]) + 16 * codonDigit(c[i + 2])] = (signed char)k;
            // The last codon of a list is followed by the NUL rather than a blank. Without this
            // exit the step of 4 would pass the NUL: for "ATG", i would become 4 and read beyond
            // the literal.
            if (c[i + 3] == '\0') break;
        }
    }
    return t;
}

constexpr CodonTable kCodonTable = buildCodonTable();
// The lists hold 64 codons for 64 slots, so a full table also proves that no codon is listed twice
// and that no two codons share an index. A mistyped codon stops the build.
static_assert([] {
    for (int i = 0; i < 64; i++)
        if (kCodonTable.aa[i] < 0) return false;
    return true;
}(), "every codon has an amino acid");

/// The entry of the codon formed by the first three characters of text.
const AminoAcid& lookup(const char* text) {
    // A null text gives the unknown amino acid, as an unreadable base does, so callers always
    // receive a valid reference to static data.
    if (text == nullptr) return aaUnknown;
    int index = 0, scale = 1;
    for (int i = 0; i < 3; i++, scale *= 4) {
        // This table must give the bases the same digits as the one used by codonDigit, or the
        // index would select another codon's amino acid.
        int v = SeqUtil::baseEncodedVal[(unsigned char)text[i]];
        if (v > 3) return aaUnknown;  // also stops at the NUL of a short text
        index += v * scale;
    }
    return kGeneticCode[kCodonTable.aa[index]].aa;
}

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }
inline char comp(char c) { return SeqUtil::revcomp[(unsigned char)c]; }

// Width of a number when printed, used to align columns: 1000 gives 4, and 0 gives 1.
int decimalDigits(int v) {
    int d = 1;
    while (v >= 10) {
        v /= 10;
        d++;
    }
    return d;
}

}  // namespace

std::string aaName(const char* codon) { return lookup(codon).name; }
std::string aaAbriv(const char* codon) { return lookup(codon).abbrev; }
char aaCode(const char* codon) { return lookup(codon).code; }

// Translates from the first base on and drops one or two left-over bases: 8 bases give 2 letters.
std::string dna2aa(const std::string& dna) {
    std::string out;
    out.reserve(dna.size() / 3);
    for (size_t i = 0; i + 3 <= dna.size(); i += 3) out += aaCode(dna.c_str() + i);
    return out;
}

// Translates the inclusive, 0-based range start..end, given on the forward strand even when strand
// is 1. With spaced set, the output has one column per base of the whole sequence, with the letter
// at the codon's first base and dots elsewhere. A false return leaves out as it was.
bool dna2aa(const stringbuffer& dna, stringbuffer& out, int start, int end, char strand, char frame, bool spaced) {
    if (start >= end || strand > 1 || frame > 2) return false;
    if (start < 0 || frame < 0) return false;  // would read before the sequence
    const int L = dna.getLen();
    if (end > L - 1) end = L - 1;
    const bool reverse = strand == 1;
    const char* d = dna.c_str();
    if (reverse) {  // read the reverse complement; the range maps onto it
        // With L = 10, the range 0..5 becomes 4..9 on the reverse complement. The new start waits
        // in s because the next line still needs the old one.
        int s = L - end - 1;
        end = L - start - 1;
        start = s;
    }
    // The frame slides both ends rather than shortening the range: 0..8 with frame 1 reads 1..9,
    // still three codons, unless the sequence ends first.
    const int s = start + frame;
    const int e = std::min(L - 1, end + frame);
    if (s >= e || s + 2 > e) return false;

    out.clear();
    if (spaced) out.append(s, '.');
    char codon[4] = {0, 0, 0, 0};
    for (int i = s; i + 2 <= e; i += 3) {
        if (reverse) {
            // Position i of the reverse complement is base L - 1 - i of the sequence. With L = 10
            // and i = 4 the codon is the complement of bases 5, 4 and 3, in that order.
            codon[0] = comp(d[L - 1 - i]);
            codon[1] = comp(d[L - 2 - i]);
            codon[2] = comp(d[L - 3 - i]);
        } else {
            memcpy(codon, d + i, 3);
        }
        out.append(aaCode(codon));
        if (spaced) {
            // Dots for the codon's other two bases, held within the range; the padding after the
            // loop fills what is left up to L.
            int k = std::min(2, e - i - 2);
            if (k > 0) out.append(k, '.');
        }
    }
    if (!spaced) return true;
    if (out.getLen() < L) out.append(L - out.getLen(), '.');
    // The text was built in reading direction. Turning it round puts each letter under the forward
    // position of its codon's first base, which works only because the padding has already brought
    // the length to L.
    if (reverse) std::reverse(out.data(), out.data() + out.getLen());
    return true;
}

// Returns the first base, in reading direction, of the codon that holds pos, or INTNULL for bad
// arguments or a pos ahead of the frame's anchor. On strand 0 with cdsStart 10 and phase 0, pos 15
// gives 10 + (5 / 3) * 3 = 13.
int base2codonBasePos(int pos, int cdsStart, int strand, int phase) {
    if ((strand != 0 && strand != 1) || phase < 0 || phase > 2 || pos <= 0 || cdsStart <= 0 ||
        (strand == 1 && cdsStart < phase))
        return INTNULL;
    if (strand == 0) {
        int anchor = cdsStart - phase;
        return pos >= anchor ? anchor + ((pos - anchor) / 3) * 3 : INTNULL;
    }
    // The reverse strand reads downwards, so the result is the codon's highest position: cdsStart
    // 20, phase 0 and pos 15 give 17.
    int anchor = cdsStart + phase;
    return anchor >= pos ? anchor - ((anchor - pos) / 3) * 3 : INTNULL;
}

// Appends to orfs without clearing it, and the sort covers entries already there. The result is
// not a success flag: it tells whether some codon could not be translated, and it is false for
// sequences under three bases.
bool findOrfs(const stringbuffer& seq, std::vector<OrfInfo>& orfs, int minLen, int sortType) {
    const int L = seq.getLen();
    if (L < 3) return false;
    const char aaStart = aaCode("ATG");
    const char aaStop = aaCode("TAG");
    // Per-thread scratch, kept between calls.
    static thread_local std::vector<int> starts, stops;
    if (starts.capacity() < 1000) starts.reserve(1000);
    if (stops.capacity() < 1000) stops.reserve(1000);
    const char* s = seq.c_str();
    bool sawOther = false;

    for (int strand = 0; strand < 2; strand++) {
        for (int f = 0; f < 3; f++) {
            starts.clear();
            stops.clear();
            char codon[4] = {0, 0, 0, 0};
            if (strand == 0) {
                for (int p = f; p <= L - 3; p += 3) {
                    codon[0] = upper(s[p]);
                    codon[1] = upper(s[p + 1]);
                    codon[2] = upper(s[p + 2]);
                    char aa = aaCode(codon);
                    if (aa == 'X') sawOther = true;
                    if (aa == aaStart) starts.push_back(p);
                    else if (aa == aaStop) stops.push_back(p);
                }
            } else {
                // Here p is the highest base of the codon, its first in reading direction, so
                // starts and stops are collected in descending order.
                for (int p = L - f - 1; p >= 2; p -= 3) {
                    codon[0] = upper(comp(s[p]));
                    codon[1] = upper(comp(s[p - 1]));
                    codon[2] = upper(comp(s[p - 2]));
                    char aa = aaCode(codon);
                    if (aa == 'X') sawOther = true;
                    if (aa == aaStart) starts.push_back(p);
                    else if (aa == aaStop) stops.push_back(p);
                }
            }

            // a lies before b in reading direction
            auto before = [strand](int a, int b) { return strand == 0 ? a < b : a > b; };
            // Records one ORF if it is long enough. INTNULL as start means the edge where the
            // frame begins, and as stop it means running on to the far edge. A real stop codon is
            // included in the range.
            auto addOrf = [&](int start, int stop, int count) {
                if (start == INTNULL) start = strand == 0 ? f : L - f - 1;
                int end;
                if (stop != INTNULL)
                    end = strand == 0 ? stop + 2 : stop - 2;
                else if (strand == 0)
                    end = start + ((L - start) / 3) * 3 - 1;  // whole codons up to the end
                else
                    end = (start + 1) % 3;                     // whole codons down to base 0
                OrfInfo o;
                o.frame = (signed char)(strand == 0 ? f + 1 : -(f + 1));
                // Stored with start below end on both strands, so a reverse ORF is read from o.end
                // down to o.start.
                o.start = strand == 0 ? start : end;
                o.end = strand == 0 ? end : start;
                o.numStarts = count;
                // The difference is one less than the number of bases: an ORF of 30 bases passes
                // with a minLen of up to 29.
                if (o.end - o.start >= minLen) orfs.push_back(o);
            };

            // With one list empty the frame yields a single candidate: from its edge to the first
            // stop, from the first start to the far edge, or the whole frame when both are empty.
            if (starts.empty() || stops.empty()) {
                addOrf(starts.empty() ? INTNULL : starts[0], stops.empty() ? INTNULL : stops[0],
                       (int)starts.size());
                continue;
            }
            // A stop ahead of the first start closes an ORF that may have begun before the
            // sequence, so it is kept with a start count of 0.
            if (before(stops[0], starts[0])) addOrf(INTNULL, stops[0], 0);
            size_t si = 0, ti = 0;
            // Pairs the earliest open start with the next stop and counts the starts between them.
            // Starts 3, 9, 30 and stops 15, 21, 60 on the forward strand give 3..17 with two
            // starts and 30..62 with one; stop 21 is passed over.
            while (si < starts.size()) {
                while (ti < stops.size() && !before(starts[si], stops[ti])) ti++;
                if (ti == stops.size()) break;  // no stop after this start
                size_t k = si;
                while (k < starts.size() && before(starts[k], stops[ti])) k++;
                addOrf(starts[si], stops[ti], (int)(k - si));
                si = k;
                ti++;
            }
            // Starts left after the last stop form one ORF that is open at the far edge.
            if (si < starts.size()) addOrf(starts[si], INTNULL, (int)(starts.size() - si));
        }
    }

    if (sortType == 1) {
        std::stable_sort(orfs.begin(), orfs.end(), [](const OrfInfo& a, const OrfInfo& b) {
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        });
    } else if (sortType == 2) {
        // Longest first, and among equal lengths the one with fewer starts. Remaining ties keep
        // the order in which they were found.
        std::stable_sort(orfs.begin(), orfs.end(), [](const OrfInfo& a, const OrfInfo& b) {
            int la = a.end - a.start, lb = b.end - b.start;
            return la != lb ? la > lb : a.numStarts < b.numStarts;
        });
    } else if (sortType != 0) {
        safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    }
    return sawOther;
}

// Prints the sequence in blocks of width bases, with a row of amino acids below for the ORFs near
// that block. An ORF without a matching protein gets a row with no letters.
void printOrfAlign(FILE* file, const std::string& name, const stringbuffer& seq, const std::vector<OrfInfo>& orfs,
                   const std::vector<std::string>& proteins, int width) {
    if (orfs.empty()) return;
    if (width < 1) width = 1;  // a non-positive width would never advance
    const int L = seq.getLen();
    const size_t numOrfs = orfs.size();

    size_t longest = 0;
    for (size_t k = 1; k < numOrfs; k++)
        if (orfs[k].end - orfs[k].start > orfs[longest].end - orfs[longest].start) longest = k;
    std::vector<std::string> labels(numOrfs);
    char label[64];
    for (size_t k = 0; k < numOrfs; k++) {
        snprintf(label, sizeof label, (numOrfs >= 2 && k == longest) ? "%+d:%d..%d*" : "%+d:%d..%d",
                 (int)orfs[k].frame, orfs[k].start + 1, orfs[k].end + 1);
        labels[k] = label;
    }

    const int E = decimalDigits(L);
    const int F = std::max(15, 2 * E + 5);
    auto head = [&](const char* text, int number) { fprintf(file, "%-*s %*d ", F, text, E, number); };

    // These counts carry over between blocks, so a codon split by a block end goes on correctly.
    // With width 10 and an ORF from base 0, the first block ends on a letter at column 9 and the
    // next opens with that codon's two dots.
    std::vector<int> printed(numOrfs, 0), column(numOrfs, 0);  // amino acids printed; columns inside the frame
    std::string line;
    line.reserve((size_t)width);
    const char* bases = seq.c_str();
    for (int p = 0; p < L; p += width) {
        const int blockEnd = std::min(p + width, L);
        const int blockLen = blockEnd - p;
        head(name.c_str(), p + 1);
        fwrite(bases + p, 1, (size_t)blockLen, file);
        fprintf(file, " %*d\n", E, blockEnd);

        for (size_t k = 0; k < numOrfs; k++) {
            const OrfInfo& o = orfs[k];
            bool touches = (o.start >= p && o.start <= p + width) || (o.end >= p && o.end <= p + width) ||
                           (o.start <= p && p <= o.end);
            if (!touches) continue;
            const std::string empty;
            const std::string& prot = k < proteins.size() ? proteins[k] : empty;
            const int n = (int)prot.size();
            const bool forward = o.frame > 0;
            int& a = printed[k];
            int& c = column[k];
            // The 1-based number of the next amino acid to print. Reverse proteins count down:
            // with n = 20 and 5 printed, the row begins at 15.
            head(labels[k].c_str(), forward ? (a == n ? a : a + 1) : n - a);

            line.clear();
            int startCol = o.start > p ? o.start - p : 0;
            while ((int)line.size() < startCol && (int)line.size() < blockLen) line += ' ';
            while ((int)line.size() < blockLen && a < n) {
                if (forward) {
                    line += (c % 3 == 0) ? prot[(size_t)a++] : '.';
                } else {
                    // Left to right, a reverse codon ends with its first base, so the letter goes
                    // in the third column and the protein is taken from its last letter backwards.
                    line += (c % 3 == 2) ? prot[(size_t)(n - a++ - 1)] : '.';
                }
                c++;
            }
            // The loop above stops at the last letter, so the final forward codon still lacks its
            // two dots. A reverse codon ends on its letter and needs none.
            if (forward && a == n) {
                while ((int)line.size() < blockLen && c % 3 != 0) {
                    line += '.';
                    c++;
                }
            }
            while ((int)line.size() < blockLen) line += ' ';
            fwrite(line.data(), 1, line.size(), file);
            fprintf(file, " %*d\n", E, forward ? a : (a == 0 ? n : n - a + 1));
        }
        if (p + width < L) fprintf(file, "%s\n", std::string((size_t)F, '-').c_str());
    }
    fprintf(file, "%s\n", std::string((size_t)F, '=').c_str());
}

void aaTest() {
    const char* letters = "ACGT";
    char codon[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) {
                codon[0] = letters[i];
                codon[1] = letters[j];
                codon[2] = letters[k];
                const AminoAcid& aa = lookup(codon);
                printf("%s -> %c %s %s\n", codon, aa.code, aa.abbrev, aa.name);
            }
    // Texts shorter than three characters, one with a letter that is no base, and one longer than
    // a codon, of which lookup reads just the first three.
    const char* others[] = {"a", "aa", "z", "aaz", "aaaa"};
    for (const char* t : others) {
        const AminoAcid& aa = lookup(t);
        printf("%s -> %c %s %s\n", t, aa.code, aa.abbrev, aa.name);
    }
}
