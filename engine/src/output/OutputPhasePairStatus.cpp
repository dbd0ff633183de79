/*
 * Tracks where the two ends of each read pair land and reports, pair by pair, whether that
 * placement is consistent. openPairFiles seeds pairPlacements with the complete pairs,
 * outputPairSection fills in ends as alignment sections go by, and closePairFiles turns the result
 * into the status table, so they must run in that order. The map is keyed by the left read's id,
 * which lets both mates meet in one entry. An end's status is 0 for unplaced, 1 for placed and 2
 * for repeat. When mapping, matchId is a reference's sequence id; otherwise it is a contig number.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "output/BamProxy.h"
#include "project/Context.h"
#include "project/ProjectFiles.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "structvar/SVmgr.h"
#include "util/stringbuffer.h"

namespace {

/// The first read of the pair holding seqId, or -2 when seqId is in no complete pair.
int pairKey(const SeqCache* sc, int seqId) {
    // Both failures give a negative key, and callers skip the read on key < 0.
    if (!sc->isPairedRead(seqId)) return -2;
    const int other = sc->getPairOtherId(seqId);
    if (other < 0) return -2;
    return sc->isLeftPairedRead(seqId) ? seqId : other;
}

// The first non-empty name wins, so a later call for the mate costs one test. The caller lends buf
// so that one buffer serves a whole loop.
void setTemplateName(SeqCache* sc, OutputPhase::PairPlacement& p, int keyId, stringbuffer& buf) {
    if (!p.templateName.empty()) return;
    buf.clear();
    sc->getPairTemplate(keyId, buf);
    if (buf.getLen() > 0) p.templateName = buf.c_str();
}

// True when the forward end lies strictly before the reverse end. Forward at 100 with reverse at
// 400 faces; forward at 400 with reverse at 100 does not, and neither do two ends at the same
// position.
bool facing(const OutputPhase::PairPlacement& p) {
    return (p.leftReverse == 0 && p.rightReverse == 1 && p.leftPos < p.rightPos) ||
           (p.leftReverse == 1 && p.rightReverse == 0 && p.rightPos < p.leftPos);
}

}  // namespace

// Opens no file: it empties and seeds the map, and closePairFiles opens the output. Seeding
// matters because pairs that no section shows must still get a row.
void OutputPhase::openPairFiles() {
    if (!pairOutput || isotigOutput) return;
    pairPlacements.clear();
    stringbuffer buf;
    const int n = seqCache->getNumSequences();
    for (int i = 0; i < n; i++) {
        const int key = pairKey(seqCache, i);
        if (key < 0) continue;
        PairPlacement& p = pairPlacements[key];
        // Starting status, kept unless outputPairSection places the read. A repeat read that does
        // get placed ends up as 1, not 2.
        const uint8_t status = seqCache->isRepeatSeq(i) ? 2 : 0;
        if (key == i) {
            p.leftSeqId = i;
            p.leftStatus = status;
        } else {
            p.rightSeqId = i;
            p.rightStatus = status;
        }
        setTemplateName(seqCache, p, key, buf);
    }
}

// Called per alignment section with the half-open column range firstCol to stopCol. positions is
// indexed by alignment column and gives the coordinate to report.
void OutputPhase::outputPairSection(bool contigSection, int /*posOffset*/, int /*contigNumber*/,
                                    Alignment* alignment, int firstCol, int stopCol, int matchId,
                                    const std::vector<int>& positions) {
    if (!pairOutput || isotigOutput) return;
    // Without mapping, placements are taken from contig sections alone; with mapping, from either
    // kind.
    if (!context->isMapping() && !contigSection) return;
    stringbuffer buf;
    for (int row = 0; row < alignment->getNumRows(); row++) {
        const AlignRow& ar = alignment->rows[size_t(row)];
        if (ar.isRef) continue;
        const int seqId = alignment->getRowSeqId(row);
        if (seqId < 0) continue;
        const int key = pairKey(seqCache, seqId);
        if (key < 0) continue;
        // De novo BAM mates: the row's cells in the section widen the read's span in this contig.
        const int last = std::min(stopCol, int(positions.size())) - 1;
        // Clips the row to the section. The padded end is exclusive, so a row over 95 to 130 in
        // section 100 to 120 gives lo 100 and hi 119. A row wholly outside leaves lo > hi and is
        // skipped below.
        const int lo = std::max(alignment->getPaddedStartPos(row), firstCol);
        int hi = std::min(alignment->getPaddedEndPos(row) - 1, last);
        while (hi > lo && alignment->getConsensus(hi) == '-') hi--;  // the last base the record spans
        if (!context->isMapping() && bamOutput && lo >= 0 && lo <= hi) {
            PairPlacement& p = pairPlacements[key];
            PairPlacement::Span& s = key == seqId ? p.leftSpan : p.rightSpan;
            // A span belongs to one contig. The first section of another contig restarts it, while
            // further sections of the same contig widen it.
            if (s.matchId != matchId) {
                s.matchId = matchId;
                s.first = positions[size_t(lo)];
                s.last = positions[size_t(hi)];
            } else {
                s.first = std::min(s.first, positions[size_t(lo)]);
                s.last = std::max(s.last, positions[size_t(hi)]);
            }
        }
        const bool reverse = ar.isReverse != 0;
        int c, r;
        // The reported end is the last column for a reverse row and the first for a forward one; r
        // is the sequence position at that same end.
        if (reverse) {
            c = alignment->getPaddedEndPos(row) - 1;
            r = alignment->getSeqEnd(row);
        } else {
            c = alignment->getPaddedStartPos(row);
            r = alignment->getSeqStart(row);
        }
        if (c < 0) c = -2;
        if (r < 0) r = -2;
        // The placement is taken from the section that holds the end column, whereas the span
        // above grows in each section the row touches. Keep the span code ahead of this test.
        if (c < firstCol || c >= stopCol || size_t(c) >= positions.size()) continue;
        // Each read is recorded from the row that carries its first chord node.
        const ChordNodePtr first = chordMatrix->getSeqList(seqId);
        if (first.isNull() || r != first->getSeqAbsStart()) continue;

        // A later row that passes the same tests overwrites the earlier placement.
        PairPlacement& p = pairPlacements[key];
        if (key == seqId) {
            p.leftSeqId = seqId;
            p.leftMatchId = matchId;
            p.leftReverse = reverse;
            p.leftPos = positions[size_t(c)];
            p.leftStatus = 1;
        } else {
            p.rightSeqId = seqId;
            p.rightMatchId = matchId;
            p.rightReverse = reverse;
            p.rightPos = positions[size_t(c)];
            p.rightStatus = 1;
        }
        setTemplateName(seqCache, p, key, buf);
    }
}

