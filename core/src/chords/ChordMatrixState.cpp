// Chord graph state file: writing, whole and listed reads, and the offset readers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "readstore/SeqCache.h"
#include "util/AtomicFile.h"
#include "util/BinaryIO.h"
#include "util/Failure.h"
#include "util/IntNull.h"

namespace {
// Starts a file of version 1 to 3. A file without these bytes is read as version 0, where the same
// place holds counts.
const unsigned char CMM_MAGIC[4] = {0x2E, 0x63, 0x6D, 0x6D};
// The most bytes one readAll may ask for, and the size of the buffer its callers pass. A record
// part that claims more is a format error.
constexpr size_t RECORD_BUF = 10000;
const char* const FORMAT_ERR = "Error:  Invalid format of project state files.\n";
const char* const WRITE_ERR = "Error:  Unable to write project state files.\n";

/// Closes the file on every way out.
struct InFile {
    // Null once a reader has closed the file itself, which the destructor tests for.
    FILE* fp;
    explicit InFile(const std::string& path) : fp(fopen(path.c_str(), "rb")) {
        if (fp == nullptr) die("Error:  Cannot read project state files.\n");
        // The larger buffer has to be set before the first read on the stream.
        setvbuf(fp, nullptr, _IOFBF, size_t(1) << 16);
    }
    ~InFile() {
        if (fp != nullptr) fclose(fp);
    }
    size_t read(unsigned char* buf, size_t n) { return fread(buf, 1, n, fp); }
    // Reads all n bytes or ends the program, whereas read() returns a short count for the caller
    // to judge.
    void readAll(unsigned char* buf, size_t n) {
        if (n > RECORD_BUF || fread(buf, 1, n, fp) != n) fatal("%s", FORMAT_ERR);
    }
    uint64_t size() {
        // Asked of the system once and then kept. A failed call counts as an empty file, so that
        // any count above zero is refused.
        if (fileSize == UINT64_MAX) {
            struct stat st;
            fileSize = fstat(fileno(fp), &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
        }
        return fileSize;
    }
    /// Bytes between the read position and the end of the file.
    uint64_t left() {
        const off_t at = ftello(fp);
        return at >= 0 && uint64_t(at) <= size() ? size() - uint64_t(at) : 0;
    }

private:
    uint64_t fileSize = UINT64_MAX;
};

/// Big-endian fields gathered in memory and written in large blocks.
class OutBuf {
public:
    // The spare 64 bytes let a field run past CAP without a new allocation, since the buffer is
    // written out right after.
    explicit OutBuf(AtomicFile& out) : out(out), fp(out.file()) { buf.reserve(CAP + 64); }
    void u2(uint32_t v) { put(v, 2); }
    void u4(uint32_t v) { put(v, 4); }
    void u8(uint64_t v) { put(v, 8); }
    void bytes(const unsigned char* p, size_t n) {
        buf.insert(buf.end(), p, p + n);
        spill();
    }
    // The file position of the next byte, including what is still in memory. It holds only while
    // all output from the start of the file goes through this object.
    uint64_t pos() const { return written + buf.size(); }
    void flush() {
        if (!buf.empty() && fwrite(buf.data(), 1, buf.size(), fp) != buf.size()) out.fail(WRITE_ERR);
        written += buf.size();
        buf.clear();
    }

private:
    static constexpr size_t CAP = size_t(1) << 20;
    AtomicFile& out;
    FILE* fp;
    std::vector<unsigned char> buf;
    uint64_t written = 0;
    void put(uint64_t v, int n) {
        const size_t at = buf.size();
        buf.resize(at + size_t(n));
        unsigned char* p = buf.data() + at;
        putBigEndian(p, v, n);
        spill();
    }
    void spill() {
        if (buf.size() >= CAP) flush();
    }
};

void checkFormat(bool ok) {
    if (!ok) fatal("%s", FORMAT_ERR);
}

/// A count of n items of at least `bytes` bytes each must fit in `room` bytes of the file
/// before anything is sized from it.
void checkCount(uint64_t n, uint64_t bytes, uint64_t room) {
    // The limit on n comes first: it keeps the product from overflowing for the small item sizes
    // used here and lets callers turn n into an int.
    checkFormat(n <= uint64_t(INT32_MAX) && n * bytes <= room);
}

/// The chord slot count of a version 1 to 3 header: its offset table of 8 bytes a chord
/// follows the header.
int checkedNumChords(InFile& in, const unsigned char* counts) {
    // The header takes 24 bytes: magic, version, slot count and record count of 4 each, and 8 for
    // the position of the offset table. A file with 100 slots therefore has at least 824 bytes.
    const uint64_t numChords = getuint32(counts);
    checkCount(numChords, 8, in.size() >= 24 ? in.size() - 24 : 0);
    return int(numChords);
}

/// Reads 8 bytes; 0 fewer, 1 no magic, 2 magic (version in *version).
int readHead(InFile& in, unsigned char* buf, uint32_t* version) {
    if (in.read(buf, 8) < 8) return 0;
    if (memcmp(buf, CMM_MAGIC, 4) != 0) return 1;
    *version = getuint32(buf + 4);
    // Version 0 is never written behind the magic bytes, so a zero here is as invalid as a version
    // above 3.
    if (*version == 0 || *version > 3) fatal("Error:  Invalid version of project state files.\n");
    return 2;
}

/// A chord's column characters and space columns; wide fields are 2 bytes (versions 2, 3),
/// narrow ones 1 byte.
struct ChordHead {
    int chordId, length, numSpaceCols;
};

void chordSpaces(const unsigned char* p, int n, int width, int length, std::vector<int>& spaces) {
    spaces.clear();
    for (int i = 0; i < n; i++) {
        const int col = width == 2 ? int(getuint16(p + 2 * i)) : int(p[i]);
        // Columns index into the chord later, so one at or past its length is refused here.
        checkFormat(col < length);
        spaces.push_back(col);
    }
}

/// Packed differences as stored: each column inside the node, each base code one of the seven.
void packedDiffs(ChordNodePtr cn, const unsigned char* p, int n, std::vector<int>& vals) {
    vals.clear();
    for (int i = 0; i < n; i++) {
        // The low 13 bits are the column inside the node and the top 3 the base code, so 0x4005 is
        // code 2 at column 5. Code 7 is refused.
        const int v = int(getuint16(p + 2 * i));
        checkFormat((v & 0x1fff) < cn->getChordLength() && (v >> 13) <= 6);
        vals.push_back(v);
    }
}

/// Positions-only differences against the chord: its column base when a space column, else '-'.
void posDiffs(Chord* chord, ChordNodePtr cn, const unsigned char* p, int n, int width,
              std::vector<std::pair<int, char>>& diffs) {
    diffs.clear();
    for (int i = 0; i < n; i++) {
        const int off = width == 2 ? int(getuint16(p + 2 * i)) : int(p[i]);
        const int col = cn->getChordOffset() + off;
        // The position must lie inside the node and, once the node's offset is added, inside the
        // chord. With offset 10, position 3 looks at chord column 13.
        checkFormat(off < cn->getChordLength() && col < chord->getLength());
        diffs.emplace_back(off, chord->spaces_test(col) ? chord->getColChar(col) : '-');
    }
}
}  // namespace

// ---------------------------------------------------------------- writing

void ChordMatrix::write(const std::string& path) {
    // The order is header, chord records, offset table, and last the two header fields known only
    // by then.
    AtomicFile out(path);
    if (!out.open()) out.fail(WRITE_ERR);
    FILE* fp = out.file();
    const int numChords = getNumChords();
    OutBuf ob(out);
    ob.bytes(CMM_MAGIC, 4);
    ob.u4(3);
    ob.u4(uint32_t(numChords));
    // Zeros hold the place of the record count at byte 12 and of the table position at byte 16.
    ob.u4(0);
    ob.u8(0);
    std::vector<uint64_t> offsetList;
    offsetList.reserve(size_t(numChords));
    stringbuffer cols;
    uint32_t chordsWritten = 0;
    for (int id = 0; id < numChords; id++) {
        Chord* chord = getChord(id);
        if (chord == nullptr || chord->getLength() == 0) {
            // Zero marks an empty slot. No record can start there, since the header does, and a
            // reader skips such an entry.
            offsetList.push_back(0);
            continue;
        }
        offsetList.push_back(ob.pos());
        const int len = chord->getLength();
        int numSpaceCols = 0;
        for (int c = 0; c < len; c++) numSpaceCols += chord->spaces_test(c) ? 1 : 0;
        ob.u4(uint32_t(id));
        ob.u2(uint16_t(len));
        ob.u2(uint16_t(numSpaceCols));
        cols.clear();
        chord->getColChars(cols, 0, len);
        ob.bytes(reinterpret_cast<const unsigned char*>(cols.c_str()), size_t(len));
        // Columns are listed in ascending order, and their number is already in the record head.
        if (numSpaceCols != 0)
            for (int c = 0; c < len; c++)
                if (chord->spaces_test(c)) ob.u2(uint16_t(c));
        // The count stands in front of the nodes in the record, so the list is walked once just to
        // count it.
        uint32_t numNodes = 0;
        for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) numNodes++;
        ob.u4(numNodes);
        for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
            ob.u4(uint32_t(cn->getSeqId()));
            ob.u2(uint16_t(cn->getChordOffset()));
            ob.u2(uint16_t(cn->getChordLength()));
            // The field is unsigned, so the sign of the start is dropped. A reader passes the
            // plain start and end to setSeqRange.
            ob.u4(uint32_t(std::abs(cn->getSeqStart())));
            ob.u4(uint32_t(cn->getSeqEnd()));
            ob.u2(uint16_t(cn->getNumDiffs()));
            for (int i = 0; i < cn->getNumDiffs(); i++) ob.u2(cn->getDiffVal(i));
        }
        chordsWritten++;
    }
    // Taken before the table is written, so it is the table's own position. The entry of slot 5 is
    // found at p + 40.
    const uint64_t p = ob.pos();
    SAFE_ASSERT(offsetList.size() == size_t(numChords));
    for (uint64_t off : offsetList) ob.u8(off);
    // The gathered bytes must reach the stream before the seek below, or they would be written
    // over the header fields.
    ob.flush();
    // Header counts patched in the temporary file.
    if (fseeko(fp, 12, SEEK_SET) != 0) out.fail(WRITE_ERR);
    // Both fields are adjacent, so the second write lands on byte 16 without another seek.
    writeuint4(fp, chordsWritten);
    writeuint8(fp, p);
    if (!out.commit()) out.fail(WRITE_ERR);
}

