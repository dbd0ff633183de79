#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "reads/Sequence.h"
#include "util/stringbuffer.h"

class InputFile;

/// Reads a FASTA file and, in step with it, its quality file: sequentially with each entry's
/// byte offset (import), or one entry at a known offset (random access). Description lines of
/// read files carry key=value annotations (trim, phd, scf, scfpoints, template, library, dir).
/// Uses process-wide scratch: one thread at a time.
class FastaReader {
public:
    /// Letters to A, C, G, T or N (lower case made upper); '*' for every non-letter (skipped).
    static char convertChar[256];
    /// 1 upper-case letter, 0 lower-case letter, 2 non-letter.
    static int char2mask[256];

    int numEntries = 0;           ///< entries whose bases were read
    int numLinesBeforeFirst = 0;  ///< lines read up to the first description line; 0 = not found yet
    uint64_t offset = 0;          ///< file offset of the pending description line (the next entry)
    stringbuffer descLine;        ///< pending '>' line, without its newline
    stringbuffer lastDescLine;    ///< line of the entry just read
    stringbuffer lastQualDescLine;
    std::string accno;            ///< accession being parsed (messages)
    std::string fileName;
    SeqAnnot annot;
    FILE* fp = nullptr;
    int numQualEntries = 0;
    int numQualLinesBeforeFirst = 0;
    uint64_t qualOffset = 0;      ///< file offset of the pending quality description line
    stringbuffer qualDescLine;
    std::string qualFileName;
    FILE* qfp = nullptr;
    bool hasQualFile = false;
    int trimWarnCount = 0;        ///< out-of-range trim warnings given
    unsigned char* scores = nullptr;  ///< owned score buffer
    size_t scoreCapacity = 0;
    bool parseAnnotations = true; ///< false for reference files

    FastaReader(InputFile* file, uint64_t start, uint64_t qualStart);
    ~FastaReader();
    FastaReader(const FastaReader&) = delete;
    FastaReader& operator=(const FastaReader&) = delete;

    static void initMask();
    bool isEof() const { return !fp || feof(fp); }
    bool isQualEof() const { return !qfp || feof(qfp); }
    void setFileReadMode(bool random);
    void doFileReadAdvise(uint64_t offset, uint64_t size, uint64_t qualOffset, uint64_t qualSize, bool willNeed);
    std::string getFileName() const { return fileName; }
    std::string getQualFileName() const { return qualFileName; }
    FILE* getFileFP() const { return fp; }
    FILE* getQualFileFP() const { return qfp; }

    void resetAnnot();
    void chkVal(const stringbuffer& name, const stringbuffer& value);
    void printAnnot();
    /// Parses the pending description's annotations into seq; true when it had any text.
    bool parseDescriptionLine(Sequence* seq, bool applyTrim);

    /// Reads the next entry; returns the offset of its description line (0 when reading text).
    uint64_t readNextAndTell(Sequence* seq, stringbuffer* basesOut, std::vector<std::pair<int, int>>* upperRuns,
                             bool readBases, bool applyTrim, unsigned char* text = nullptr);
    void readNext(Sequence* seq, bool readBases, bool applyTrim);
    uint64_t readSeqAndTell(uint64_t offset, uint64_t size, Sequence* seq, stringbuffer* basesOut, bool readBases,
                            bool applyTrim, unsigned char* text = nullptr);
    std::pair<uint64_t, uint64_t> readSeqAndTell(uint64_t offset, uint64_t size, uint64_t qualOffset,
                                                 uint64_t qualSize, Sequence* seq, stringbuffer* basesOut,
                                                 bool readBases, bool applyTrim);
    uint64_t readQualAndTell(uint64_t offset, uint64_t size, Sequence* seq, bool check, unsigned char* text = nullptr);
    uint64_t readNextQualAndTell(Sequence* seq, bool check, unsigned char* text = nullptr);

    /// One entry of size bytes at offset (or from text).
    void readSequence(Sequence* seq, uint64_t offset, uint64_t size, bool readBases, unsigned char* text = nullptr);
    /// One quality entry of numBytes at offset (or from text).
    void readScores(Sequence* seq, uint64_t offset, uint64_t numBytes, unsigned char* text = nullptr);

private:
    uint64_t filePos = 0;      ///< read position in the FASTA file
    uint64_t qualFilePos = 0;  ///< read position in the quality file

    uint64_t readNextBounded(Sequence* seq, stringbuffer* basesOut, std::vector<std::pair<int, int>>* upperRuns,
                             bool readBases, bool applyTrim, const char* text, const char* textEnd);
    uint64_t readNextQualBounded(Sequence* seq, bool check, const char* text, const char* textEnd);
    void growScores();
    void storeScores(Sequence* seq, int count, bool randomAccess);
};
