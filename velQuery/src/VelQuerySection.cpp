// Alignment sections: records and chords of a stretch, its alignment and the reply.
#include <algorithm>
#include <cstring>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "project/Context.h"
#include "query/VelQuery.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"

namespace {
// Negative results of the alignment's getters are turned into the one null value that the reply
// uses.
int orNull(int v) { return v < 0 ? INTNULL : v; }
}  // namespace

// For example, a mapping record with endPos 921 ends at base 920, while an assembly record with
// endPos 8 ends at base 8.
unsigned VelQuery::lastBaseOf(const ContigIndexMetadata& e) const {
    // A mapping record's end position is one past its last base; an assembly record's is its last.
    return unsigned(context->isMapping() ? e.endPos - 1 : e.endPos);
}

// An assembly shows its pads as '-' in the consensus, so recCol, counted from the record's start,
// decides. A mapping takes them from the spaces of the chord, so chordCol, counted along the
// chord, decides. Callers pass both, and they must mean the same column. A column out of range
// counts as no pad.
bool VelQuery::isPadCol(const ContigMetadata& m, const ChordInfo& ci, unsigned recCol, int chordCol) const {
    if (!context->isMapping()) return recCol < m.consensus.size() && m.consensus[recCol] == '-';
    Chord* chord = chordMatrix->getChord(ci.chordId);
    if (chord == nullptr || chord->numSpaces == 0) return false;
    return chordCol >= 0 && chordCol < chord->getLength() && chord->spaces_test(chordCol);
}

// Turns the inclusive bases a..b into half-open columns, walking the chords and counting bases but
// not pads. With consensus "ACGT-ACGT" from base 1 at column 0, bases 5..6 give {5, 7}, as column
// 4 is a pad. Positions outside the record are clamped to its ends, so a record that overlaps the
// stretch only partly can be passed as it is. A pair of INTNULL means that no chord covers a.
std::pair<unsigned, unsigned> VelQuery::base2Col(unsigned a, unsigned b, const ContigIndexMetadata& e,
                                                 const ContigMetadata& m) const {
    if (a == 0 || b == 0 || a == unsigned(INTNULL) || a == unsigned(-1) || b == unsigned(INTNULL) ||
        b == unsigned(-1) || b < a)
        die("Error:  Invalid start..end base pair positions: %u..%u\n", a, b);
    // Chord column of the k-th record column of an entry (reverse order for a flipped one).
    auto chordColAt = [](const ChordInfo& ci, int k) { return ci.flipped ? ci.chordEnd - 1 - k : ci.chordStart + k; };

    // First column: the column that holds base a.
    unsigned first = e.startCol;
    // k and ck remember the chord that holds a and its first column, so that the search for b can
    // go on from there.
    size_t k = 0;
    unsigned ck = e.startCol;
    bool found = false;
    // A stretch that starts at or before the record takes startCol itself, including any pads
    // ahead of the first base.
    if (int64_t(a) > int64_t(e.startPos)) {
        unsigned c = e.startCol;
        for (; k < m.chordList.size(); k++) {
            const ChordInfo& ci = m.chordList[k];
            const int w = ci.chordEnd - ci.chordStart;
            if (int64_t(ci.basePos) <= int64_t(a) && int64_t(a) < int64_t(ci.basePos) + ci.numBases) {
                found = true;
                ck = c;
                break;
            }
            c += unsigned(std::max(w, 0));
        }
        if (!found) return {unsigned(INTNULL), unsigned(INTNULL)};
        const ChordInfo& ci = m.chordList[k];
        const int w = ci.chordEnd - ci.chordStart;
        int64_t base = ci.basePos;
        // Stays one past the chord if the loop runs out of columns before it reaches base a.
        first = ck + unsigned(w);
        for (int j = 0; j < w; j++) {
            // A pad takes up a column but no base, so base must not advance over it.
            if (isPadCol(m, ci, ck + unsigned(j) - e.startCol, chordColAt(ci, j))) continue;
            if (base == int64_t(a)) {
                first = ck + unsigned(j);
                break;
            }
            base++;
        }
    }

    // Last column: the column that holds base b.
    unsigned last;
    // At or past endPos the result is endCol + 1 once last is made exclusive, one more than the
    // record's own end. For nine columns from 0 that is 10 instead of 9; setAlign cuts at chord
    // widths, so the extra column selects nothing.
    if (int64_t(b) >= int64_t(e.endPos)) {
        last = e.endCol;
    } else {
        size_t j = found ? k : 0;
        unsigned c = found ? ck : e.startCol;
        for (; j < m.chordList.size(); j++) {
            const ChordInfo& ci = m.chordList[j];
            if (int64_t(ci.basePos) <= int64_t(b) && int64_t(b) < int64_t(ci.basePos) + ci.numBases) break;
            c += unsigned(std::max(ci.chordEnd - ci.chordStart, 0));
        }
        // A base b inside the record but in no chord is fatal, unlike a, for which the INTNULL
        // pair is returned.
        if (j == m.chordList.size()) fatal("Error:  Invalid project state in VelQuery::base2Col()\n");
        const ChordInfo& ci = m.chordList[j];
        const int w = ci.chordEnd - ci.chordStart;
        int64_t base = ci.basePos;
        last = c + unsigned(w) - 1;
        for (int q = 0; q < w; q++) {
            if (isPadCol(m, ci, c + unsigned(q) - e.startCol, chordColAt(ci, q))) continue;
            if (base == int64_t(b)) {
                last = c + unsigned(q);
                break;
            }
            base++;
        }
    }
    const unsigned end = last + 1;
    // The range must be non-empty and inside the record; endCol + 1 is let through for the clamped
    // end above.
    if (!(first < end && e.startCol <= first && first < e.endCol && e.startCol < end && end <= e.endCol + 1))
        fatal("Error:  Invalid project state in VelQuery::base2Col(): startCol:%u endCol:%u vs. refColStart:%u "
              "refColEnd:%u\n",
              first, end, e.startCol, e.endCol);
    return {first, end};
}

