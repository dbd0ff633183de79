/*
 * Aligns reads to a genome, cuts the genome into chords and lays the reads into them. The steps
 * have a fixed order: align the reads, pass every alignment to addInsertions, call buildChords
 * once the insertion columns are known, then use pieces or layRead. buildChords fills colOf_ and
 * chordIds, which pieces relies on, so an insertion recorded after it would have no column in the
 * chords.
 */
#include "ChordLayout.h"

#include <algorithm>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "reads/SeqUtil.h"
#include "util/stringbuffer.h"

namespace {
// Characters other than upper-case A, C, G and T keep their value and just change place.
std::string revcomp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : c == 'G' ? 'C' : c;
    return r;
}
}  // namespace

ChordLayout::ChordLayout(const std::string& genome, int basesPerChord, int maxInsertion)
    : genome_(genome), width_(basesPerChord), maxIns_(maxInsertion), ins_(genome.size(), 0),
      insChar_(genome.size() * size_t(maxInsertion), 'A'), colOf_(genome.size(), 0) {}

// Fills one score row per read base, each row holding the 2 * band + 1 diagonals around the main
// one, then traces back from the best cell of the last row. A match scores 1, a mismatch -2 and
// each gap character -3. On false, out is left untouched.
bool ChordLayout::align(const std::string& genome, int from, int to, const std::string& bases, bool reverse, int band,
                        GenomeAlignment& out) {
    const std::string q = reverse ? revcomp(bases) : bases;
    from = std::max(from, 0);
    to = std::min(to, int(genome.size()));
    const int n = int(q.size()), m = to - from;
    if (n == 0 || m <= 0) return false;
    // Diagonal k = j - i in [-band, band] (j genome, i read, both 1-based lengths).
    const int W = 2 * band + 1;
    // Marks cells that no path reaches; the tests against it keep such cells from being extended.
    const int NEG = -1000000;
    // The buffers keep their capacity from call to call within a thread; the assign calls reset
    // their contents each time.
    static thread_local std::vector<int> score;
    static thread_local std::vector<unsigned char> tb;
    score.assign(size_t(n + 1) * size_t(W), NEG);
    tb.assign(size_t(n + 1) * size_t(W), 0);
    auto at = [&](int i, int j) -> int { return (j - i + band); };
    // Only offsets up to band fit into row 0, so the read can start at most band bases after from.
    for (int j = 0; j <= std::min(m, band); j++) score[size_t(at(0, j))] = 0;  // free genome start
    for (int i = 1; i <= n; i++) {
        for (int k = -band; k <= band; k++) {
            const int j = i + k;
            if (j < 0 || j > m) continue;
            int best = NEG;
            unsigned char how = 0;
            if (j > 0 && k >= -band) {  // diagonal from (i-1, j-1): same k
                const int s = score[size_t(i - 1) * W + size_t(k + band)];
                if (s > NEG) {
                    const int v = s + (q[size_t(i - 1)] == genome[size_t(from + j - 1)] ? 1 : -2);
                    // Later cases replace the best score only when strictly higher, so on a tie
                    // the diagonal wins over an insertion and an insertion over a deletion.
                    if (v > best) best = v, how = 1;
                }
            }
            if (k + 1 <= band) {  // read base against no genome base: from (i-1, j)
                const int s = score[size_t(i - 1) * W + size_t(k + 1 + band)];
                if (s > NEG && s - 3 > best) best = s - 3, how = 2;
            }
            if (j > 0 && k - 1 >= -band) {  // genome base against no read base: from (i, j-1)
                // This reads the neighbouring slot of the row being filled, which is why k has to
                // run upwards.
                const int s = score[size_t(i) * W + size_t(k - 1 + band)];
                if (s > NEG && s - 3 > best) best = s - 3, how = 3;
            }
            score[size_t(i) * W + size_t(k + band)] = best;
            tb[size_t(i) * W + size_t(k + band)] = how;
        }
    }
    int bestK = INT32_MIN, bestS = NEG;
    for (int k = -band; k <= band; k++) {
        const int j = n + k;
        if (j < 0 || j > m) continue;
        const int s = score[size_t(n) * W + size_t(k + band)];
        // Taking the best cell anywhere in the last row leaves the genome's end free; on a tie the
        // smallest diagonal, and so the leftmost end, is kept.
        if (s > bestS) bestS = s, bestK = k;
    }
    if (bestS == NEG) return false;
    std::string rr, gr;
    int i = n, j = n + bestK;
    // Stops when the read is used up. What is left in j is the number of genome bases skipped in
    // front: with from 100 and j 3 the alignment starts at 103.
    while (i > 0) {
        const unsigned char how = tb[size_t(i) * W + size_t(j - i + band)];
        if (how == 1) {
            rr.push_back(q[size_t(i - 1)]);
            gr.push_back(genome[size_t(from + j - 1)]);
            i--, j--;
        } else if (how == 2) {
            rr.push_back(q[size_t(i - 1)]);
            gr.push_back('-');
            i--;
        } else if (how == 3) {
            rr.push_back('-');
            gr.push_back(genome[size_t(from + j - 1)]);
            j--;
        } else {
            return false;
        }
    }
    std::reverse(rr.begin(), rr.end());
    std::reverse(gr.begin(), gr.end());
    // Gaps to the right end of their runs, where the chords keep them.
    stringbuffer ra(rr.c_str()), ga(gr.c_str());
    SeqUtil::shiftGaps(ra, ga);
    rr = ra.c_str();
    gr = ga.c_str();
    // Leading read insertions before the first genome base cannot be placed: refuse.
    if (!gr.empty() && gr.front() == '-') return false;
    out.readLength = n;
    out.reverse = reverse;
    out.genomeStart = from + j;
    out.readRow = rr;
    out.genomeRow = gr;
    return true;
}