// ---------------------------------------------------------------- order of a read graph

void ChordMatrix::orderAsRead() {
    // A read gathers the nodes chord by chord in list order, sorts them stably by read and
    // position and puts each at its chord's head: each list falls into descending order, ties
    // in the opposite of their old order.
    std::vector<ChordNodePtr>& nodes = orderBuf;
    // Brings the graph in memory into the form that writing and reading it back would give.
    const int numChords = getNumChords();
    for (int id = 0; id < numChords; id++) {
        Chord* chord = getChord(id);
        if (chord == nullptr || chord->getNodeList() == nullptr) continue;
        // A list that is already strictly descending is left alone and its change counter is not
        // raised.
        ChordNodePtr at = chord->getNodeList();
        while (at->getChordNext() != nullptr && ChordNodeSortFn(at->getChordNext(), at)) at = at->getChordNext();
        if (at->getChordNext() == nullptr) continue;  // strictly descending already
        nodes.clear();
        for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) nodes.push_back(cn);
        // Reversing first turns the stable sort's order of ties around. Take a1, b, a2 where a1
        // and a2 tie and sort after b: reversed it is a2, b, a1, and sorted descending a2, a1, b.
        std::reverse(nodes.begin(), nodes.end());
        std::stable_sort(nodes.begin(), nodes.end(),
                         [](ChordNodePtr a, ChordNodePtr b) { return ChordNodeSortFn(b, a); });
        for (size_t i = 0; i + 1 < nodes.size(); i++) nodes[i]->setChordNext(nodes[i + 1]);
        // The new last node may still point at a node now in front of it, which would close the
        // list into a ring.
        nodes.back()->setChordNext(nullptr);
        chord->nodeList = nodes.front();
        chord->changes++;
    }
    // No edges are made for a mapping graph when it is read, so there are none to rebuild.
    if (isMapping()) return;

    // Edges: all taken down, then made again read by read along each read's path, as a read
    // of the file makes them (every one marked for its end columns).
    for (ChordNodePtr head : seqList)
        for (ChordNodePtr cn = head; cn != nullptr && cn->getSeqNext() != nullptr; cn = cn->getSeqNext())
            getChord(cn->getChordId())->removeFromEdges(cn, getChord(cn->getSeqNext()->getChordId()), cn->getSeqNext());
    // Edges no read crosses are not in the file either.
    for (int id = 0; id < numChords; id++) {
        Chord* chord = getChord(id);
        if (chord == nullptr) continue;
        for (int d = 0; d < 2; d++)
            while (chord->getNumEdges(d) > 0) {
                // Index 0 each time, because taking out an edge shortens the list that is being
                // walked.
                ChordEdgePtr edge = chord->getEdge(d, 0);
                // The loop above took down every link between neighbours in a read, so an edge
                // that still holds nodes belongs to no read's path.
                SAFE_ASSERT(edge->getNumNodes() == 0);
                // Both end chords list the edge, and each has to drop it before it is freed.
                for (int k = 0; k < 2; k++) {
                    Chord* end = getChord(edge->getEnd(k).first);
                    if (end != nullptr) end->removeEdge(edge, edge->getEnd(k).second);
                }
                edge->clear();
                edge.free();
            }
    }
    for (ChordNodePtr head : seqList)
        for (ChordNodePtr cn = head; cn != nullptr && cn->getSeqNext() != nullptr; cn = cn->getSeqNext())
            getChord(cn->getChordId())->addToEdges(cn, getChord(cn->getSeqNext()->getChordId()), cn->getSeqNext(), true);
}