// Reads just the chords that touch a..b. In a mapping project it has to run before base2Col,
// because isPadCol asks the chord matrix for each chord's spaces.
void VelQuery::loadSectionChords(const std::vector<ContigMetadata>& recs, unsigned a, unsigned b) {
    size_t total = 0;
    for (const ContigMetadata& m : recs) total += m.chordList.size();
    chordOffsets_.clear();
    chordOffsets_.reserve(total);
    int lastId = INTNULL;
    const int numChords = chordMatrix->getNumChords();
    for (const ContigMetadata& m : recs) {
        for (const ChordInfo& ci : m.chordList) {
            // An entry with basePos 6 and numBases 3 covers 6..8: it is kept for a = 8 and passed
            // over for a = 9. The 64-bit sums cannot overflow.
            if (int64_t(ci.basePos) + ci.numBases - 1 < int64_t(a) || int64_t(ci.basePos) > int64_t(b)) continue;
            // Drops only neighbouring repeats; an id that comes back after another one is listed
            // again.
            if (ci.chordId == lastId) continue;
            lastId = ci.chordId;
            if (ci.chordId < 0 || ci.chordId >= numChords)
                fatal("Error:  Invalid format of project state files.\n");
            chordOffsets_.push_back({ci.chordId, 0});
        }
    }
    // Chord data is read only if the offsets, still 0 in the list, could be looked up first.
    if (chordMatrix->readChordOffsets(context->cmmPath, chordOffsets_))
        chordMatrix->read(context->cmmPath, chordOffsets_);
}

