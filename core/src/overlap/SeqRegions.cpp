/*
 * Collects the subject windows a query needs, joins those that overlap or touch, and hands out the
 * base buffer holding a requested range. Windows go in through addWindow, MergeSubSeqs puts them
 * in order and joins them, fillBuffer supplies a buffer for each, and getSeq or findSeq looks them
 * up until clear starts the next round. Buffers stay owned by this object: each sits on a chunk or
 * on the free list, and clear moves them to that list instead of deleting them.
 */
#include "overlap/SeqRegions.h"

#include "util/Failure.h"

SeqRegions::SeqRegions() : cursor(-1), locked(false) {}

SeqRegions::~SeqRegions() {
    // _park nulls the chunk's pointer when it files a buffer, so the two loops do not delete the
    // same buffer twice.
    for (SeqChunk& c : chunks) delete c.bases;
    for (stringbuffer* b : freeBuffers) delete b;
}

void SeqRegions::addWindow(int subjId, int lBound, int uBound) {
    SAFE_ASSERT(!locked);
    chunks.push_back(SeqChunk{subjId, lBound, uBound, nullptr, false});
}

// Subject first, then start, then end: _find and getIds need the windows of a subject side by
// side, and the merge needs their starts ascending.
bool SeqRegions::sortSeqChunksFn(const SeqChunk& a, const SeqChunk& b) {
    if (a.subjId != b.subjId) return a.subjId < b.subjId;
    if (a.lBound != b.lBound) return a.lBound < b.lBound;
    return a.uBound < b.uBound;
}

void SeqRegions::_park(SeqChunk& chunk) {
    if (chunk.bases != nullptr) freeBuffers.push_back(chunk.bases);
    chunk.bases = nullptr;
    chunk.filled = false;
}

// Bottom-up merge sort: stable, so equal windows keep the order they were added in, and its
// workspace is reused from query to query.
void SeqRegions::_stableSort() {
    const size_t n = chunks.size();
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; i++) sorted = !sortSeqChunksFn(chunks[i], chunks[i - 1]);
    if (sorted) return;
    sortScratch.resize(n);
    std::vector<SeqChunk>* src = &chunks;
    std::vector<SeqChunk>* dst = &sortScratch;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = lo + width < n ? lo + width : n;
            const size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            // The right-hand window goes first only when strictly smaller, which is what keeps
            // equal windows in order.
            while (i < mid && j < hi)
                (*dst)[k++] = sortSeqChunksFn((*src)[j], (*src)[i]) ? (*src)[j++] : (*src)[i++];
            while (i < mid) (*dst)[k++] = (*src)[i++];
            while (j < hi) (*dst)[k++] = (*src)[j++];
        }
        std::swap(src, dst);
    }
    // The roles swap after each pass, so an odd number of passes leaves the result in sortScratch:
    // n = 5 takes widths 1, 2 and 4.
    if (src != &chunks) chunks.swap(sortScratch);
}

void SeqRegions::MergeSubSeqs() {
    const size_t n = chunks.size();
    if (n < 2) return;
    _stableSort();

    for (size_t a = 0; a < n; a++) {
        SeqChunk& A = chunks[a];
        // INT_MAX marks a window already absorbed by an earlier one.
        if (A.subjId == INT_MAX) continue;
        for (size_t b = a + 1; b < n; b++) {
            SeqChunk& B = chunks[b];
            if (B.subjId == INT_MAX) continue;
            if (B.subjId != A.subjId) break;
            if (B.uBound <= A.uBound) {  // inside A
                B.subjId = INT_MAX;
                continue;
            }
            // Touching windows join too: 10-50 and 51-80 become 10-80, while 52-80 starts its own
            // run.
            if (B.lBound > A.uBound + 1) break;  // B anchors the next run
            if (A.filled && B.filled && A.bases != nullptr && B.bases != nullptr) {
                // The number of leading bases of B that A already holds: A 10-50 and B 41-80 give
                // 10, so copying starts at position 51.
                const int off = A.uBound - B.lBound + 1;
                if (off >= 0 && off < B.bases->getLen()) A.bases->append(B.bases->c_str() + off);
                _park(B);
            }
            A.uBound = B.uBound;
            B.subjId = INT_MAX;
        }
    }

    // The kept windows are still in order; drop the marked ones, parking their buffers.
    size_t kept = 0;
    for (size_t i = 0; i < n; i++) {
        if (chunks[i].subjId == INT_MAX) {
            _park(chunks[i]);
        } else {
            if (kept != i) chunks[kept] = chunks[i];
            kept++;
        }
    }
    chunks.resize(kept);
    locked = true;
}

int SeqRegions::_find(int subjId, int lBound, int uBound) const {
    const int count = (int)chunks.size();
    int i = 0, hi = count - 1;
    // Narrows to a few slots without moving i past the subject's first window. hi can end up below
    // that window, so the scan that follows runs to count.
    while (hi - i > 2) {
        const int m = (i + hi) / 2;
        if (chunks[m].subjId < subjId)
            i = m + 1;
        else if (chunks[m].subjId == subjId)
            hi = m;
        else
            hi = m - 1;
    }
    for (; i < count; i++) {
        const SeqChunk& c = chunks[i];
        if (c.subjId > subjId) break;
        // Any intersection is enough; the window may not cover the whole range, so callers must
        // check bounds.
        if (c.subjId == subjId && c.lBound <= uBound && c.uBound >= lBound) return i;
    }
    return -1;
}

stringbuffer* SeqRegions::getSeq(int subjId, int lBound, int uBound, SeqBounds& bounds) {
    const int i = _find(subjId, lBound, uBound);
    if (i < 0) {
        fatal("A sequence region was requested but never provided.\n"
              "Requested: subjId=%d, lBound=%d, uBound=%d\n",
              subjId, lBound, uBound);
        return nullptr;
    }
    SeqChunk& c = chunks[i];
    bounds.subjId = subjId;
    bounds.lBound = c.lBound;
    bounds.uBound = c.uBound;
    if (c.bases == nullptr) {
        fatal("A requested sequence region was provided but never filled.\n"
              "Requested: subjId=%d, lBound=%d, uBound=%d\n",
              subjId, lBound, uBound);
        return nullptr;
    }
    cursor = i;
    return c.bases;
}

// Quiet counterpart of getSeq: a missing or unfilled window gives null and leaves bounds
// untouched.
stringbuffer* SeqRegions::findSeq(int subjId, int lBound, int uBound, SeqBounds& bounds) {
    const int i = _find(subjId, lBound, uBound);
    if (i < 0 || chunks[i].bases == nullptr || !chunks[i].filled) return nullptr;
    bounds.subjId = subjId;
    bounds.lBound = chunks[i].lBound;
    bounds.uBound = chunks[i].uBound;
    cursor = i;
    return chunks[i].bases;
}

void SeqRegions::getIds(std::vector<int>& ids) const {
    ids.clear();
    for (const SeqChunk& c : chunks)
        if (ids.empty() || ids.back() != c.subjId) ids.push_back(c.subjId);
}

void SeqRegions::clear() {
    for (SeqChunk& c : chunks) _park(c);
    chunks.clear();
    cursor = -1;
    locked = false;
}

// The buffer comes back empty and filled is not set here; findSeq passes over the window until it
// is.
stringbuffer* SeqRegions::fillBuffer(SeqChunk& chunk) {
    if (chunk.bases == nullptr) {
        if (!freeBuffers.empty()) {
            chunk.bases = freeBuffers.back();
            freeBuffers.pop_back();
        } else {
            chunk.bases = new stringbuffer(128);
        }
    }
    chunk.bases->clear();
    return chunk.bases;
}
