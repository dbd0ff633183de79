/*
 * Builds an SFF file as a byte string that is kept in memory or, after open, flushed in chunks.
 * The constructor puts down a provisional header; add and addIndex append through put, which also
 * tracks the file position; finish then overwrites the header with the read count and index
 * position. This works because the header's length depends only on the flows and the key, which
 * are fixed at construction. Once finish has run, add and addIndex throw.
 */
#include "SffWriter.h"

#include <algorithm>
#include <stdexcept>

namespace {
// Flush threshold of a streamed file.
constexpr size_t kStreamChunk = 1 << 20;

// Adds nothing if the size is already a multiple of 8.
void padTo8(std::string& b) {
    while (b.size() % 8) b.push_back('\0');
}

// Base-255 digits, most significant first (the offsets of the read-name table).
void put255(std::string& out, uint32_t v) {
    // Digits run from 0 to 254, so none can be mistaken for the 0xFF that ends a name. For
    // example, 1000 = 3 * 255 + 235 becomes the bytes 0, 0, 3, 235.
    char d[4];
    for (int i = 3; i >= 0; --i) {
        d[i] = char(v % 255);
        v /= 255;
    }
    out.append(d, 4);
}
}  // namespace

void putBE(std::string& out, uint64_t value, int width) {
    // Bits above the width are dropped; 258 with width 2 gives the bytes 1, 2.
    for (int i = width - 1; i >= 0; --i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

void patchBE(std::string& bytes, size_t pos, uint64_t value, int width) {
    // at() throws beyond the end, so a patch can't lengthen the string.
    for (int i = 0; i < width; ++i) bytes.at(pos + i) = char((value >> (8 * (width - 1 - i))) & 0xFF);
}

std::vector<uint16_t> SffEntry::flowIndex() const {
    std::vector<uint16_t> out;
    out.reserve(flowIndexInc.size());
    uint16_t f = 0;
    // An increment of 0 repeats the flow of the previous base: 1, 0, 2 gives flows 1, 1, 3.
    for (uint8_t inc : flowIndexInc) out.push_back(f = uint16_t(f + inc));
    return out;
}

SffWriter::SffWriter(int numFlows, const std::string& flowOrder, const std::string& key)
    : numFlows_(numFlows), key_(key) {
    // The header stores the flow count in two bytes, hence the upper limit.
    if (numFlows <= 0 || numFlows > 65535 || flowOrder.empty())
        throw std::invalid_argument("SffWriter: bad flow count or order");
    // The order is repeated to one character per flow, so TACG with 6 flows gives TACGTA.
    for (int i = 0; i < numFlows; ++i) flowChars_.push_back(flowOrder[size_t(i) % flowOrder.size()]);
    mem_ = headerBytes();
    pos_ = mem_.size();
}

SffWriter::~SffWriter() {
    if (fp_) fclose(fp_);
}

bool SffWriter::open(const std::string& path) {
    if (fp_ || !offsets_.empty()) throw std::logic_error("SffWriter::open after writing started");
    // The header already waits in mem_ and goes out with the first flush.
    fp_ = fopen(path.c_str(), "wb");
    return fp_ != nullptr;
}

std::string SffWriter::headerBytes() const {
    std::string h;
    h.append(".sff");
    // The explicit length is needed because the literal contains NUL bytes.
    h.append("\0\0\0\1", 4);
    putBE(h, indexOffset_, 8);
    putBE(h, indexLength_, 4);
    putBE(h, offsets_.size(), 4);
    // The fixed fields take 31 bytes. With 8 flows and a 4-character key the sum is 43, rounded up
    // to 48.
    size_t len = 31 + flowChars_.size() + key_.size();
    len = (len + 7) / 8 * 8;
    putBE(h, len, 2);
    putBE(h, key_.size(), 2);
    putBE(h, uint64_t(numFlows_), 2);
    h.push_back(1);  // flowgram format code: 2-byte flow values
    h += flowChars_;
    h += key_;
    padTo8(h);
    return h;
}

void SffWriter::put(const std::string& b) {
    mem_ += b;
    // pos_ counts bytes already flushed as well, so offsets stay right after mem_ is cleared.
    pos_ += b.size();
    if (fp_ && mem_.size() >= kStreamChunk) {
        // A failed write is only remembered here; finish reports it.
        if (fwrite(mem_.data(), 1, mem_.size(), fp_) != mem_.size()) failed_ = true;
        mem_.clear();
    }
}

std::string SffWriter::entryBytes(const SffEntry& e, int numFlows) {
    const size_t nb = e.bases.size();
    if (e.quals.size() != nb || e.flowIndexInc.size() != nb)
        throw std::invalid_argument("SffEntry: bases, quals and flow increments differ in length");
    std::string b;
    // 16 bytes of fixed fields plus the name, rounded up: a 5-character name gives 24.
    size_t hlen = (16 + e.name.size() + 7) / 8 * 8;
    putBE(b, hlen, 2);
    putBE(b, e.name.size(), 2);
    putBE(b, nb, 4);
    putBE(b, e.clipQualLeft, 2);
    putBE(b, e.clipQualRight, 2);
    putBE(b, e.clipAdapterLeft, 2);
    putBE(b, e.clipAdapterRight, 2);
    b += e.name;
    padTo8(b);
    // A short flowgram is filled with zeros and a long one is cut, since each entry must have
    // exactly numFlows values.
    for (int f = 0; f < numFlows; ++f) putBE(b, size_t(f) < e.flowgram.size() ? e.flowgram[size_t(f)] : 0, 2);
    b.append(e.flowIndexInc.begin(), e.flowIndexInc.end());
    b += e.bases;
    b.append(e.quals.begin(), e.quals.end());
    padTo8(b);
    return b;
}

uint64_t SffWriter::add(const SffEntry& e) {
    if (finished_) throw std::logic_error("SffWriter::add after finish");
    // Such a length leaves out the padding, so an entry added now would not start at indexOffset_
    // + indexLength_.
    if (indexLength_ % 8) throw std::logic_error("SffWriter::add after an index with uncounted padding");
    const uint64_t at = pos_;
    std::string b = entryBytes(e, numFlows_);
    offsets_.push_back(at);
    sizes_.push_back(b.size());
    names_.push_back(e.name);
    put(b);
    return at;
}

void SffWriter::addIndex(const std::string& manifestXml, bool lengthCountsPadding) {
    // A written block is at least 16 bytes long, so a nonzero length shows that one exists.
    if (indexLength_ || finished_) throw std::logic_error("SffWriter: one index block per file");
    // Read-name table: name, 0xFF, base-255 entry offset, NUL; sorted by name.
    std::vector<size_t> order(names_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Reads with equal names keep their file order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names_[a] < names_[b]; });
    std::string table;
    for (size_t i : order) {
        table += names_[i];
        table.push_back(char(0xFF));
        put255(table, uint32_t(offsets_[i]));
        table.push_back('\0');
    }
    std::string idx(".mft");
    idx.append("1.00");
    putBE(idx, manifestXml.size(), 4);
    putBE(idx, table.size(), 4);
    idx += manifestXml;
    idx += table;
    const size_t unpadded = idx.size();
    padTo8(idx);
    indexOffset_ = pos_;
    // Counted padding lets the next entry start right after the block.
    indexLength_ = uint32_t(lengthCountsPadding ? idx.size() : unpadded);
    put(idx);
}

bool SffWriter::finish() {
    // Lets bytes() be called repeatedly without completing the file again.
    if (finished_) return !failed_;
    finished_ = true;
    const std::string h = headerBytes();
    if (!fp_) {
        // Old and new header have the same length, so no entry moves and the recorded offsets stay
        // valid.
        mem_.replace(0, h.size(), h);
        return true;
    }
    // The rest of the data must go out before the seek back to the header.
    if (!mem_.empty() && fwrite(mem_.data(), 1, mem_.size(), fp_) != mem_.size()) failed_ = true;
    mem_.clear();
    if (fseeko(fp_, 0, SEEK_SET) != 0 || fwrite(h.data(), 1, h.size(), fp_) != h.size()) failed_ = true;
    if (fclose(fp_) != 0) failed_ = true;
    fp_ = nullptr;
    return !failed_;
}

const std::string& SffWriter::bytes() {
    if (fp_) throw std::logic_error("SffWriter::bytes on a streamed file");
    finish();
    return mem_;
}

std::string SffWriter::oneRead(const SffEntry& e, int numFlows) {
    SffWriter w(numFlows);
    w.add(e);
    return w.bytes();
}

// Walks flows and bases together, each flow taking the whole run of its base. "TTG" over the 4
// flows TACG gives signals 200, 0, 0, 100 and increments 1, 0, 3.
SffEntry SffWriter::idealEntry(const std::string& name, const std::string& bases, int numFlows,
                               const std::string& flowOrder) {
    SffEntry e;
    e.name = name;
    size_t i = 0;
    int lastFlow = 0;
    for (int f = 0; f < numFlows; ++f) {
        const char n = flowOrder[size_t(f) % flowOrder.size()];
        int h = 0;
        // A base that is not in the flow order is never consumed, so it and everything after it
        // are dropped.
        while (i < bases.size() && bases[i] == n) {
            e.bases.push_back(bases[i]);
            e.quals.push_back(30);
            e.flowIndexInc.push_back(uint8_t(h == 0 ? f + 1 - lastFlow : 0));
            ++i;
            ++h;
        }
        if (h) lastFlow = f + 1;
        e.flowgram.push_back(uint16_t(100 * h));
    }
    return e;
}
