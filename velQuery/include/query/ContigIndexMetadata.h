#pragma once
// Records of the contig index ".GuiMetadata" as the query server holds them.
#include <cstdint>
#include <string>
#include <vector>

/// One entry of the index list: a contig, isotig or mapping gap record.
struct ContigIndexMetadata {
    std::string name;
    int contigIdx = 0;        ///< position in the index list (file order)
    int refSeqIdx = 0;        ///< position of the entry's reference in the reference list
    uint64_t fileOffset = 0;  ///< byte offset of the record
    int numCols = 0;
    int numBases = 0;
    int startPos = 0;         ///< first base position (1 in assembly)
    int endPos = 0;           ///< end base position (numBases in assembly)
    unsigned startCol = 0;    ///< first column in the reference's column space
    unsigned endCol = 0;      ///< startCol + numCols
    bool isGap = false;
};

/// One reference of the index: a mapping reference, or one contig in assembly.
struct RefSeqInfo {
    int refSeqId = 0;         ///< read-store id; INTNULL in assembly
    int refSeqLength = 0;
    std::string name;
};

/// One chord stretch of a record.
struct ChordInfo {
    int chordId = 0;
    int basePos = 0;          ///< position of the stretch's first base
    uint16_t chordStart = 0;
    uint16_t chordEnd = 0;    ///< exclusive
    uint16_t numBases = 0;
    uint8_t flipped = 0;
};

/// One entry of a record's second list (kept, never used).
struct SeqInfo {
    int32_t value = 0;
    uint16_t a = 0, b = 0;
};

/// One contig record as read, with its part of the current section.
struct ContigMetadata {
    std::vector<ChordInfo> chordList;
    std::vector<SeqInfo> seqList;
    std::string consensus;    ///< the record's text
    int contigIdx = 0;
    unsigned sectionStart = 0;  ///< record-relative columns of the section part
    unsigned sectionEnd = 0;
};

/// One read file of the read store with its SFF header facts.
struct SffInfo {
    std::string path;
    std::string flowChars;    ///< "****" for a file that is not an SFF file
    std::string key;
    int numFlows = 0;
};
