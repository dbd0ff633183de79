/*
 * Builds the alignment of one scaffold section and the data derived from it: differences, ACE
 * segments and a sliding GC percentage along the reference. sectionLayout decides which Alignment
 * of the job is used and how many columns it gets; reserveColumnIds and setupAlignmentObject both
 * ask it, so the reserved ids go to the very alignment that is built. Mapping sections without
 * reads take a shorter path that skips the consensus. Separately, alignOut.txt is parsed into
 * hapMapPositions.
 */
#include "output/OutputPhase.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"

namespace {

/// Flow index of the next flow at or after `flow` that carries base b in the order "TACG";
/// a base no flow carries moves one whole cycle.
int nextFlow(int flow, char b) {
    // k is the base's place in the cycle, and the flow moves forward by the distance modulo 4.
    // From flow 5 (an A), G gives 5 + 2 = 7 and T gives 5 + 3 = 8. Repeating the current base
    // gives distance 0, so a homopolymer run stays on one flow.
    int k;
    switch (b) {
    case 'T': case 't': k = 0; break;
    case 'A': case 'a': k = 1; break;
    case 'C': case 'c': k = 2; break;
    case 'G': case 'g': k = 3; break;
    default: return flow + 4;
    }
    return flow + ((k - flow % 4) + 4) % 4;
}

bool isACGT(char c) {
    switch (c) {
    case 'A': case 'C': case 'G': case 'T': case 'a': case 'c': case 'g': case 't': return true;
    default: return false;
    }
}

bool isGC(char c) { return c == 'G' || c == 'C' || c == 'g' || c == 'c'; }

/// Whether a mapping section has reads; one without takes the reference-only build.
bool hasReads(const ChordMatrix* matrix, const std::vector<ChordRegion>& regions) {
    for (const ChordRegion& r : regions) {
        if (r.chordId == INTNULL) continue;
        const Chord* c = matrix->getChord(r.chordId);
        // A chord needs more than one node to count, so regions that hold a lone node still lead
        // to the fast build.
        if (c != nullptr && c->numNodes > 1) return true;
    }
    return false;
}

/// How a section's alignment is built: by `fastset` (a mapping section without reads), or by a
/// `set` of `alignment` over `cols` columns, of the whole regions or, in a section with gaps,
/// only of the regions overlapping it (`overlap`, when given, receives them).
struct SectionLayout {
    bool fast = false;
    bool gaps = false;
    int cols = 0;
    Alignment* alignment = nullptr;  ///< null for fastset
};

SectionLayout sectionLayout(const ChordMatrix* matrix, bool mapping, const ScaffoldIterJob& job,
                            std::vector<ChordRegion>* overlap) {
    SectionLayout l;
    // Tested before the gaps: hasReads passes over gap regions, so a mapping section made of gaps
    // alone is built by fastset too.
    if (mapping && !hasReads(matrix, job.regions)) {
        l.fast = true;
        return l;
    }
    for (const ChordRegion& r : job.regions)
        if (r.chordId == INTNULL) l.gaps = true;
    if (!l.gaps) {
        for (const ChordRegion& r : job.regions) l.cols += r.length();
        l.alignment = job.alignmentB;
        return l;
    }
    int p = 0, n = 0;
    bool gapOnly = false;
    for (const ChordRegion& r : job.regions) {
        const int len = r.length();
        // Regions lie end to end from column 0, and p is where this one starts. With lengths 100,
        // 50, 100 and section columns 120 to 160, the first ends at 100 and is left out, the other
        // two overlap, and cols becomes 150.
        if (p + len > job.sectionStartCol && p < job.sectionEndCol) {
            if (overlap != nullptr) overlap->push_back(r);
            l.cols += len;
            n++;
            // Holds the kind of the last overlapping region, so it is meaningful below only
            // together with n == 1: a lone gap goes to alignmentA, everything else to alignmentB.
            gapOnly = r.chordId == INTNULL;
        }
        p += len;
    }
    l.alignment = n == 1 && gapOnly ? job.alignmentA : job.alignmentB;
    return l;
}

}  // namespace

void OutputPhase::prepareSectionReads(const ScaffoldIterJob* job) {
    if (context->sqoFlag) return;  // the workers load no reads
    ScaffoldIter::loadSectionReads(chordMatrix, *job);
}