// Checks the stretch, gathers the records that overlap it, maps the bases to columns in each and
// cuts their chords to those columns. On false the error reply is already written and the previous
// section still stands; broken project data goes to fatal() instead.
bool VelQuery::setAlign(int p, unsigned a, unsigned b) {
    if (p < 0 || p >= int(refSeqList.size())) {
        outputFmtToStdOut("Error:  Invalid contigIndex: %d\nendOfFile\n", p);
        return false;
    }
    const RefSeqInfo& r = refSeqList[size_t(p)];
    if (a == 0 || b == 0 || b < a || a > unsigned(r.refSeqLength) || b > unsigned(r.refSeqLength)) {
        outputFmtToStdOut("Error:  Invalid start..end base pair positions: %u..%u for %s %u..%u\nendOfFile\n", a, b,
                          r.name.c_str(), 1u, unsigned(r.refSeqLength));
        return false;
    }
    // The order test above has ruled out b < a, so the unsigned difference cannot wrap. The
    // section holds b - a + 1 bases, so exactly MAX_SECTION_BASES is still accepted.
    if (b - a >= MAX_SECTION_BASES) {
        outputFmtToStdOut("Error:  Section %u..%u of %s is wider than %u bases.\nendOfFile\n", a, b, r.name.c_str(),
                          MAX_SECTION_BASES);
        return false;
    }
    // Built aside, so that a refused stretch leaves the previous section as it was.
    size_t n = 0;
    // Half-open range of this reference's entries in contigIndexList. A reference without one gets
    // an empty range and ends in the "No alignment data" reply.
    const std::pair<int, int> range = p < int(refEntries_.size()) ? refEntries_[size_t(p)] : std::make_pair(0, 0);
    for (int i = range.first; i < range.second; i++) {
        const ContigIndexMetadata& e = contigIndexList[size_t(i)];
        const int64_t s = e.startPos, t = lastBaseOf(e);
        // Three ways to overlap, shown for a record of bases 121..920: 900..1000 has a inside,
        // 100..200 has b inside, and 1..5000 covers it whole.
        if (!((s <= a && a <= t) || (s <= b && b <= t) || (a <= s && t <= b))) continue;
        // Slots left from an earlier call are filled again so that their buffers are reused; n
        // counts the valid ones and the resize after the loop drops the rest.
        if (pendingContigs_.size() <= n) pendingContigs_.emplace_back();
        ContigMetadata& m = pendingContigs_[n++];
        readContigMetadata(e, m);
        m.contigIdx = i;
    }
    pendingContigs_.resize(n);
    if (n == 0) {
        outputFmtToStdOut("Error:  No alignment data for %s %u..%u\nendOfFile\n", r.name.c_str(), a, b);
        return false;
    }
    // Must come before the base2Col calls below, which may need the spaces of these chords.
    if (lazyChords) loadSectionChords(pendingContigs_, a, b);

    pendingRegions_.clear();
    unsigned lowCol = 0, highCol = 0;
    bool any = false;
    const int numChords = chordMatrix->getNumChords();
    for (ContigMetadata& m : pendingContigs_) {
        const ContigIndexMetadata& e = contigIndexList[size_t(m.contigIdx)];
        const std::pair<unsigned, unsigned> st = base2Col(a, b, e, m);
        // An empty slice is the default, so a record that adds no chord stays in the section with
        // no consensus text.
        m.sectionStart = m.sectionEnd = 0;
        if (st.first == unsigned(INTNULL) && st.second == unsigned(INTNULL)) continue;
        const unsigned s = st.first, t = st.second;
        unsigned c = e.startCol;
        unsigned lo = 0, hi = 0;
        bool taken = false;
        for (const ChordInfo& ci : m.chordList) {
            const unsigned w = unsigned(std::max(ci.chordEnd - ci.chordStart, 0));
            // Both ranges are half-open, c..c+w for the chord and s..t for the section, so ranges
            // that merely touch do not overlap.
            if (w > 0 && c < t && s < c + w) {
                // Columns to take off at each side. A chord at column 10 of width 20 against
                // section columns 15..22 loses 5 at the start and 8 at the end.
                const unsigned cutStart = s > c ? s - c : 0;
                const unsigned cutEnd = t < c + w ? c + w - t : 0;
                if (ci.chordId < 0 || ci.chordId >= numChords) fatal("Error:  Invalid format of project state files.\n");
                ChordRegion reg;
                reg.chordId = ci.chordId;
                // A flipped stretch runs from its end chord column down, so a cut at its first
                // record column takes chord columns off its end.
                if (ci.flipped) {
                    // With chord columns 0..20 and cuts of 5 and 8, the flipped form keeps 8..15
                    // and the forward form 5..12, seven columns either way.
                    reg.startCol = int(ci.chordStart + cutEnd);
                    reg.endCol = int(ci.chordEnd - cutStart);
                    reg.flipFlag = 1;
                } else {
                    reg.startCol = int(ci.chordStart + cutStart);
                    reg.endCol = int(ci.chordEnd - cutEnd);
                }
                if (reg.endCol > reg.startCol) {
                    pendingRegions_.push_back(reg);
                    if (!taken || c + cutStart < lo) lo = c + cutStart;
                    if (!taken || c + w - cutEnd > hi) hi = c + w - cutEnd;
                    taken = true;
                }
            }
            c += w;
        }
        if (!taken) continue;
        // Made relative to the record, since these values index its consensus text, which starts
        // at 0 whatever startCol is.
        m.sectionStart = lo - e.startCol;
        m.sectionEnd = hi - e.startCol;
        if (!any || lo < lowCol) lowCol = lo;
        if (!any || hi > highCol) highCol = hi;
        any = true;
    }
    // Records can overlap the stretch while none of their chords does; this is the last refusal,
    // and still nothing of the old section has been touched.
    if (pendingRegions_.empty()) {
        outputFmtToStdOut("Error:  No alignment data for %s %u..%u\nendOfFile\n", r.name.c_str(), a, b);
        return false;
    }
    // A region made here has just its chord id, columns and flip flag; the remaining fields are
    // set to null so that no value is left undefined.
    for (ChordRegion& reg : pendingRegions_) {
        reg.scaffoldId = reg.contigNum = reg.targetRegionIdx = reg.extTgtRegionIdx = INTNULL;
        reg.refStart = reg.refEnd = reg.regionAux = reg.otherId = INTNULL;
        reg.seqLen = reg.depthBases = reg.depthSum = reg.distFromStart = reg.distToEnd = INTNULL;
        reg.inContig = reg.inTargetRegion = 1;
    }
    // The new section goes live only now. The swap hands the old vectors back as scratch space for
    // the next call, and the alignment is set afterwards because it is given chordRegions, the
    // member that has just received the new regions.
    sectionContigs.swap(pendingContigs_);
    chordRegions.swap(pendingRegions_);
    alignment->set(chordMatrix, chordRegions, false, 0);
    sectionStartCol = lowCol;
    sectionEndCol = highCol;
    return true;
}