// Collects the insertion runs first and records them in a second loop, so a refusal leaves the
// layout unchanged. While scanning, p is the position of the last genome base passed.
bool ChordLayout::addInsertions(const GenomeAlignment& a) {
    int p = a.genomeStart - 1;
    std::vector<std::pair<int, int>> runs;  // (genome position, alignment index of the run's start)
    int run = 0;
    // Goes one step past the end to close a run that ends the row. With genomeStart 10 and the row
    // AC--G, the run is stored as position 11, index 2.
    for (size_t k = 0; k <= a.genomeRow.size(); k++) {
        if (k < a.genomeRow.size() && a.genomeRow[k] == '-') {
            run++;
            continue;
        }
        if (run > 0) {
            if (p < 0 || run > maxIns_) return false;
            runs.emplace_back(p, int(k) - run);
        }
        run = 0;
        p++;
    }
    // Insertion columns carry the bases of the first read that needs them.
    for (const auto& r : runs) {
        int n = 0;
        while (size_t(r.second + n) < a.genomeRow.size() && a.genomeRow[size_t(r.second + n)] == '-') n++;
        // Starting at the columns already present keeps their characters: if a position has 1
        // column and this read needs 3, just slots 1 and 2 are written.
        for (int i = ins_[size_t(r.first)]; i < n; i++)
            insChar_[size_t(r.first) * size_t(maxIns_) + size_t(i)] = a.readRow[size_t(r.second + i)];
        ins_[size_t(r.first)] = std::max(ins_[size_t(r.first)], n);
    }
    return true;
}

