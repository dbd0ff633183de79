#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/// One read entry as an SFF file stores it (format code 1: 2-byte flow values).
struct SffEntry {
    std::string name;
    std::string bases;
    std::vector<uint8_t> quals;         ///< one phred score per base
    std::vector<uint16_t> flowgram;     ///< one signal per flow, hundredths of a base
    std::vector<uint8_t> flowIndexInc;  ///< per base: flows since the previous base's flow (first: since flow 0)
    uint16_t clipQualLeft = 0, clipQualRight = 0;        ///< 1-based, inclusive; 0 = not set
    uint16_t clipAdapterLeft = 0, clipAdapterRight = 0;  ///< 1-based, inclusive; 0 = not set

    /// 1-based flow of every base (running sum of the increments).
    std::vector<uint16_t> flowIndex() const;
};

/// Writes SFF files for test fixtures: the common header, entries padded to 8 bytes and an
/// optional index block (".mft" manifest and a read-name table) between entries or at the end.
/// Works in memory (`bytes()`) or streams to a file (`open`, `finish`) for large fixtures.
class SffWriter {
public:
    /// In-memory writer.
    explicit SffWriter(int numFlows, const std::string& flowOrder = "TACG", const std::string& key = "TCAG");
    ~SffWriter();
    SffWriter(const SffWriter&) = delete;
    SffWriter& operator=(const SffWriter&) = delete;

    /// Streams to path instead of memory; call before the first entry. False when it cannot be opened.
    bool open(const std::string& path);

    /// Appends one entry (flowgram sized to the writer's flow count) and returns its file offset.
    uint64_t add(const SffEntry& e);
    /// Writes the index block here, padded to 8 bytes; later entries follow it. At most one per
    /// file. lengthCountsPadding false: the index length leaves the padding out (a layout other
    /// writers use for an index at the end of the file; no entry may follow it then).
    void addIndex(const std::string& manifestXml, bool lengthCountsPadding = true);
    /// Completes the header (read count, index position); for a streamed file also closes it.
    /// Returns false when a write failed. Called by bytes() for the in-memory writer.
    bool finish();

    /// The whole file (in-memory writer).
    const std::string& bytes();

    int numFlows() const { return numFlows_; }
    uint16_t headerLength() const { return uint16_t(headerBytes().size()); }
    const std::vector<uint64_t>& entryOffsets() const { return offsets_; }
    const std::vector<uint64_t>& entrySizes() const { return sizes_; }
    uint64_t indexOffset() const { return indexOffset_; }
    uint32_t indexLength() const { return indexLength_; }
    uint64_t endOffset() const { return pos_; }

    /// The bytes of one entry, with its padding.
    static std::string entryBytes(const SffEntry& e, int numFlows);
    /// Bytes of a one-read file: a small valid fixture for cutting and patching.
    static std::string oneRead(const SffEntry& e, int numFlows);
    /// An entry with ideal flows for its bases (signal = 100 x run length, quality 30, no clips);
    /// bases that do not fit into numFlows flows are dropped.
    static SffEntry idealEntry(const std::string& name, const std::string& bases, int numFlows,
                               const std::string& flowOrder = "TACG");

private:
    std::string headerBytes() const;
    void put(const std::string& b);

    int numFlows_;
    std::string flowChars_, key_;
    std::string mem_;
    FILE* fp_ = nullptr;
    bool failed_ = false, finished_ = false;
    uint64_t pos_ = 0;
    uint64_t indexOffset_ = 0;
    uint32_t indexLength_ = 0;
    std::vector<uint64_t> offsets_, sizes_;
    std::vector<std::string> names_;
};

/// Writes big-endian integers into a byte string (test fixtures, patching fields).
void putBE(std::string& out, uint64_t value, int width);
/// Overwrites width bytes at pos with value, big-endian.
void patchBE(std::string& bytes, size_t pos, uint64_t value, int width);
