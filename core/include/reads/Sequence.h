#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reads/CompressedSimpleDNA.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

/// Description annotations of a FASTA read ("trim", "phd", "scf", "scfpoints", "library",
/// "template", "dir").
struct SeqAnnot {
    int trimStart = INTNULL;   ///< 1-based; INTNULL when unset
    int trimEnd = INTNULL;     ///< 1-based; INTNULL when unset
    std::string phd;
    std::string scf;
    int scfPoints = INTNULL;   ///< INTNULL when unset
    std::string library;
    std::string templateName;
    std::string description;   ///< rest of the description line after the accession
    char direction = (char)255;///< 'F' or 'R'; 255 when the reader found none; 0 after clear
};

/// One read (or reference) in memory: all bases as stored in its file, exposed as the clipped
/// read through 1-based positions (position 1 is base clipOffset of the full read).
/// Records are reused: clear() keeps every allocation. One thread at a time per record.
class Sequence {
public:
    int id = INTNULL;           ///< read id in the read store; INTNULL when unset
    stringbuffer accno;         ///< accession (read name)
    int length = 0;             ///< bases of the clipped read
    int clipOffset = 0;         ///< 0-based index (in the full read) of clipped position 1
    int clipEnd = 0;            ///< 0-based index of the last base of the clipped read
    int firstRunLength = 0;     ///< cache: run length starting the clipped read; 0 = not computed
    int lastRunStart = 0;       ///< cache: 1-based start of the last run
    CompressedSimpleDNA bases;  ///< all bases of the full read, 3-bit coding
    std::vector<uint16_t> flowIndex;  ///< per base of the full read: 1-based calling flow; may be empty
    std::vector<uint16_t> flowgram;   ///< per flow: signal in hundredths of a base; may be empty
    bool flipped = false;       ///< set by flip(); flip() does nothing while set
    int qualCapacity = 0;       ///< bytes in quals
    int numQualityScores = 0;   ///< 0 or the number of bases of the full read
    unsigned char* quals = nullptr;  ///< owned; one phred score per base of the full read
    SeqAnnot* annot = nullptr;  ///< owned; null until first set

    Sequence();
    ~Sequence();
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    /// Back to the empty state for reuse; allocations and an existing annotation are kept
    /// (the annotation reset: trim points and scfPoints 0, texts empty, direction 0).
    void clear();
    /// As clear(), but the flow values (keepFlowgram) and flow indexes (keepFlowIndex) keep their
    /// size and content: for a decoder that writes each kept array whole, so that its resize fills
    /// nothing.
    void clearKeepingFlows(bool keepFlowgram, bool keepFlowIndex);

    /// Packs the bases (3-bit coding) and sets length to len; clip points are left alone.
    void setSequence(int len, const char* chars);
    void setSequence(const std::string& s);
    /// Sets the clip points from a 1-based clip start S and end E:
    /// clipOffset = max(S, 1) - 1, clipEnd = max(E, max(S, 1)) - 1, length = clipEnd - clipOffset + 1.
    /// The caller keeps E within the bases held.
    void setClipPoints(int clipStart, int clipEndPos);
    /// Copies n scores. Too small an array grows as growFor does (old content dropped); a big
    /// enough one is reused.
    void setQualityScores(int n, const unsigned char* scores);
    /// The flow index becomes the n values; grows as the scores do.
    void setFlowIndex(int n, const uint16_t* values);
    void setFlowgram(int n, const uint16_t* values);
    /// Makes room for n values: too small a vector grows to n + 100, or by half again if that
    /// is more, so that a record reused for reads of varying length soon stops reallocating.
    static void growFor(std::vector<uint16_t>& v, size_t n);
    /// Grows the buffers to hold exactly a read of these sizes (those smaller), keeping the
    /// content: later setters up to them allocate nothing.
    void reserve(int numBases, int numQuals, size_t numFlowIndex, size_t numFlows);
    /// Copies all fields; creates the annotation on first use.
    void setSeqAnnot(const SeqAnnot& a);

    int getId() const { return id; }
    int getLength() const { return length; }
    /// Appends clipped bases startPos .. endPos (1-based, inclusive) to out.
    void getSubstring(stringbuffer& out, int startPos, int endPos) const;
    /// Phred score at clipped position pos.
    int getRawQualityScore(int pos) const;
    bool hasFlowgram() const { return !flowgram.empty() && !flowIndex.empty(); }
    int getNumFlows() const;
    /// Signal of the flow that called clipped position pos.
    int getFlowSignalAtBase(int pos) const;

    /// Start of the homopolymer run containing pos: leftmost position (reverse 0), or the
    /// rightmost position, i.e. the run's start in reverse-complement reading (reverse != 0).
    int getNmerStartPos(int pos, int reverse);
    /// Length of the run of equal bases containing pos.
    int getNmerSize(int pos);
    /// (length of the first run, start of the last run); fills the run cache.
    std::pair<int, int> getEndNmerBases();
    /// Whether pos lies in the first or the last homopolymer run (by flow when flows exist).
    bool isEndNmerBase(int pos);

    /// 18 without scores; else the mean score over pos - 8 .. pos + 8 (clamped), rounded half up.
    int getAvgQualityScore(int pos) const;
    /// 18 without scores; else min(windowed mean (halved when the window holds a 0),
    /// lowest score over startPos .. endPos). 1 <= startPos <= endPos <= length.
    int getExpQualityScore(int startPos, int endPos) const;
    /// Carry-forward indicator of pos: bases one flow cycle (4 flows) away; 0 without flows.
    int getCafieScore(int pos) const;
    /// One carry-forward score per clipped position, appended to out after clearing it.
    void getCafieScores(std::vector<int>& out) const;

    /// Turns the record into its reverse complement in place (bases, qualities, flow order,
    /// clip points). One-way until clear(). Allocates nothing after a thread's first call.
    void flip();

private:
    char baseAt(int pos) const { return bases.at(clipOffset + pos - 1); }
    void fillRunCache(bool toFirstBase);
    /// Reallocates quals for cap scores; keep copies the numQualityScores held.
    void growQuals(int cap, bool keep);
};