// Each genome base becomes a column followed by its insertion columns. For bases A and C with one
// insertion after A, the columns are A, the inserted base and C; colOf_ gets 0 and 2, and spaces
// gets 1.
void ChordLayout::buildChords(ChordMatrix& matrix) {
    const bool assembly = !matrix.isMapping();
    const int g = int(genome_.size());
    chordIds.clear();
    for (int start = 0; start < g; start += width_) {
        const int end = std::min(g, start + width_);
        stringbuffer cols;
        std::vector<int> spaces;
        for (int p = start; p < end; p++) {
            colOf_[size_t(p)] = cols.getLen();
            cols.append(genome_[size_t(p)]);
            for (int k = 0; k < ins_[size_t(p)]; k++) {
                spaces.push_back(cols.getLen());
                cols.append(insChar_[size_t(p) * size_t(maxIns_) + size_t(k)]);
            }
        }
        if (cols.getLen() >= MAX_CHORD_LEN - 10) abort();
        Chord* chord = new Chord(INTNULL, cols.getLen(), cols, spaces, assembly);
        matrix.getChordCache()->addChord(chord);
        if (chord->hasColArrays()) chord->recomputeColDepthDiff();
        // The chord is constructed with INTNULL as its id, so the id is read after the cache has
        // taken it in. The order of chordIds matters: its index is the genome position divided by
        // width_.
        chordIds.push_back(chord->getId());
    }
}

// Gathers the alignment's cells until the chord changes, then flush turns them into one piece.
void ChordLayout::pieces(const GenomeAlignment& a, std::vector<LayoutPiece>& out) const {
    out.clear();
    // Chord index and column of every alignment position.
    int p = a.genomeStart - 1, insIdx = 0;
    int curChord = -1;
    std::vector<std::pair<int, char>> cells;  // (column, read char) of the current chord
    int qpos = 0;                             // read bases (genome orientation) before the piece
    auto flush = [&]() {
        if (cells.empty()) return;
        int lo = cells.front().first, hi = cells.back().first;
        // Starting from all gaps fills the columns this read skips: a read without the insertion,
        // laid over A, space, C, becomes A-C.
        std::string gapped(size_t(hi - lo + 1), '-');
        int bases = 0;
        for (const auto& c : cells) {
            gapped[size_t(c.first - lo)] = c.second;
            if (c.second != '-') bases++;
        }
        // Gaps at both ends are cut off and the offset moves along, so a piece starts and ends
        // with a base. A stretch made up of deletions yields no piece.
        size_t f = gapped.find_first_not_of('-');
        if (f != std::string::npos) {
            size_t l = gapped.find_last_not_of('-');
            LayoutPiece piece;
            piece.chordId = chordIds[size_t(curChord)];
            piece.offset = lo + int(f);
            piece.gapped = gapped.substr(f, l - f + 1);
            piece.length = int(piece.gapped.size());
            // Positions are 1-based with an exclusive end, counting down for a reverse read. For a
            // read of 100 with 40 bases before the piece and 10 in it, that gives 41 to 51 forward
            // and 60 to 50 reverse.
            if (!a.reverse) {
                piece.startPos = qpos + 1;
                piece.endPos = qpos + 1 + bases;
            } else {
                piece.startPos = a.readLength - qpos;
                piece.endPos = a.readLength - qpos - bases;
            }
            out.push_back(piece);
        }
        qpos += bases;
        cells.clear();
    };
    for (size_t k = 0; k < a.genomeRow.size(); k++) {
        int chord, col;
        if (a.genomeRow[k] != '-') {
            p++;
            insIdx = 0;
            chord = p / width_;
            col = colOf_[size_t(p)];
        } else {
            chord = p / width_;
            // An insertion belongs to the chord of the genome base before it, even when that base
            // is the chord's last.
            col = colOf_[size_t(p)] + 1 + insIdx++;
        }
        if (chord != curChord) {
            // Must come before curChord changes, as flush takes the piece's chord from it.
            flush();
            curChord = chord;
        }
        cells.emplace_back(col, a.readRow[k]);
    }
    flush();
}

// Stops at the first refused piece; pieces laid before it stay in the matrix.
bool ChordLayout::layRead(ChordMatrix& matrix, const GenomeAlignment& a) const {
    std::vector<LayoutPiece> ps;
    pieces(a, ps);
    stringbuffer text;
    for (const LayoutPiece& piece : ps) {
        text.clear();
        text.append(piece.gapped.c_str());
        if (!matrix.addSeqToChord(matrix.getChord(piece.chordId), piece.offset, piece.length, a.seqId, piece.startPos,
                                  piece.endPos, text))
            return false;
    }
    return true;
}
