/*
 * Holds one read with its bases, quality scores and flow data, and answers questions about the
 * clipped part of it. The arrays cover the whole read, while most positions passed in are 1-based
 * within the clip window, so methods add clipOffset before indexing. setSequence resets length to
 * the full read, so setClipPoints has to come after it. Setters reuse storage between reads, and
 * clear() empties the object without giving that storage back. flip() turns the bases, scores and
 * clip window around together, so that clipped positions then count from the other end.
 */
#include "reads/Sequence.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/Failure.h"
#include "reads/SeqUtil.h"
#include "util/threadstatic.h"

namespace {

constexpr int kNoScoreQuality = 18;  ///< quality estimate of a read without scores
constexpr int kSpare = 100;          ///< entries beyond the need when a per-base array grows

}  // namespace

Sequence::Sequence() : accno(128) {}

Sequence::~Sequence() {
    delete annot;
    delete[] quals;
}

void Sequence::clear() { clearKeepingFlows(false, false); }

// The quality buffer and the annotation object stay allocated for the next read. Setting
// numQualityScores to 0 is what marks the old scores as gone, and firstRunLength 0 marks the
// end-run cache as unfilled.
void Sequence::clearKeepingFlows(bool keepFlowgram, bool keepFlowIndex) {
    id = INTNULL;
    accno.clear();
    length = 0;
    clipOffset = 0;
    clipEnd = 0;
    firstRunLength = 0;
    lastRunStart = 0;
    bases.setSequence(0, "", false);
    numQualityScores = 0;
    if (!keepFlowIndex) flowIndex.clear();
    if (!keepFlowgram) flowgram.clear();
    flipped = false;
    if (annot != nullptr) {
        annot->trimStart = 0;
        annot->trimEnd = 0;
        annot->phd.clear();
        annot->scf.clear();
        annot->scfPoints = 0;
        annot->library.clear();
        annot->templateName.clear();
        annot->description.clear();
        annot->direction = 0;
    }
}

void Sequence::setSequence(int len, const char* chars) {
    bases.setSequence(len, chars, false);
    length = len;
}

void Sequence::setSequence(const std::string& s) { setSequence((int)s.size(), s.c_str()); }

// Takes 1-based inclusive positions and stores 0-based inclusive ones: 5 and 10 give clipOffset 4,
// clipEnd 9 and length 6. An end before the start is raised to the start, so the window holds at
// least one base.
void Sequence::setClipPoints(int clipStart, int clipEndPos) {
    int s = std::max(clipStart, 1);
    clipOffset = s - 1;
    clipEnd = std::max(clipEndPos, s) - 1;
    length = clipEnd - clipOffset + 1;
}

// Only capacity changes here; the caller's assign sets the contents. Growing to at least one and a
// half times the old capacity limits reallocations: capacity 400 and a need of 450 reserves
// max(550, 600) = 600.
void Sequence::growFor(std::vector<uint16_t>& v, size_t n) {
    if (v.capacity() < n) v.reserve(std::max(n + kSpare, v.capacity() + v.capacity() / 2));
}

// With keep set, cap must be at least numQualityScores. The old scores are copied before their
// buffer is deleted.
void Sequence::growQuals(int cap, bool keep) {
    unsigned char* q = new unsigned char[(size_t)cap];
    if (keep && numQualityScores > 0) memcpy(q, quals, (size_t)numQualityScores);
    delete[] quals;
    quals = q;
    qualCapacity = cap;
}

void Sequence::setQualityScores(int n, const unsigned char* scores) {
    if (n < 0) n = 0;
    // The old scores are about to be overwritten, so they are not copied. Because growing frees
    // the old buffer, scores must not point into it.
    if (qualCapacity < n) growQuals(std::max(n + kSpare, qualCapacity + qualCapacity / 2), false);
    numQualityScores = n;
    if (n > 0) memcpy(quals, scores, (size_t)n);
}