void OutputPhase::reserveColumnIds(ScaffoldIterJob* job) {
    const SectionLayout l = sectionLayout(chordMatrix, context->isMapping(), *job, nullptr);
    // These are the cases in which setupAlignmentObject never calls set: the fast build, and a
    // layout with gaps but no columns.
    if (l.alignment == nullptr || l.cols == 0) return;
    // fetch_add returns the old counter, so a counter of 1000 and 300 columns reserve 1000 to 1299
    // and leave 1300 for the next caller. Relaxed order is enough because the blocks only have to
    // be disjoint.
    l.alignment->presetColumnIds(Alignment::uniqueIdCounter.fetch_add(l.cols, std::memory_order_relaxed), l.cols);
}

void OutputPhase::setupAlignmentObject(ScaffoldIterJob* job) {
    // Cleared before the early returns below, so those leave both lists empty instead of holding
    // an earlier section's results.
    job->diffs.clear();
    job->aceSegments.clear();
    const bool mapping = context->isMapping();
    const bool sqo = context->sqoFlag;

    std::vector<ChordRegion> overlap;
    const SectionLayout l = sectionLayout(chordMatrix, mapping, *job, &overlap);
    if (l.fast) {
        job->alignment = job->alignmentA;
        job->alignment->fastset(chordMatrix, job->regions);
        job->fullAlignment = false;
        job->alignStartCol = job->sectionStartCol;
        job->alignEndCol = job->sectionEndCol;
        // Reads job->alignment, so it has to follow the fastset call.
        setupGCContentStats(job);
        return;
    }

    job->fullAlignment = true;
    if (l.gaps) {
        // Columns count from the first overlapping region here, because set receives just the
        // overlapping regions; in a section without gaps they count from the first region of the
        // job.
        job->alignStartCol = 0;
        job->alignEndCol = l.cols;
        // job->alignment is left as it was, so the empty column range is the sign that there is
        // nothing to print.
        if (l.cols == 0) return;
        job->alignment = l.alignment;
        job->alignment->set(chordMatrix, overlap, !sqo, sqo ? 0 : 2);
    } else {
        job->alignStartCol = job->sectionStartCol;
        job->alignEndCol = job->sectionEndCol;
        job->alignment = l.alignment;
        job->alignment->set(chordMatrix, job->regions, !sqo, sqo ? 0 : 2);
    }

    Alignment* a = job->alignment;
    a->computeConsensus(threshold);
    if (mapping) setupGCContentStats(job);
    if (mapping || (context->finishMode && !sqo)) a->newGetDifferences(0, a->getNumCols(), job->diffs);
    // A run that is not mapping can fill both lists: finish mode asks for the differences, ACE or
    // BAM output for the segments.
    if (!mapping && (context->aceMode != 0 || bamOutput)) a->computeACEBS(0, a->getNumCols(), job->aceSegments);
}

