#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/// Hand-made contig index files (".GuiMetadata"): records, then the index list and the 16-byte
/// head, in the layout the query server reads. Fields can be bent to make broken files.
class ChordMatrix;

class GuiMetadataWriter {
public:
    struct Chord {
        uint32_t chordId = 0;
        uint16_t chordStart = 0, chordEnd = 0;
        bool flipped = false;
        uint32_t basePos = 1;
        uint16_t numBases = 0;
    };
    struct Record {
        std::string name;
        std::string text;             ///< one character a column
        std::vector<Chord> chords;
        uint32_t numBases = 0;
        // Mapping entries only.
        uint32_t refId = 0;
        bool isGap = false;
        uint32_t startPos = 1, endPos = 1;
        int64_t numColsOverride = -1; ///< index numCols when not the text's length
    };

    explicit GuiMetadataWriter(bool mapping, uint32_t version = 3) : mapping_(mapping), version_(version) {}
    void add(const Record& r) { records_.push_back(r); }
    /// The whole file; countOverride replaces the index entry count when not negative.
    std::string bytes(int64_t countOverride = -1) const;
    /// Writes bytes() to path.
    void write(const std::string& path, int64_t countOverride = -1) const;

    /// A mapping index over the chords of reference refId as the graph holds them (text: the
    /// chord characters, '-' at space columns): the first gapShare of its chords as gap00001,
    /// the rest as contig00001. Returns the gap record's (bases, columns).
    static std::pair<int, int> writeReferenceIndex(const ChordMatrix* matrix, int refId, double gapShare,
                                                   const std::string& path);

private:
    bool mapping_;
    uint32_t version_;
    std::vector<Record> records_;
};
