#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "util/stringbuffer.h"

class InputFile;
class Sequence;

/// Reads FASTQ files of four-line entries ('@' description, one sequence line, '+' line, one
/// quality line): sequentially with each entry's offset and size (import), or one entry at a
/// known offset and size (random access). Quality characters are phred+33, or phred+64 for
/// files of the Illumina score type; scores are clamped to 0..64. Process-wide scratch: one
/// thread at a time.
class FastqReader {
public:
    /// The same conversion tables as the FASTA reader's.
    static char convertChar[256];
    static int char2mask[256];

    int numEntries = 0;           ///< entries whose bases were read
    int numLinesBeforeFirst = 0;  ///< 0 = the first line has not been read yet
    uint64_t offset = 0;          ///< file offset of the pending description line (the next entry)
    stringbuffer descLine;        ///< pending '@' line, without its newline
    stringbuffer lastDescLine;
    std::string accno;            ///< accession being parsed (messages)
    std::string fileName;
    // Annotation fields mirroring the FASTA reader's; FASTQ descriptions are never parsed.
    int trimStart = 0, trimEnd = 0, scfPoints = 0;
    std::string phd, scf, templateName, library;
    char direction = 0;
    FILE* fp = nullptr;
    unsigned char* scores = nullptr;  ///< owned score buffer
    size_t scoreCapacity = 0;
    bool phred64 = false;         ///< the input file's score type is Illumina

    FastqReader(InputFile* file, uint64_t start, uint64_t second);
    ~FastqReader();
    FastqReader(const FastqReader&) = delete;
    FastqReader& operator=(const FastqReader&) = delete;

    static void initMask();
    void resetAnnot();
    void chkVal(const stringbuffer& name, const stringbuffer& value);
    void printAnnot();
    bool parseDescriptionLine(Sequence*, bool) { return false; }
    /// The sequential walk has read to the end of the file.
    bool isEof() const { return !fp || atEnd || feof(fp); }
    void setFileReadMode(bool random);
    void doFileReadAdvise(uint64_t offset, uint64_t size, bool willNeed);
    FILE* getFileFP() const { return fp; }
    std::string getFileName() const { return fileName; }

    /// Reads the next entry; returns (offset of its description line, its size in bytes);
    /// (0, 0) without readEntry.
    std::pair<uint64_t, uint64_t> readNextAndTell(Sequence* seq, stringbuffer* basesOut,
                                                  std::vector<std::pair<int, int>>* upperRuns, bool readEntry,
                                                  bool ignored, unsigned char* text = nullptr);
    /// One entry of size bytes at offset (or from text); size as recorded at import.
    void readSequence(Sequence* seq, uint64_t offset, uint64_t size, bool readBases, bool readQuals,
                      unsigned char* text = nullptr);

    /// Phred score of a quality character.
    int score(char c) const {
        int q = int(static_cast<signed char>(c)) - (phred64 ? 64 : 33);
        return q < 0 ? 0 : (q > 64 ? 64 : q);
    }

private:
    uint64_t filePos = 0;  ///< read position in the file
    // The sequential walk reads the file in blocks with positional reads (the stream's own
    // position stays where the constructor put it) and hands out lines from the block.
    std::vector<char> block;
    size_t blockBegin = 0, blockEnd = 0;  ///< unread bytes of the block
    uint64_t blockFilePos = 0;            ///< file offset of block[blockEnd]
    bool blockEof = false;                ///< the file has no bytes past the block
    bool atEnd = false;                   ///< a line read met the end of the file
    unsigned char qualScore[256];         ///< score of each quality character; 0xff: white space
    /// The next line of the file (with its '\n' when it has one); false at the end.
    bool nextFileLine(const char*& line, size_t& len);
    void growScores();
    int checkedScoreCount(int numBases, int numScores);
    /// Scores of the quality characters in [from, to), white space skipped; returns their count.
    int convertScores(const char* from, const char* to, unsigned char* out) const;
};