void Sequence::setFlowIndex(int n, const uint16_t* values) {
    if (n < 0) n = 0;
    growFor(flowIndex, (size_t)n);
    flowIndex.assign(values, values + n);
}

void Sequence::setFlowgram(int n, const uint16_t* values) {
    if (n < 0) n = 0;
    growFor(flowgram, (size_t)n);
    flowgram.assign(values, values + n);
}

// Grows to the exact sizes asked for, without the spare room the setters add, and keeps the
// present scores and flow data.
void Sequence::reserve(int numBases, int numQuals, size_t numFlowIndex, size_t numFlows) {
    bases.reserve(numBases);
    if (qualCapacity < numQuals) growQuals(numQuals, true);
    if (flowIndex.capacity() < numFlowIndex) flowIndex.reserve(numFlowIndex);
    if (flowgram.capacity() < numFlows) flowgram.reserve(numFlows);
}

// Copies into the object already owned, if there is one; the destructor deletes it.
void Sequence::setSeqAnnot(const SeqAnnot& a) {
    if (annot == nullptr) annot = new SeqAnnot();
    *annot = a;
}

void Sequence::getSubstring(stringbuffer& out, int startPos, int endPos) const {
    if (!(startPos >= 1 && startPos <= getLength() && endPos >= 1 && endPos <= getLength() && startPos <= endPos)) {
        safeAssert("startPos >= 1 && startPos <= getLength() && endPos >= 1 && endPos <= getLength() && "
                   "startPos <= endPos",
                   __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    // Converts to a 0-based start and a count: with clipOffset 4, positions 2 to 5 become start 5
    // and count 4.
    bases.getSequence(out, clipOffset + startPos - 1, endPos - startPos + 1);
}

// Checked against the whole score array and not the clip window, so positions outside the window
// can be read: with clipOffset 4, pos 0 gives the score of the fourth base of the read.
int Sequence::getRawQualityScore(int pos) const {
    int x = clipOffset + pos;
    if (!(x >= 1 && x <= numQualityScores)) {
        safeAssert("pos >= 1 && pos <= numQualityScores", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return 0;
    }
    return quals[x - 1];
}

int Sequence::getNumFlows() const {
    if (!hasFlowgram()) {
        safeAssert("hasFlowgram()", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return 0;
    }
    return (int)flowgram.size();
}

// Returns fallback from the enclosing method when pos lies outside the clipped read. As a macro it
// also reports the line and function of the method that uses it.
#define CHECK_POS(pos, fallback)                                                               \
    do {                                                                                       \
        if (!((pos) >= 1 && (pos) <= getLength())) {                                           \
            safeAssert("pos >= 1 && pos <= getLength()", __FILE__, __LINE__, __PRETTY_FUNCTION__); \
            return fallback;                                                                   \
        }                                                                                      \
    } while (0)

int Sequence::getFlowSignalAtBase(int pos) const {
    CHECK_POS(pos, 0);
    // flowIndex holds 1-based flow numbers, hence the - 1 to index flowgram. at() throws if the
    // base has no flow entry.
    int x = (int)flowIndex.at((size_t)(clipOffset + pos - 1)) - 1;
    if (!(x >= 0 && x < (int)flowgram.size())) {
        warn("Error reading read: %s\n", accno.c_str());
        safeAssert("x >= 0 && x < (int)flowgram.size()", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return 0;
    }
    return flowgram[(size_t)x];
}

// Finds the end of the run of equal bases around pos where that run begins in the chosen
// direction. In "GAAAT" with pos 3, the forward answer is 2 and the reverse answer is 4, still in
// forward coordinates.
int Sequence::getNmerStartPos(int pos, int reverse) {
    CHECK_POS(pos, pos);
    int p = pos;
    if (reverse == 0) {
        char c = baseAt(pos);
        while (p > 1 && baseAt(p - 1) == c) p--;
    } else {
        char c = SeqUtil::revcomp[(unsigned char)baseAt(pos)];
        while (p < length && SeqUtil::revcomp[(unsigned char)baseAt(p + 1)] == c) p++;
    }
    return p;
}

int Sequence::getNmerSize(int pos) {
    CHECK_POS(pos, 0);
    char c = baseAt(pos);
    int lo = pos, hi = pos;
    while (lo > 1 && baseAt(lo - 1) == c) lo--;
    while (hi < length && baseAt(hi + 1) == c) hi++;
    return hi - lo + 1;
}

// Needs length of at least 1. toFirstBase decides how far back the last run may reach when the
// read is a single run: for "AAAA", lastRunStart is 1 with it and 4 without it.
void Sequence::fillRunCache(bool toFirstBase) {
    char first = baseAt(1);
    firstRunLength = 1;
    while (firstRunLength < length && baseAt(firstRunLength + 1) == first) firstRunLength++;
    char last = baseAt(length);
    int limit = toFirstBase ? 1 : firstRunLength;
    lastRunStart = length;
    while (lastRunStart > limit && baseAt(lastRunStart - 1) == last) lastRunStart--;
}

std::pair<int, int> Sequence::getEndNmerBases() {
    if (firstRunLength == 0 && length > 0) fillRunCache(false);
    return {firstRunLength, lastRunStart};
}

bool Sequence::isEndNmerBase(int pos) {
    CHECK_POS(pos, false);
    // With flow data, a base belongs to an end run when it was called by the same flow as the
    // first or last clipped base; the letters are not compared.
    if (hasFlowgram()) {
        uint16_t f = flowIndex.at((size_t)(clipOffset + pos - 1));
        return f == flowIndex.at((size_t)clipOffset) || f == flowIndex.at((size_t)(clipOffset + length - 1));
    }
    if (firstRunLength == 0) fillRunCache(true);
    return !(firstRunLength < pos && pos < lastRunStart);
}

int Sequence::getAvgQualityScore(int pos) const {
    CHECK_POS(pos, kNoScoreQuality);
    if (numQualityScores == 0) return kNoScoreQuality;
    // The window is up to 17 bases, cut short at the clip ends.
    int lo = std::max(1, pos - 8), hi = std::min(length, pos + 8);
    if (!(clipOffset + hi <= numQualityScores)) {
        safeAssert("clipOffset + hi <= numQualityScores", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return kNoScoreQuality;
    }
    int sum = 0, n = hi - lo + 1;
    for (int p = lo; p <= hi; p++) sum += quals[clipOffset + p - 1];
    // Integer rounding to the nearest, halves up: sum 35 over 10 bases gives (70 + 10) / 20 = 4.
    return (2 * sum + n) / (2 * n);
}

// Scores a range by the smaller of two values: the rounded mean over the range plus 8 bases each
// side, and the lowest score inside the range itself. A zero anywhere in the wider window halves
// the mean.
int Sequence::getExpQualityScore(int startPos, int endPos) const {
    if (numQualityScores == 0) return kNoScoreQuality;
    if (!(startPos >= 1 && startPos <= endPos && endPos <= getLength() && clipOffset + endPos <= numQualityScores)) {
        safeAssert("startPos >= 1 && startPos <= endPos && endPos <= getLength()", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
        return kNoScoreQuality;
    }
    int lo = std::max(1, startPos - 8), hi = std::min(length, endPos + 8);
    // The check above covers endPos only, so the 8 extra bases may run past the scores. The
    // trimmed hi is still at least endPos, which keeps n positive.
    if (clipOffset + hi > numQualityScores) hi = numQualityScores - clipOffset;
    const unsigned char* q = quals + clipOffset;  // q[p - 1] is the score of clipped position p
    int sum = 0, n = hi - lo + 1;
    bool anyZero = false;
    for (int p = lo; p <= hi; p++) {
        sum += q[p - 1];
        if (q[p - 1] == 0) anyZero = true;
    }
    int mean = sum / n + (sum % n >= n / 2 ? 1 : 0);
    if (anyZero) mean /= 2;
    int lowest = q[startPos - 1];
    for (int p = startPos + 1; p <= endPos; p++) lowest = std::min(lowest, (int)q[p - 1]);
    return std::min(mean, lowest);
}

// Counts the bases exactly 4 flows away on each side and returns the larger count. Each walk stops
// at the first base more than 4 flows away: from flow 1, following flows 5, 5, 6 give 2.
int Sequence::getCafieScore(int pos) const {
    if (flowIndex.empty()) return 0;
    CHECK_POS(pos, 0);
    auto flow = [this](int p) { return (int)flowIndex.at((size_t)(clipOffset + p - 1)); };
    int f = flow(pos);
    int back = 0, fwd = 0;
    for (int p = pos - 1; p >= 1; p--) {
        int d = std::abs(flow(p) - f);
        if (d > 4) break;
        if (d == 4) back++;
    }
    for (int p = pos + 1; p <= length; p++) {
        int d = std::abs(flow(p) - f);
        if (d > 4) break;
        if (d == 4) fwd++;
    }
    return std::max(back, fwd);
}

// Computes the getCafieScore value for each clipped base in one sweep, looking up whole runs at
// flow f - 4 and f + 4. Without flow data each score is 0.
void Sequence::getCafieScores(std::vector<int>& out) const {
    out.clear();
    if (length <= 0) return;
    // Runs of consecutive bases called by one flow: (flow, bases). Per-thread scratch.
    static thread_local std::vector<std::pair<int, int>> runs;
    runs.clear();
    const bool noFlows = flowIndex.empty();
    if (!noFlows && (size_t)clipOffset + (size_t)length > flowIndex.size()) {
        safeAssert("clipOffset + length <= (int)flowIndex.size()", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    auto flow = [&](int p) { return noFlows ? 0 : (int)flowIndex[(size_t)(clipOffset + p - 1)]; };
    for (int p = 1; p <= length; p++) {
        int f = flow(p);
        if (!runs.empty() && runs.back().first == f)
            runs.back().second++;
        else
            runs.emplace_back(f, 1);
    }
    out.reserve((size_t)length);
    // The cursors never move back, so flow numbers must not decrease along the read.
    size_t before = 0, after = 0;  // cursors: first run with flow >= f - 4, and >= f + 4
    for (int p = 1; p <= length; p++) {
        int f = flow(p);
        while (before < runs.size() && runs[before].first < f - 4) before++;
        while (after < runs.size() && runs[after].first < f + 4) after++;
        int a = before < runs.size() && runs[before].first == f - 4 ? runs[before].second : 0;
        int b = after < runs.size() && runs[after].first == f + 4 ? runs[after].second : 0;
        out.push_back(std::max(a, b));
    }
}

void Sequence::flip() {
    // A second call does nothing, so flipping does not toggle; clearKeepingFlows resets the flag.
    if (flipped) return;
    static threadstatic<stringbuffer> scratchHolder;
    stringbuffer& scratch = *scratchHolder;
    scratch.clear();
    const int n = bases.seqlen;
    // The whole read is turned, clipped ends included, because the scores and clip points refer to
    // it.
    if (n > 0) bases.getSequence(scratch, 0, n);
    SeqUtil::revcomplement(scratch);
    bases.setSequence(n, scratch.c_str(), false);
    std::reverse(quals, quals + numQualityScores);
    if (!flowgram.empty() && !flowIndex.empty()) std::reverse(flowIndex.begin(), flowIndex.end());
    flipped = true;
    const int oldOffset = clipOffset, oldEnd = clipEnd;
    // The old end becomes the new start: with n 10, a window of 2 to 6 becomes 3 to 7. Both old
    // values are saved first because each new one depends on the other, and length stays valid.
    clipOffset = n - oldEnd - 1;
    clipEnd = n - oldOffset - 1;
}