// Slides a window over the reference bases, passing over gap columns. When the next base no longer
// fits, the window's percentage is pushed and its first base dropped, until the new base fits.
// With a limit of 100 bases and 250 reference bases this gives 150 values; the window still open
// at the last column gives none.
void OutputPhase::setupGCContentStats(ScaffoldIterJob* job) {
    if (!context->isMapping()) return;
    std::vector<int>& gc = job->gcContent;
    gc.clear();
    const Alignment* a = job->alignment;
    const int numCols = a->getNumCols();
    if (gc.capacity() < size_t(numCols)) gc.reserve(size_t(numCols) + 5000);
    // Without a reference every column reads as 'X', which counts as a base but not as ACGT, so
    // each emitted value is -1.
    const bool hasRef = a->getRefSeqId() >= 0 && a->getRefSeqId() != INTNULL;
    auto refAt = [&](int c) { return hasRef ? a->getReference(c) : 'X'; };

    const int limit = 2 * gcHalfWindow;
    // Flow of every base of the window (flow mode); the window starts at flows[head].
    static thread_local std::vector<int> flows;
    flows.clear();
    size_t head = 0;
    int start = 0;  // first column of the window
    while (start < numCols && refAt(start) == '-') start++;
    int bases = 0, gcs = 0, other = 0;
    int flow = 0, cycleStart = 0;
    for (int c = start; c < numCols; c++) {
        const char b = refAt(c);
        if (b == '-') continue;
        if (flowWindow) flow = nextFlow(flow, b);
        for (;;) {
            // An empty window takes any base, which ends the inner loop whatever the limit. In
            // flow mode the distance counts from the start of the cycle holding the first base: if
            // that is flow 7, the cycle starts at 4 and a limit of 100 admits flows up to 104.
            const bool fits = bases == 0 || (flowWindow ? flow - cycleStart <= limit : bases + 1 <= limit);
            if (fits) {
                if (flowWindow) {
                    if (bases == 0) cycleStart = flow - flow % 4;
                    flows.push_back(flow);
                }
                bases++;
                if (isGC(b)) gcs++;
                if (!isACGT(b)) other++;
                break;
            }
            // The window is full: emit its value and drop its first base.
            const int counted = bases - other;
            int v = -1;
            // Fewer than 10 unambiguous bases leave the value at -1. Otherwise it is rounded to
            // the nearest percent: 7 of 16 is 43.75 and becomes 44.
            if (counted >= 10) {
                v = int(double(gcs) * 100.0 / double(counted) + 0.5);
                v = v < 0 ? 0 : v > 100 ? 100 : v;
            }
            gc.push_back(v);
            const char first = refAt(start);
            if (first == '-') safeAssert("ch != '-'", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            bases--;
            if (isGC(first)) gcs--;
            if (!isACGT(first)) other--;
            // start must rest on a base again, since the next drop reads it. It cannot pass c,
            // because column c holds a base.
            start++;
            while (start < numCols && refAt(start) == '-') start++;
            if (flowWindow) {
                head++;
                if (head < flows.size()) cycleStart = flows[head] - flows[head] % 4;
                // Dropped flows are erased in bulk, once they number more than 4096 and over half
                // the vector, which keeps the moving cheap per base. Resetting head keeps
                // flows[head] on the same base.
                if (head > 4096 && head * 2 > flows.size()) {
                    flows.erase(flows.begin(), flows.begin() + long(head));
                    head = 0;
                }
            }
        }
    }
}

void OutputPhase::readAlignOutFile() {
    FILE* f = fopen("alignOut.txt", "r");
    if (f == nullptr) {
        printf("WARNING: Couldn't open alignOut.txt\n");
        return;
    }
    char line[4096];
    int lineNo = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
        lineNo++;
        const size_t len = strlen(line);
        if (len > 0 && line[len - 1] != '\n' && !feof(f)) {
            // Longer than the buffer: skip the rest of the line.
            int ch;
            while ((ch = fgetc(f)) != EOF && ch != '\n') {
            }
            warn("Warning:  alignOut.txt line %d is too long; skipped.\n", lineNo);
            continue;
        }
        // Four fields separated by blanks, each at most 63 characters.
        const char* field[4];
        size_t flen[4];
        int n = 0;
        bool bad = false;
        for (const char* p = line; *p != '\0';) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
            if (*p == '\0') break;
            const char* q = p;
            while (*q != '\0' && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n') q++;
            if (n == 4 || q - p > 63) bad = true;
            if (n < 4) field[n] = p, flen[n] = size_t(q - p);
            n++;
            p = q;
        }
        if (n == 0) continue;
        char* endp = nullptr;
        long pos = 0;
        if (!bad && n == 4) {
            // The field is not terminated inside the line, so strtol gets a copy. The whole copy
            // must be a number within 32 bits: "1200" passes, "12a" stops at the a and is
            // rejected.
            const std::string num(field[1], flen[1]);
            pos = strtol(num.c_str(), &endp, 10);
            bad = *endp != '\0' || pos < INT32_MIN || pos > INT32_MAX;
        }
        if (bad || n != 4) {
            warn("Warning:  alignOut.txt line %d is not four fields of at most 63 characters; skipped.\n", lineNo);
            continue;
        }
        HapMapPos h;
        h.accno.assign(field[0], flen[0]);
        h.pos = int(pos);
        h.alignType.assign(field[2], flen[2]);
        h.alleles.assign(field[3], flen[3]);
        hapMapPositions.push_back(std::move(h));
    }
    fclose(f);
}
