#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

/// Common header of an SFF file (big-endian on disk; 31 fixed bytes, then flow characters,
/// key and zero padding to a multiple of 8).
struct SffHeader {
    uint32_t magic = 0;
    uint32_t version = 0;       ///< the bytes 00 00 00 01
    uint64_t indexOffset = 0;   ///< file offset of the index block
    uint32_t indexLength = 0;   ///< bytes of the index block; 0 = none
    uint32_t numReads = 0;
    uint16_t headerLength = 0;  ///< whole header with padding; entries start here
    uint16_t keyLength = 0;
    uint16_t numFlows = 0;      ///< flows per read
    uint8_t flowgramFormat = 0; ///< 1 = 2-byte flow values
    std::string flowChars;      ///< nucleotide of each flow
    std::string key;
};

/// The 16 fixed bytes that begin every read entry.
struct SffEntryHeader {
    uint16_t headerLength = 0;  ///< H: entry header with name and padding
    uint16_t nameLength = 0;    ///< N
    uint32_t numBases = 0;      ///< B
    uint16_t clipQualLeft = 0, clipQualRight = 0;       ///< 1-based; 0 = not set
    uint16_t clipAdapterLeft = 0, clipAdapterRight = 0; ///< 1-based; 0 = not set
};

/// One entry found by the walk over a file.
struct SffEntryInfo {
    uint64_t offset = 0;  ///< file offset of the entry
    uint64_t size = 0;    ///< H + D + padding
    SffEntryHeader header;
    std::string name;
};

/// Layout facts and readers of the SFF flowgram format.
class SffFormat {
public:
    static constexpr uint32_t MAGIC = 0x2E736666;      ///< ".sff"
    static constexpr uint32_t VERSION = 1;
    static constexpr uint32_t MFT_MAGIC = 0x2E6D6674;  ///< ".mft"
    static constexpr int FIXED_HEADER_BYTES = 31;
    static constexpr int ENTRY_HEADER_BYTES = 16;
    static constexpr int BYTES_PER_FLOW = 2;           ///< flowgram format code 1
    // Limits of the shared decode buffers; an entry beyond them is refused.
    static constexpr uint64_t MAX_ENTRY_BYTES = 100000;
    static constexpr uint32_t MAX_BASES = 9999;
    static constexpr uint32_t MAX_FLOWS = 10000;
    static constexpr uint32_t MAX_NAME = 993;           ///< room for "_right" and a terminator in 1,000

    /// D = flows x bytes per flow + 3 x bases.
    static uint64_t dataLength(uint64_t numFlows, uint64_t bytesPerFlow, uint64_t numBases) {
        return numFlows * bytesPerFlow + 3 * numBases;
    }
    /// Zero bytes that pad n to a multiple of 8.
    static uint32_t padding(uint64_t n) { return n % 8 ? uint32_t(8 - n % 8) : 0; }

    /// Decodes the 31 fixed bytes of the common header (no check).
    static void parseFixedHeader(const unsigned char* p, SffHeader& h);
    /// Decodes the 16 fixed bytes of an entry.
    static void parseEntryHeader(const unsigned char* p, SffEntryHeader& h);
    /// Whether an entry fits the format and the decode limits: 1 to MAX_BASES bases, a name of at
    /// most MAX_NAME bytes inside H, at most MAX_FLOWS flows and at most MAX_ENTRY_BYTES in all.
    static bool entryFits(const SffEntryHeader& h, uint64_t numFlows, uint64_t bytesPerFlow);
    /// Entry size H + D + padding.
    static uint64_t entrySize(const SffEntryHeader& h, uint64_t numFlows, uint64_t bytesPerFlow);

    /// Reads and checks the common header at offset 0. A short read is fatal ("getBytes()
    /// unable to read SFF file"); a wrong magic or version, or a header length too small for
    /// its flows and key, dies with "Invalid SFF file format".
    static void readHeader(FILE* fp, const std::string& path, SffHeader& h);
    /// The walk over the entries: from pos (the header length at first), skips the index block
    /// when pos reaches it, reads the next entry into info and advances pos past it.
    /// False at the end of the file. buf is scratch reused between calls.
    static bool nextEntry(FILE* fp, const SffHeader& h, const std::string& path, uint64_t& pos,
                          SffEntryInfo& info, std::vector<unsigned char>& buf);
    /// The XML manifest at the start of the index block; false when there is no index or it
    /// does not begin with ".mft". A short read inside the manifest dies ("Invalid SFF file format").
    static bool readManifest(FILE* fp, const SffHeader& h, const std::string& path, std::string& xml);
};