// Relies on setAlign for contigIdx and the slice bounds. The offset is how far right of the
// section's first column the record begins: startCol 120 in a section from column 100 gives 20,
// and a record that begins further left gives 0.
std::pair<int, std::string> VelQuery::getConsensusSeq(const ContigMetadata& m, bool whole) const {
    if (whole) return {0, m.consensus};
    const ContigIndexMetadata& e = contigIndexList[size_t(m.contigIdx)];
    const int offset = e.startCol > sectionStartCol ? int(e.startCol - sectionStartCol) : 0;
    return {offset, m.consensus.substr(m.sectionStart, m.sectionEnd - m.sectionStart)};
}

// Writes a head with the row and record counts, the consensus records, the rows and a closing
// part. The client reads by line, so every field keeps its line even when it is empty.
void VelQuery::getAlignSection(int p, unsigned a, unsigned b) {
    if (!setAlign(p, a, b)) return;
    const int numRows = alignment->getNumRows();
    fprintf(out, "%d\n%u\n%zu\n", numRows, sectionStartCol, sectionContigs.size());
    fflush(out);
    // Ends up as the smallest start position among b, the records and the rows, and is sent after
    // "endSeqs".
    int64_t lowest = b;
    // Each record's part of the section, as getConsensusSeq gives it, written in place.
    auto writePart = [&](const ContigMetadata& m) {
        fwrite(m.consensus.data() + m.sectionStart, 1, m.sectionEnd - m.sectionStart, out);
        fputc('\n', out);
    };
    for (const ContigMetadata& m : sectionContigs) {
        const ContigIndexMetadata& e = contigIndexList[size_t(m.contigIdx)];
        const int offset = e.startCol > sectionStartCol ? int(e.startCol - sectionStartCol) : 0;
        fprintf(out, "%s\n%s\n%d\nconsensus\nseqID=0\n%d\n%u\nU\n", e.name.c_str(), e.isGap ? "gap" : "consensus",
                e.startPos, offset, e.endCol);
        writePart(m);
        lowest = std::min<int64_t>(lowest, e.startPos);
    }
    fflush(out);
    for (int row = 0; row < numRows; row++) {
        const int seqId = alignment->getRowSeqId(row);
        // A missing name is written as an empty line so that the fields after it keep their
        // places.
        const char* accno = seqCache->getAccno(seqId);
        const SeqFile* sf = seqCache->getSeqFile(seqId);
        const bool sff = sf->fileType == InputFile::SFF_FILE;
        const int seqStart = orNull(alignment->getSeqStart(row));
        const int startCol = orNull(alignment->getPaddedStartPos(row));
        const int endCol = orNull(alignment->getPaddedEndPos(row));
        fprintf(out, "%s\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n%s\n", accno ? accno : "", seqId, sff ? 1 : 0,
                sff || sf->hasQual() ? 1 : 0, seqStart, startCol, orNull(alignment->getSeqEnd(row)), endCol,
                alignment->rows[size_t(row)].isReverse ? "C" : "U");
        text_.clear();
        // endCol is exclusive: a row with columns 3..8 writes five characters.
        for (int col = std::max(startCol, 0); col < endCol; col++) text_.append(alignment->getChar(row, col));
        fwrite(text_.c_str(), 1, text_.getLen(), out);
        fputc('\n', out);
        // A null start is left out, as it would otherwise enter the minimum as if it were a
        // position.
        if (seqStart != INTNULL) lowest = std::min<int64_t>(lowest, seqStart);
    }
    fflush(out);
    fprintf(out, "endSeqs\n%lld\n", (long long)lowest);
    // back() has an element here, because setAlign returns true only with at least one record.
    writePart(sectionContigs.back());
    fprintf(out, "%u\nU\nendOfFile\n", sectionEndCol);
    fflush(out);
}
