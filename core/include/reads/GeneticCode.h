#pragma once
#include <cstdio>
#include <string>
#include <vector>

class stringbuffer;

/// One open reading frame; both ends include the stop codon when there is one.
struct OrfInfo {
    int start;         ///< 0-based lower end in forward coordinates
    int end;           ///< 0-based upper end, inclusive
    int numStarts;     ///< start codons inside the frame, its own included
    signed char frame; ///< +1..+3 forward (frames at bases 0, 1, 2), -1..-3 reverse
};

/// One amino acid of the genetic code.
struct AminoAcid {
    const char* name;    ///< e.g. "Tryptophan"
    const char* abbrev;  ///< e.g. "Trp"
    char code;           ///< one-letter code; '*' for a stop, 'X' unknown
};

/// The answer for anything that is not a codon: "Unknown Amino Acid", "Xaa", 'X'.
extern const AminoAcid aaUnknown;

/// Name, abbreviation and one-letter code of the codon formed by the first three characters
/// (standard genetic code, NCBI table 1, held as constant data); the aaUnknown entry unless
/// they are all A, C, G or T (either case).
std::string aaName(const char* codon);
std::string aaAbriv(const char* codon);
char aaCode(const char* codon);

/// One-letter translation of the codons at 0, 3, 6, ... while three bases remain.
std::string dna2aa(const std::string& dna);
/// Translation of dna[start .. end] (0-based, inclusive) on strand 0 or 1 (reverse complement)
/// from frame 0..2 into out; with spaced, each letter stands under the first base of its codon
/// and the line is padded with '.' to the sequence length. False when nothing can be translated.
bool dna2aa(const stringbuffer& dna, stringbuffer& out, int start, int end, char strand, char frame,
            bool spaced);
/// First base (reading direction, 1-based) of the codon holding pos; INTNULL when not placeable.
int base2codonBasePos(int pos, int cdsStart, int strand, int phase);
/// Appends the open reading frames of all six frames with end - start >= minLen; sortType 1
/// sorts by start then end, 2 by length descending then numStarts; 0 keeps the found order.
/// True when some codon held a character other than A, C, G, T.
bool findOrfs(const stringbuffer& seq, std::vector<OrfInfo>& orfs, int minLen, int sortType);
/// Prints seq in blocks of width bases with the translations (proteins[k] of orfs[k]) aligned
/// under it.
void printOrfAlign(FILE* file, const std::string& name, const stringbuffer& seq,
                   const std::vector<OrfInfo>& orfs, const std::vector<std::string>& proteins,
                   int width);
/// Self-test listing: every codon over ACGT and a few non-codons, "%s -> %c %s %s\n" to stdout.
void aaTest();
