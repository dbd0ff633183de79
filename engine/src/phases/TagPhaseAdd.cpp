/*
 * Turns the chains found by the search into alignments in the chords. addTagsToChords first hangs
 * the chains on the chords' tag lists, then takes the tags one by one: a single node is added as
 * it stands, a chain of two is cut in two pieces, and other lengths are passed over. For the cut,
 * the tag is extended from both its ends along the two consensi, and junctionSplit chooses the
 * neighbouring positions where the pieces meet.
 */
#include "phases/TagPhase.h"

#include <set>
#include <utility>
#include <vector>

#include "align/DiffAlign.h"
#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "chords/TagChordNode.h"
#include "phases/AlignUpdate.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/Logger.h"

namespace {

/// Appends the non-gap characters of columns [from, to) of cons, or, reversed, their
/// complements from column to - 1 down to from.
void appendStretch(const stringbuffer& cons, int from, int to, bool reversed, stringbuffer& out) {
    if (!reversed) {
        for (int c = from; c < to; c++)
            if (cons[c] != '-') out.append(cons[c]);
    } else {
        for (int c = to - 1; c >= from; c--)
            if (cons[c] != '-') out.append(SeqUtil::revcomp[(unsigned char)cons[c]]);
    }
}

}  // namespace

// b is the last tag position of the first piece and c the first of the second; the result always
// has c = b + 1. With b = 20, c = 18 and differences 1 and 2, the first side wins and c becomes
// 21; with equal differences b becomes 17.
std::pair<int, int> TagPhase::junctionSplit(int b, int c, int diff1, int diff2, int l, int m) {
    if (b + 1 != c) {
        // Contested or uncovered positions go to the side with fewer differences, ties to the
        // second (the tag's end side).
        const bool firstWins = diff1 < diff2;
        if (c <= b) {
            if (firstWins) c = b + 1;
            else b = c - 1;
        } else {
            if (firstWins) b = c - 1;
            else c = b + 1;
        }
    }
    // A cut outside the tag's range is moved to its border, giving b = l or c = m, which the
    // caller reads as "no piece on this side".
    if (b < l) {
        b = l;
        c = l + 1;
    } else if (c > m) {
        c = m;
        b = m - 1;
    }
    return {b, c};
}

void TagPhase::addTagsToChords(Logger* log) {
    ChordCache* cache = matrix->getChordCache();
    // This pass ends before any read is added, so the tag lists are complete by then. From here on
    // the nodes are freed by removeTags, not by freeChain.
    for (const SeqInfo& info : tagInfos)
        for (TagChordNode* n = info.mn; n != nullptr; n = n->seqNext) {
            Chord* chord = cache->getChord(n->chordId);
            SAFE_ASSERT(chord != nullptr);
            chord->addToTagList(n);
        }

    // Reused for every tag.
    stringbuffer cons(128), stretch1(128), stretch2(128), tagCopy(128);
    DiffAlign ext1, ext2;
    std::vector<std::pair<int, int>> added;
    static const std::set<int> noChords;

    const int tagCount = int(tagInfos.size());
    for (int j = 0; j < tagCount; j++) {
        if (j > 0 && j % 10000 == 0 && log != nullptr) log->print("\r  -> %d of %d", j, tagCount);
        SeqInfo& info = tagInfos[size_t(j)];
        const int r = info.seqId;
        const char* text = tagSeqs.get(j);
        const int nodes = chainLength(info.mn);
        // A record marked as a repeat by the search has no chain, so it arrives here with length 0
        // and its read gets the flag now. Zeroed values go on to the statistics.
        if (nodes == 0 || nodes >= 3) {
            if (nodes >= 3 || info.repeatFlag) seqCache->scmList[size_t(r)].setFlags(SeqCacheMetadata::REPEAT);
            info.score = info.numident = 0;
            continue;
        }
        if (nodes == 1) {
            const TagChordNode* n = info.mn;
            added.clear();
            alignUpdate->simpleUpdateChords(r, n->strand ? n->seqEnd : n->seqStart, n->strand ? n->seqStart : n->seqEnd,
                                            n->strand, n->chordId, n->start, n->end, added, text, false);
            continue;
        }

        // Junction tag: split between the two chords' consensi, then add both pieces.
        const TagChordNode* a = info.mn;
        const TagChordNode* b = a->seqNext;
        // The first node is enough, because makeNodes gives each node of a chain the span of the
        // whole tag.
        const int l = a->seqStart, m = a->seqEnd;
        Chord* chordA = cache->getChord(a->chordId);
        Chord* chordB = cache->getChord(b->chordId);
        SAFE_ASSERT(chordA != nullptr && chordB != nullptr);
        stretch1.clear();
        stretch2.clear();
        _chordConsensus(a->chordId, cons);
        // Both stretches read in the tag's direction. The first starts at the tag's first column
        // and runs on to the chord's end, past the node's own border, so the extension can move
        // the cut; with strand 1 and end 30 it takes columns 29 down to 0, complemented.
        if (a->strand == 0)
            appendStretch(cons, a->start, chordA->getLength(), false, stretch1);
        else
            appendStretch(cons, 0, a->end, true, stretch1);
        _chordConsensus(b->chordId, cons);
        if (b->strand == 0)
            appendStretch(cons, 0, b->end, false, stretch2);
        else
            appendStretch(cons, b->start, chordB->getLength(), true, stretch2);
        tagCopy.clear();
        tagCopy.append(text);
        ext1.clear();
        ext2.clear();
        // The first extension starts at l and the first base of stretch1, the second at m and the
        // last base of stretch2, so they approach the junction from opposite sides.
        if (DiffUtil::diff(tagCopy, l, 0, stretch1, 1, 0, 10, true, true, ext1, false) <= 0 ||
            DiffUtil::diff(tagCopy, m, 1, stretch2, stretch2.getLen(), 1, 10, true, true, ext2, false) <= 0) {
            info.score = info.numident = 0;
            continue;
        }
        const std::pair<int, int> cut = junctionSplit(ext1.queryEnd, ext2.queryEnd, ext1.diff, ext2.diff, l, m);
        const int pb = cut.first, pc = cut.second;
        if (pb != l) {
            added.clear();
            const bool ok = alignUpdate->simpleUpdateChords(
                r, a->strand ? pb : l, a->strand ? l : pb, a->strand, a->chordId, a->strand ? 0 : a->start,
                a->strand ? a->end : chordA->getLength(), added, text, true);
            // The second piece is not tried once the first was refused.
            if (!ok) continue;
        }
        if (pc != m) {
            // Fetched again, as the chord was looked up before the first piece was added.
            chordB = cache->getChord(b->chordId);
            added.clear();
            const bool ok = alignUpdate->simpleUpdateChords(
                r, b->strand ? m : pc, b->strand ? pc : m, b->strand, b->chordId, b->strand ? b->start : 0,
                b->strand ? chordB->getLength() : b->end, added, text, true);
            // Takes out the first piece as well, so that no half of a tag stays behind.
            if (!ok) matrix->removeSeqFromChords(r, noChords, true);
        }
    }
    if (log != nullptr) log->print("\r  -> %d of %d\n", tagCount, tagCount);
}