// ---------------------------------------------------------------- reading

namespace {
void readVersioned(ChordMatrix& m, const std::string& path, std::vector<std::pair<int, uint64_t>>& offsets,
                   int version);
void indexRefNode(ChordMatrix& m, int seqId, ChordNodePtr cn, int& nextPos, bool& skipping);
}  // namespace

// An empty offset list asks for the whole file.
void ChordMatrix::read(const std::string& path) {
    std::vector<std::pair<int, uint64_t>> none;
    read(path, none);
}

// Looks at the head only to choose a reader. A file shorter than 8 bytes leaves the graph as it
// is, without an error.
void ChordMatrix::read(const std::string& path, std::vector<std::pair<int, uint64_t>>& offsets) {
    uint32_t version = 0;
    int head = 0;
    {
        // Closed again at the end of this block, because the chosen reader opens the path itself
        // and starts from byte 0.
        InFile in(path);
        unsigned char buf[8];
        head = readHead(in, buf, &version);
    }
    if (head == 1)
        read_v0_format(path);
    else if (head == 2)
        readVersioned(*this, path, offsets, int(version));
}

void ChordMatrix::read_v1_format(const std::string& path, std::vector<std::pair<int, uint64_t>>& offsets) {
    readVersioned(*this, path, offsets, 1);
}