void OutputPhase::closePairFiles() {
    if (!pairOutput || isotigOutput) return;
    const bool mapping = context->isMapping();

    // Distances of facing pairs are all handed over before the second loop asks for the true-pair
    // thresholds. Merging the loops would judge early pairs before later distances were added.
    if (mapping) {
        for (const auto& kv : pairPlacements) {
            const PairPlacement& p = kv.second;
            if (p.leftSeqId < 0 || p.rightSeqId < 0 || p.leftStatus != 1 || p.rightStatus != 1) continue;
            if (p.leftMatchId != p.rightMatchId || !facing(p)) continue;
            const int d = std::abs(p.leftPos - p.rightPos);
            seqCache->addPairDistance(p.leftSeqId, d);
            seqCache->addLogPairDistance(p.leftSeqId, d);
        }
    }

    FILE* out = results.open(context->typeDir + "/" + pairStatusBasename);
    if (mapping)
        fputs("Template\tStatus\tDistance\tLeft Accno\tLeft Pos\tLeft Dir\tRight Accno\tRight Pos\tRight Dir\t"
              "Left Distance\tRight Distance\n", out);
    else
        fputs("Template\tStatus\tDistance\tLeft Contig\tLeft Pos\tLeft Dir\tRight Contig\tRight Pos\tRight Dir\t"
              "Left Distance\tRightDistance\n", out);

    const bool sv = svEnabled && svMgr != nullptr;
    // The class is set in mapping mode alone, so the structural variation calls further down do
    // nothing for contigs.
    enum { OTHER, TRUE_PAIR, FALSE_PAIR };
    // Bases from a placed end to the sequence edge it points at. On a contig of length 1000, a
    // forward end at 900 gives 100 and a reverse end at 50 gives 50. An end that is not placed
    // gives 0.
    auto endDistance = [&](int status, int matchId, int pos, bool reverse) {
        if (status != 1) return 0;
        if (reverse) return pos;
        int length = 0;
        if (mapping) {
            length = seqCache->getSeqLength(matchId);
        } else {
            auto it = contigLengths.find(matchId);
            if (it != contigLengths.end()) length = it->second;
        }
        return length - pos;
    };
    // Each branch writes three columns, leaving position and direction blank for an unplaced end,
    // so the later columns stay aligned.
    auto writeEnd = [&](int status, int matchId, int pos, bool reverse) {
        if (status == 1) {
            if (mapping) {
                const char* accno = seqCache->getAccno(matchId);
                fprintf(out, "\t%s", accno != nullptr ? accno : "");
            } else {
                fprintf(out, "\tcontig%05d", matchId);
            }
            fprintf(out, "\t%d\t%c", pos, reverse ? '-' : '+');
        } else if (status == 0) {
            fputs("\tUnmapped\t\t", out);
        } else {
            fputs("\tRepeat\t\t", out);
        }
    };

    for (const auto& kv : pairPlacements) {
        const PairPlacement& p = kv.second;
        if (p.leftSeqId < 0 || p.rightSeqId < 0) continue;
        // Must come before the first write, or a dropped pair would leave part of a row.
        if (context->dipFlag && p.leftStatus == 0 && p.rightStatus == 0) continue;
        const int leftDist = endDistance(p.leftStatus, p.leftMatchId, p.leftPos, p.leftReverse);
        const int rightDist = endDistance(p.rightStatus, p.rightMatchId, p.rightPos, p.rightReverse);
        bool printDists = false;
        int cls = OTHER;

        fputs(p.templateName.c_str(), out);
        // The order of tests decides mixed cases: an unplaced end beats a repeat, so statuses 0
        // and 2 give OneUnmapped. Past the MultiplyMapped test both ends are known to be placed.
        if (p.leftStatus == 0 && p.rightStatus == 0) {
            fputs("\tBothUnmapped\t-", out);
        } else if (p.leftStatus == 0 || p.rightStatus == 0) {
            fputs("\tOneUnmapped\t-", out);
        } else if (p.leftStatus == 2 || p.rightStatus == 2) {
            fputs("\tMultiplyMapped\t-", out);
        } else if (p.leftMatchId == p.rightMatchId && facing(p)) {
            const int d = std::abs(p.leftPos - p.rightPos);
            if (mapping) {
                const int lo = seqCache->getMinTruePairLogThresh(p.leftSeqId);
                const int hi = seqCache->getMaxTruePairLogThresh(p.leftSeqId);
                // Both thresholds are inclusive: with limits 200 and 400, distances 200 and 400
                // are true pairs and 401 is false.
                cls = d < lo || d > hi ? FALSE_PAIR : TRUE_PAIR;
                fprintf(out, "\t%s\t%d", cls == FALSE_PAIR ? "FalsePair" : "TruePair", d);
            } else {
                const PairedEndInfo::PairedEndLibrary* lib = pairLibrary(p.leftSeqId);
                // Contigs have an upper limit only, and a user-set maximum replaces the library's
                // own. Without a reliable library a facing pair is a FalsePair here, not
                // NoThreshold.
                if (lib != nullptr && lib->isReliable() && d <= (lib->userSet ? lib->userMaxDist : lib->maxDist))
                    fprintf(out, "\t%s\t%d", "SameContig", d);
                else
                    fprintf(out, "\tFalsePair\t%d", d);
            }
        } else if (mapping) {
            fputs("\tFalsePair\t-", out);
            cls = FALSE_PAIR;
            printDists = p.leftMatchId != p.rightMatchId;
        } else {
            // Reached by ends on different contigs and also by ends on one contig that do not
            // face. The sum is the least separation if the two contigs abut: 100 + 50 = 150 is a
            // Link when the maximum is 150 or more.
            const PairedEndInfo::PairedEndLibrary* lib = pairLibrary(p.leftSeqId);
            const int sum = leftDist + rightDist;
            if (lib == nullptr || !lib->isReliable())
                fprintf(out, "\tNoThreshold\t%d", sum);
            else if (sum > (lib->userSet ? lib->userMaxDist : lib->maxDist))
                fputs("\tFalsePair\t-", out);
            else
                fprintf(out, "\tLink\t%d", sum);
            printDists = true;
        }
        writeEnd(p.leftStatus, p.leftMatchId, p.leftPos, p.leftReverse);
        writeEnd(p.rightStatus, p.rightMatchId, p.rightPos, p.rightReverse);
        if (printDists)
            fprintf(out, "\t%d\t%d\n", leftDist, rightDist);
        else
            fputs("\t\t\n", out);

        if (sv && cls == TRUE_PAIR) {
            // A true pair has both ends on one reference, so either match id would serve.
            svMgr->depthMap.addDepthEntry(p.rightMatchId, p.leftPos, p.rightPos, p.leftSeqId);
        } else if (sv && cls == FALSE_PAIR) {
            svMgr->pairMgr.addFP(p.leftMatchId, p.leftPos, !p.leftReverse, p.rightMatchId, p.rightPos,
                                 !p.rightReverse, p.leftSeqId, stringbuffer(p.templateName.c_str()), false, 0);
        }
        // No status is tested here, so pairs with an unplaced end are passed on as well.
        if (!mapping && bamOutput && bamProxy != nullptr) {
            // The mate fields name the record's own span, whatever the read's direction.
            auto addMate = [&](int seqId, bool isLeft, int matchId, int pos, bool reverse,
                               const PairPlacement::Span& s) {
                // A span gathered for another contig is not used; the record then shrinks to the
                // single position pos.
                const bool spanned = s.matchId == matchId;
                bamProxy->addPairInfo(seqId, isLeft, matchId, spanned ? s.first : pos, spanned ? s.last : pos,
                                      !reverse);
            };
            addMate(p.leftSeqId, true, p.leftMatchId, p.leftPos, p.leftReverse, p.leftSpan);
            addMate(p.rightSeqId, false, p.rightMatchId, p.rightPos, p.rightReverse, p.rightSpan);
        }
    }
    fflush(out);  // closed when the phase's result files are committed
}

// Returns null when the read has no library or an id outside the table. The pointer refers into
// the libraries vector, so it must not be kept across a change to that vector.
const PairedEndInfo::PairedEndLibrary* OutputPhase::pairLibrary(int seqId) const {
    const int libId = seqCache->getLibraryId(seqId);
    const PairedEndInfo* pi = seqCache->pairInfo;
    if (libId < 0 || size_t(libId) >= pi->libraries.size()) return nullptr;
    return &pi->libraries[size_t(libId)];
}
