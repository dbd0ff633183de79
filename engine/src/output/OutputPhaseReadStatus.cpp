/*
 * Writes a table with one row per read, giving its status and, where wanted, its location, and
 * counts statuses along the way. Assembly and mapping share the loop over the read store but have
 * separate headers, columns and status rules. The rows combine read store flags, aligned base
 * counts from the chord matrix and the records in asmReadInfo and mappedReadInfo, so those have to
 * be complete before the call. Contig lengths recorded during sequence output limit the printed
 * positions.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <cstdio>

#include "annotation/SequenceAnnotator.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"

namespace {

/// The read store's duplicate flag bit.
const int DUPLICATE_FLAG = 0x80;

// A missing annotator or a null entry counts as having no targets.
bool hasTargetedRegions(const SequenceAnnotator* annotator) {
    if (annotator == nullptr) return false;
    for (const SequenceAnnotator::AnnotatedSeq* s : annotator->seqList)
        if (s != nullptr && !s->targetedList.empty()) return true;
    return false;
}

}  // namespace

bool OutputPhase::projectHasTargetedRegions() const { return hasTargetedRegions(context->annotator); }

void OutputPhase::writeReadStatus() {
    // Reset ahead of the flag test, so the counters read zero, not old totals, when no report is
    // wanted.
    numAssembled = numPartial = numOutlier = numRepeat = 0;
    numSingleton = numDuplicate = numTooShort = 0;
    if (!context->readStatusReportFlag) return;

    const bool mapping = context->isMapping();
    const bool phaseb = context->phasebFlag;
    const bool regionColumn = !phaseb && projectHasTargetedRegions();
    const bool locations = !context->contigMetricsOnly && !phaseb;
    const bool accnoNames = context->npoFlag;
    const int tooShortBelow = seqCache->useShortReads ? seqCache->minReadLength : 50;

    FILE* out = results.open(context->readStatusPath);
    if (!mapping) {
        if (!locations)
            fputs(accnoNames ? "Accno\tRead Status\n" : "SeqId\tAccno\tRead Status\n", out);
        else
            fputs("Accno\tRead Status\t5' Contig\t5' Position\t5' Strand\t3' Contig \t3' Position\t3' Strand\n", out);
    } else {
        // The mapping header spans two lines, and the optional columns must be added to both under
        // the same conditions to stay lined up.
        fputs("Read           \tMapping\tMapped\t% of Read", out);
        if (!phaseb) fputs("\tRef\tRef\tRef\t     ", out);
        if (regionColumn) fputs("\tRegion", out);
        fputs("\nAccno          \tStatus\tAccuracy(%)\tMapped", out);
        if (!phaseb) fputs("\tAccno\tStart\tStop\tStrand", out);
        if (regionColumn) fputs("\tStatus", out);
        fputs("\n", out);
    }

    // A position beyond its contig's end is written as the contig's length.
    auto clampToContig = [this](int contig, int pos) {
        // A contig with no recorded length leaves the position as it is. With length 500, position
        // 503 prints as 500.
        auto it = contigLengths.find(contig);
        return it != contigLengths.end() && pos > it->second ? it->second : pos;
    };

    const int numSeqs = seqCache->getNumSequences();
    for (int id = 0; id < numSeqs; id++) {
        const SeqCacheMetadata& e = seqCache->scmList[size_t(id)];
        if (e.hasFlag(SeqCacheMetadata::REF_SEQ)) continue;  // references and vector entries
        const int len = e.length;
        // Not const, because the mapping branch may raise it to the full length.
        int aligned = chordMatrix->getSeqNumAligned(id);
        const bool tooShort = len < tooShortBelow;
        const char* accno = seqCache->getAccno(id);
        if (accno == nullptr) accno = "";

        if (!mapping) {
            if (accnoNames)
                fputs(accno, out);
            else
                fprintf(out, "%d\t%s", id, accno);
            // The first match decides, so a read flagged both repeat and outlier is reported and
            // counted as Repeat.
            if (tooShort) {
                fputs("\tTooShort", out);
                numTooShort++;
            } else if (e.hasFlag(SeqCacheMetadata::REPEAT)) {
                fputs("\tRepeat", out);
                numRepeat++;
            } else if (e.hasFlag(DUPLICATE_FLAG)) {
                fputs("\tDuplicate", out);
                numDuplicate++;
            } else if (e.hasFlag(SeqCacheMetadata::OUTLIER)) {
                fputs("\tOutlier", out);
                numOutlier++;
            } else if (aligned < 1) {
                fputs("\tSingleton", out);
                numSingleton++;
            } else if (aligned + 5 < len) {
                // More than five unaligned bases make a read partial: at length 100, 94 aligned
                // bases land here and 95 count as assembled.
                fputs("\tPartiallyAssembled", out);
                numPartial++;
            } else {
                fputs("\tAssembled", out);
                numAssembled++;
            }
            const AsmReadInfo& a = asmReadInfo[size_t(id)];
            // -2 means no 5' end was recorded for the read; its row then stops after the status.
            if (locations && a.readPos5 != -2)
                fprintf(out, "\tcontig%05d\t%d\t%c\tcontig%05d\t%d\t%c", a.contig5, clampToContig(a.contig5, a.contigPos5),
                        a.dir5 == 1 ? '+' : '-', a.contig3, clampToContig(a.contig3, a.contigPos3),
                        a.dir3 == 1 ? '+' : '-');
            fputs("\n", out);
            continue;
        }

        if (accnoNames)
            fprintf(out, "%s\t", accno);
        else
            fprintf(out, "%d\t%d\t%s\t", id, len, accno);
        // In contrast to the assembly branch, the outlier test precedes the repeat test, and
        // TooShort is the one status counted here.
        if (tooShort) {
            fputs("TooShort", out);
            numTooShort++;
        } else if (e.hasFlag(SeqCacheMetadata::OUTLIER)) {
            fputs("Chimeric\n", out);  // nothing else on a chimeric read's row
            continue;
        } else if (e.hasFlag(SeqCacheMetadata::REPEAT)) {
            fputs("Repeat", out);
        } else if (aligned == 0) {
            fputs("Unmapped", out);
        } else {
            int diffs = seqCache->errorCounts[size_t(id)];
            // With length 100, 98 aligned bases and 1 error, diffs becomes 3 and the read is
            // reported as Full with accuracy 97. The max guards against an aligned count above the
            // length.
            if (len - aligned <= 3) {  // a few unaligned bases count as differences
                diffs += std::max(0, len - aligned);
                aligned = len;
            }
            // Rounds to the nearest percent, so 100 does not prove a perfect match: 1 difference
            // in 400 bases gives 99.75, which prints as 100.
            const int accuracy = diffs == 0 ? 100 : int(double(len - diffs) * 100.0 / len + 0.5);
            if (aligned < len)
                fprintf(out, "Partial\t%d\t%d", accuracy, int(double(aligned) * 100.0 / len + 0.5));
            else
                fprintf(out, "Full\t%d\t100", accuracy);
            const UniquelyMappedReadInfo& m = mappedReadInfo[size_t(id)];
            // A refId of -2 means no location was recorded. The printed stop is refStart + span,
            // the last covered position.
            if (locations && m.refId != -2) {
                const char* ref = seqCache->getAccno(m.refId);
                fprintf(out, "\t%s\t%d\t%d\t%s", ref != nullptr ? ref : "", m.refStart, m.refStart + m.span,
                        m.forward ? "+" : "-");
                // inRegion takes precedence when both region flags are set.
                if (regionColumn)
                    fprintf(out, "\t%s", m.inRegion ? Context::IN_REGION
                                         : m.inExtRegion ? Context::IN_EXT_REGION : Context::OUT_OF_REGION);
            }
        }
        fputs("\n", out);
    }
    fflush(out);
}