namespace {
void placeLoadedNodes(ChordMatrix& m, std::vector<ChordNodePtr>& cnList, bool whole);

// Creates chords and nodes from a whole file or from the listed records only, and leaves linking
// the nodes to placeLoadedNodes. Differences between versions come down to field width and how
// node differences are stored.
void readVersioned(ChordMatrix& m, const std::string& path, std::vector<std::pair<int, uint64_t>>& offsets,
                   int version) {
    ChordCache* chordCache = m.chordCache;
    SeqCache* seqCache = m.seqCache;
    InFile in(path);
    std::vector<unsigned char> bufv(RECORD_BUF);
    unsigned char* buf = bufv.data();
    uint32_t fileVersion = 0;
    if (readHead(in, buf, &fileVersion) != 2) return;
    // The version in the header decides, not the one passed in.
    version = int(fileVersion);
    if (in.read(buf, 16) < 16) return;
    const int w = version == 1 ? 1 : 2;
    // The wide head is 4 + 2 + 2 bytes and the narrow one 4 + 1 + 1. A node has three such
    // variable fields besides its 12 bytes of read id, start and end, giving 18 or 15.
    const size_t chordHeadLen = w == 2 ? 8 : 6;
    const size_t nodeLen = w == 2 ? 18 : 15;
    // The counts must fit in the file: the offset table, then a head and node count a record.
    const int numChords = checkedNumChords(in, buf);
    const uint64_t chordsWritten = getuint32(buf + 4);
    // The offset table was checked against the file size just above, so this subtraction cannot go
    // below zero.
    checkCount(chordsWritten, chordHeadLen + 4, in.size() - 24 - 8 * uint64_t(numChords));
    const bool whole = offsets.empty();
    // Listed records are added to the chords already in memory; the slots are reset only when
    // there are none yet.
    if (whole || m.getNumChords() == 0) chordCache->reset(numChords);
    const int numSeq = seqCache->getNumSequences();
    const bool assembly = !m.isMapping();
    const int maxSpan = version == 1 ? 256 : MAX_CHORD_LEN;
    const int numRecords = whole ? int(chordsWritten) : int(offsets.size());
    std::vector<ChordNodePtr> cnList;
    stringbuffer colCh;
    std::vector<int> spaces;
    std::vector<int> vals;
    std::vector<std::pair<int, char>> diffs;
    for (int r = 0; r < numRecords; r++) {
        if (!whole) {
            // An entry of zero has no record to read.
            if (offsets[size_t(r)].second == 0) continue;
            checkFormat(fseeko(in.fp, off_t(offsets[size_t(r)].second), SEEK_SET) == 0);
        }
        in.readAll(buf, chordHeadLen);
        const int chordId = int(getuint32(buf));
        const int len = w == 2 ? int(getuint16(buf + 4)) : int(buf[4]);
        const int numSpaceCols = w == 2 ? int(getuint16(buf + 6)) : int(buf[5]);
        // The record must carry the id it was looked up by, which catches an offset that belongs
        // to another chord or file.
        SAFE_ASSERT(whole || chordId == offsets[size_t(r)].first);
        SAFE_ASSERT(len >= 0 && len < MAX_CHORD_LEN);
        SAFE_ASSERT(chordId >= 0 && chordId < numChords);
        checkFormat(numSpaceCols <= len);
        // The column characters are followed directly by the space columns. Both are copied out
        // before the buffer is used for the nodes.
        in.readAll(buf, size_t(len) + size_t(w) * size_t(numSpaceCols));
        const char* colText = reinterpret_cast<const char*>(buf);
        colCh.assign(colText, colText + len);
        chordSpaces(buf + len, numSpaceCols, w, len, spaces);
        // Owned here until its slot takes it: an occupied slot ends the read.
        std::unique_ptr<Chord> made(new Chord(chordId, len, colCh, spaces, assembly));
        made->recomputeColDepthDiff();  // column counts zeroed over the whole length
        chordCache->update(made.get());
        Chord* chord = made.release();
        in.readAll(buf, 4);
        const uint32_t numNodes = getuint32(buf);
        // Measured against what is left of the file from here, so a false count ends the read
        // before the loop starts.
        checkCount(numNodes, nodeLen, in.left());
        for (uint32_t k = 0; k < numNodes; k++) {
            in.readAll(buf, nodeLen);
            const int seqId = int(getuint32(buf));
            const int off = w == 2 ? int(getuint16(buf + 4)) : int(buf[4]);
            const int clen = w == 2 ? int(getuint16(buf + 6)) : int(buf[5]);
            // Unsigned in the file: the span is taken in 64 bits.
            const int64_t start = getuint32(buf + 8 - (w == 2 ? 0 : 2));
            // In narrow records the two fields before the start take one byte instead of two, so
            // the start is at 6 rather than 8 and the end at 10 rather than 12.
            const int64_t end = getuint32(buf + 12 - (w == 2 ? 0 : 2));
            const int numDiffs = w == 2 ? int(getuint16(buf + 16)) : int(buf[14]);
            SAFE_ASSERT(seqId >= 0 && seqId < numSeq);
            // The start may lie after the end, so the span is tested both ways round. In version
            // 1, 100 to 356 is still accepted and 100 to 357 is not.
            SAFE_ASSERT((start <= end && end - start <= maxSpan) || (start > end && start - end <= maxSpan));
            checkFormat(numDiffs <= len && off + clen <= len);
            // This overwrites the node fields in buf, so they have all been read by now.
            if (numDiffs > 0) in.readAll(buf, size_t(w) * size_t(numDiffs));
            ChordNodePtr cn = ChordNode::newNode();
            cn->setChordId(chordId);
            cn->setChordOffset(off);
            cn->setChordLength(clen);
            cn->setSeqId(seqId);
            cn->setSeqRange(int(start), int(end));
            // Version 3 stores a base code with each position. The older versions store the
            // position alone, and the character is worked out from the chord.
            if (version == 3) {
                packedDiffs(cn, buf, numDiffs, vals);
                cn->setDiffVals(vals);
            } else {
                posDiffs(chord, cn, buf, numDiffs, w, diffs);
                cn->setDiffs(diffs);
            }
            cnList.push_back(cn);
        }
    }
    // The destructor closes only a file that is still set, hence the null.
    fclose(in.fp);
    in.fp = nullptr;
    placeLoadedNodes(m, cnList, whole);
}

// Links loaded nodes into their reads, chords and, outside mapping, edges. For a whole file nodes
// are simply appended; for listed records each is put between nodes loaded before it, and an
// overlap with one of them is fatal.
void placeLoadedNodes(ChordMatrix& m, std::vector<ChordNodePtr>& cnList, bool whole) {
    // The walk below needs the nodes grouped by ascending read id and, within a read, in order of
    // position.
    std::stable_sort(cnList.begin(), cnList.end(), ChordMatrix::ChordNodeSortFn);
    const bool assembly = !m.isMapping();
    const int numSeq = m.seqCache->getNumSequences();
    std::vector<ChordNodePtr>& seqList = m.seqList;
    size_t cnCtr = 0;
    // Reads without loaded nodes are passed over at once.
    for (int g = 0; g < numSeq && cnCtr < cnList.size(); g++) {
        // With nodes only for reads 3 and 900, g goes from 0 to 3 and then from 4 straight to 900.
        SAFE_ASSERT(cnList[cnCtr]->getSeqId() >= g);
        g = cnList[cnCtr]->getSeqId();
        const bool isRef = m.seqCache->isRefSeq(g);
        // These two carry over from one node of a reference to the next, so they start afresh for
        // each read.
        int nextPos = 1;
        bool skipping = false;
        ChordNodePtr prev = whole ? seqList[size_t(g)] : ChordNodePtr();
        ChordNodePtr lastLoaded;
        for (; cnCtr < cnList.size() && cnList[cnCtr]->getSeqId() == g; cnCtr++) {
            ChordNodePtr cn = cnList[cnCtr];
            Chord* chord = m.getChord(cn->getChordId());
            if (whole) {
                if (isRef) indexRefNode(m, g, cn, nextPos, skipping);
                if (prev == nullptr)
                    seqList[size_t(g)] = cn;
                else
                    prev->setSeqNext(cn);
                // Comes after the link to the previous node, because edges follow the links
                // between neighbours in a read.
                if (assembly) m.addToEdges(cn, true);
                chord->updateList(cn);
                prev = cn;
                continue;
            }
            ChordNodePtr before;
            ChordNodePtr cur;
            if (lastLoaded != nullptr) {
                cur = lastLoaded;
                // Passes the nodes that end before cn begins. Loaded nodes arrive in ascending
                // order, so the search can go on from the last one.
                while (cur != nullptr && cur->getSeqAbsEnd() < cn->getSeqAbsStart()) {
                    before = cur;
                    cur = cur->getSeqNext();
                }
            }
            // cur ends at or after the start of cn, so the two overlap unless cur starts after cn
            // ends. For cn at 101..200, a node at 150..250 is fatal and one at 201..300 is not.
            if (cur != nullptr && cur->getSeqAbsStart() <= cn->getSeqAbsEnd())
                fatal("Error: ChordMatrix::read() : sequence region %d..%d already in chords.\n", cn->getSeqAbsStart(),
                      cn->getSeqAbsEnd());
            if (assembly) {
                // The neighbours leave the edges while they are still linked to each other, and
                // return once cn stands between them.
                if (before != nullptr) m.removeFromEdges(before);
                if (cur != nullptr) m.removeFromEdges(cur);
            }
            if (before == nullptr)
                seqList[size_t(g)] = cn;
            else
                before->setSeqNext(cn);
            cn->setSeqNext(cur);
            chord->updateList(cn);
            if (assembly) {
                if (before != nullptr) m.addToEdges(before, true);
                m.addToEdges(cn, true);
                if (cur != nullptr) m.addToEdges(cur, true);
            }
            lastLoaded = cn;
        }
    }
    SAFE_ASSERT(cnCtr == cnList.size());
}

void indexRefNode(ChordMatrix& m, int seqId, ChordNodePtr cn, int& nextPos, bool& skipping) {
    if (skipping) {
        if (cn->getSeqEnd() < nextPos) return;
        skipping = false;
        return;
    }
    SAFE_ASSERT(cn->getSeqStart() <= nextPos);
    m.refListIndex[seqId].push_back(cn);
    nextPos += ChordMatrix::REF_PIECE;
    skipping = cn->getSeqEnd() < nextPos;
}
}  // namespace

// Here all chord records come first and then the nodes, grouped by read, up to the end of the
// file. Fields are one byte where version 2 has two.
void ChordMatrix::read_v0_format(const std::string& path) {
    InFile in(path);
    std::vector<unsigned char> bufv(RECORD_BUF);
    unsigned char* buf = bufv.data();
    if (in.read(buf, 8) < 8) return;
    // No offset table here: a slot needs at least a byte of the file, a chord record 6.
    const uint64_t numChords64 = getuint32(buf), numRecords64 = getuint32(buf + 4);
    const uint64_t room = in.size() >= 8 ? in.size() - 8 : 0;
    checkCount(numChords64, 1, room);
    checkCount(numRecords64, 6, room);
    const int numChords = int(numChords64);
    const int numRecords = int(numRecords64);
    // Fresh slots, so this format always loads a whole graph.
    chordCache->reset(numChords);
    const bool assembly = !isMapping();
    stringbuffer colCh;
    std::vector<int> spaces;
    std::vector<std::pair<int, char>> diffs;
    for (int r = 0; r < numRecords; r++) {
        in.readAll(buf, 6);
        const int chordId = int(getuint32(buf));
        const int len = buf[4];
        const int numSpaceCols = buf[5];
        SAFE_ASSERT(len >= 0 && len < 256);
        SAFE_ASSERT(chordId >= 0 && chordId < numChords);
        checkFormat(numSpaceCols <= len);
        in.readAll(buf, size_t(len) + size_t(numSpaceCols));
        const char* colText = reinterpret_cast<const char*>(buf);
        colCh.assign(colText, colText + len);
        chordSpaces(buf + len, numSpaceCols, 1, len, spaces);
        std::unique_ptr<Chord> made(new Chord(chordId, len, colCh, spaces, assembly));
        made->recomputeColDepthDiff();
        // The slot takes the chord first, and only then is ownership given up; if the order were
        // turned, a failing update would leave it without an owner.
        chordCache->update(made.get());
        made.release();
    }
    const int numSeq = seqCache->getNumSequences();
    for (;;) {
        const size_t got = in.read(buf, 8);
        if (got < 8) {
            // The number of reads is not stored, so a short read at the end of the file is the
            // normal way out. Without the end-of-file mark it is a read error.
            checkFormat(feof(in.fp) != 0);
            break;
        }
        const uint32_t seqId = getuint32(buf);
        // This value marks a section, not a read, so it is tested before the range check on read
        // ids.
        if (seqId == 0xFFFFFFFEu) {
            // Trailing section: read and dropped.
            while (in.read(buf, 22) == 22) {
                // Each entry has a 22-byte head whose last two fields count items of 2 and of 12
                // bytes. They have to be read over to reach the next head.
                const size_t n1 = getuint16(buf + 18), n2 = getuint16(buf + 20);
                in.readAll(buf, 2 * n1);
                in.readAll(buf, 12 * n2);
            }
            break;
        }
        SAFE_ASSERT(seqId < uint32_t(numSeq));
        const int g = int(seqId);
        const uint32_t numNodes = getuint32(buf + 4);
        checkCount(numNodes, 15, in.left());
        const bool isRef = seqCache->isRefSeq(g);
        int nextPos = 1;
        bool skipping = false;
        // A read may already have nodes from an earlier group, so new ones go after its last.
        ChordNodePtr prev = seqList[size_t(g)];
        while (prev != nullptr && prev->getSeqNext() != nullptr) prev = prev->getSeqNext();
        for (uint32_t k = 0; k < numNodes; k++) {
            in.readAll(buf, 15);
            const int chordId = int(getuint32(buf));
            const int off = buf[4], clen = buf[5];
            // The read id stands in the group head, so each node starts with its chord id. Offset
            // and length follow at 4 and 5, the start at 6 and the end at 10.
            const int64_t start = getuint32(buf + 6), end = getuint32(buf + 10);
            const int numDiffs = buf[14];
            SAFE_ASSERT(chordId >= 0 && chordId < numChords);
            SAFE_ASSERT((start <= end && end - start <= 256) || (start > end && start - end <= 256));
            Chord* chord = getChord(chordId);
            // The id can be in range while its slot has no record, so the chord is tested for null
            // before its length is used.
            checkFormat(chord != nullptr && numDiffs <= chord->getLength() && off + clen <= chord->getLength());
            if (numDiffs > 0) in.readAll(buf, size_t(numDiffs));
            ChordNodePtr cn = ChordNode::newNode();
            cn->setChordId(chordId);
            cn->setChordOffset(off);
            cn->setChordLength(clen);
            cn->setSeqId(g);
            cn->setSeqRange(int(start), int(end));
            posDiffs(chord, cn, buf, numDiffs, 1, diffs);
            cn->setDiffs(diffs);
            if (isRef) indexRefNode(*this, g, cn, nextPos, skipping);
            if (prev == nullptr)
                seqList[size_t(g)] = cn;
            else
                prev->setSeqNext(cn);
            chord->updateList(cn);
            // Edges can be made at once: the chords are all loaded by now, and the node is linked
            // to the one before it.
            if (assembly) addToEdges(cn, true);
            prev = cn;
        }
    }
}

// ---------------------------------------------------------------- offset readers

int ChordMatrix::readNumChords(const std::string& path) {
    InFile in(path);
    unsigned char buf[16];
    uint32_t version = 0;
    // A version 0 file gives INTNULL here, like one that is too short, although it holds a count
    // of its own.
    if (readHead(in, buf, &version) != 2) return INTNULL;
    if (in.read(buf, 16) < 16) return INTNULL;
    return checkedNumChords(in, buf);
}

// Fills in the record position for each listed chord that is not in memory, ready to be passed to
// read(). Chords already present keep the value the caller set. An empty list gives false, as
// read() would take it for a request to load the whole file.
bool ChordMatrix::readChordOffsets(const std::string& path, std::vector<std::pair<int, uint64_t>>& offsets) {
    InFile in(path);
    unsigned char buf[16];
    uint32_t version = 0;
    if (readHead(in, buf, &version) != 2) return false;
    if (in.read(buf, 16) < 16) return false;
    const uint64_t tableOffset = getuint64(buf + 8);
    for (auto& pr : offsets) {
        // The ids are checked against the slots of this graph, so the slots must exist before the
        // call.
        SAFE_ASSERT(pr.first >= 0 && pr.first < getNumChords());
        if (getChord(pr.first) != nullptr) continue;
        // The table has 8 bytes for each slot, including empty ones, so an entry is found from the
        // id alone.
        if (fseeko(in.fp, off_t(tableOffset + 8 * uint64_t(pr.first)), SEEK_SET) != 0 || in.read(buf, 8) < 8)
            fatal("%s", FORMAT_ERR);
        pr.second = getuint64(buf);
    }
    return !offsets.empty();
}
