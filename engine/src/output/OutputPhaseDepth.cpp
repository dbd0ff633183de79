/*
 * Writes the per-column depth table and gathers depth, GC and miscall statistics from the same
 * pass over the columns. openDepthFile writes the header and, for mapping, resets the counters;
 * outputDepthSection then handles one stretch of an alignment at a time, and closeDepthFile
 * completes the statistics. Statistics are gathered even when no table is wanted. prevDepthZero
 * lives across sections and decides when a new '>' line is due.
 */
#include "output/OutputPhase.h"

#include <cmath>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/AtomicFile.h"
#include "util/NumberFormat.h"

namespace {

/// One depth table row's leading fields, tab-separated, formatted by hand: the table has a row
/// per column, and printf's format parsing was most of its cost.
struct DepthRow {
    // A mapping row has the most fields: five ints of up to 11 characters, two single characters
    // and eight tabs make 65 of the 96 bytes, and the two fixed2 values have their own share. More
    // fields need a larger buffer.
    char buf[96 + 2 * kFixed2Max];
    // Points into this object's own buffer, so a row must not be copied; the methods return
    // references for chaining.
    char* p = buf;
    bool first = true;
    void sep() {
        if (!first) *p++ = '\t';
        first = false;
    }
    DepthRow& num(long long v) {
        sep();
        p = formatInt(p, v);
        return *this;
    }
    DepthRow& chr(char c) {
        sep();
        *p++ = c;
        return *this;
    }
    DepthRow& fixed2(double v) {
        sep();
        p = formatFixed2(p, v);
        return *this;
    }
    size_t size() const { return size_t(p - buf); }
};

}  // namespace


// Counts the targeted bases, writes the table header and sets up the mapping statistics. The
// header columns have to keep the order in which outputDepthSection writes its fields.
void OutputPhase::openDepthFile() {
    const bool table = context->alignInfoMode != 0;
    const bool columnIds = !context->npoFlag;
    hasTargetRegions = false;
    std::vector<AnnotatedRegion*> regions;
    uint64_t targetBases = 0;
    if (context->isMapping() && context->annotator != nullptr) {
        for (int id = 0; id < seqCache->getNumRefSeq(); id++) {
            regions.clear();
            context->annotator->getTargetedRegions(id, regions);
            // Region ends are inclusive, so a region from 10 to 19 adds 10 bases.
            for (const AnnotatedRegion* r : regions) targetBases += uint64_t(r->end) - r->start + 1;
            if (!regions.empty()) hasTargetRegions = true;
        }
    }
    if (table) {
        depthResult = results.add(context->alignmentInfoPath);
        depthFile.open(depthResult->tempPath().c_str(), OutputFile::WRITE_MODE, 1);
        if (!context->isMapping()) {
            depthFile.write("Position\tConsensus\tQuality Score\tUnique Depth\tAlign Depth\tSignal\tStdDeviation");
        } else {
            depthFile.write("Position\tReference\tConsensus\tQuality Score\tUnique Depth\tAlign Depth\tTotal Depth"
                            "\tSignal\tStdDeviation");
            if (hasTargetRegions) depthFile.write("\tRegion Status");
        }
        if (columnIds) depthFile.write("\tColumnID");
        depthFile.write("\n");
    }
    if (!context->isMapping()) return;
    numUndercalls = numOvercalls = numHCUndercalls = numHCOvercalls = 0;
    // The base total is that of the targeted regions if there are any, otherwise that of all
    // references, matching the columns that outputDepthSection counts.
    if (pairwiseStats != nullptr)
        pairwiseStats->initDepthStats(hasTargetRegions ? targetBases : seqCache->getNumRefSeqBases());
}

void OutputPhase::closeDepthFile() {
    if (context->alignInfoMode != 0) depthFile.close();
    if (context->isMapping() && pairwiseStats != nullptr) pairwiseStats->finishDepthStats();
}

// Handles columns firstCol up to but not including stopCol. Assembly columns are finished in the
// first half of the loop and leave it by continue, so the miscall counts below change only for
// mapping. The order in the mapping half matters: statistics come before the tests that suppress a
// row, so that uncovered columns count as well.
void OutputPhase::outputDepthSection(bool contigSection, bool endsContig, bool fastSection, OutputContig* contig,
                                     Alignment* a, int firstCol, int stopCol, int posOffset,
                                     const std::vector<int>& gcValues) {
    const bool table = context->alignInfoMode != 0 && depthFile.fp != nullptr;
    const bool columnIds = !context->npoFlag;
    const bool nft = context->nucleotideFreqTable;
    const bool mapping = context->isMapping();
    int under = 0, over = 0, hcUnder = 0, hcOver = 0;
    int n = 1, offset = posOffset;
    int refSeqId = INTNULL;
    int64_t g = 0;
    if (mapping && stopCol > firstCol) {
        refSeqId = a->getRefSeqId();
        const int first = a->getReferencePos(firstCol);
        // In a column without a reference base the position is that of the next base, so one is
        // taken off to get the last base covered.
        const int last = a->getReferencePos(stopCol - 1) - (a->getReference(stopCol - 1) == '-' ? 1 : 0);
        int s = a->getSeqStart(0), e = a->getSeqEnd(0);
        if (s < 0) s = -2;
        if (e < 0) e = -2;
        const int64_t i = int64_t(first) - s;
        // g is the index in gcValues for the first reference base, scaled by where the section
        // lies in the reference. For a reference from 1 to 1000 and a section from 101 to 200, i
        // is 100 and denom 900, giving 100/900*100, cut to 11.
        const int64_t denom = i + e - last;
        // Without a finite index every counted column takes the first GC value.
        g = denom == 0 ? -1 : int64_t(std::trunc((long double)i / (long double)denom * (long double)i));
        // In the nearer half, g moves down until the section's last base still has a value: with
        // 105 values and the section above, 11 drops to 5, and the last base uses index 104. If
        // the values are too few, g goes below 0 and the lookup uses the first.
        if (i < int64_t(e) - last)
            while (g + 1 + (last - first) > int64_t(gcValues.size())) g--;
    }
    // Transcriptome statistics of cDNA mapping: one of the two, or neither.
    const bool txCoverage = transcriptCoverageMode();
    const bool geneCounts = !txCoverage && geneCountMode();
    if (mapping) startTranscriptSection(refSeqId);
    for (int c = firstCol; c < stopCol; c++) {
        if (txCoverage) {
            if (a->getReference(c) == 'X') continue;  // no part of the walk counts it
            addTranscriptColumn(a, c, a->getReferencePos(c));
        } else if (geneCounts) {
            countGeneReads(a, c, refSeqId);
        }
        const int depth = a->getDepth(c);
        // Depths 0 to 1000 have a slot each and larger ones share slot 1001, so the histogram
        // needs 1002 entries.
        depthHistogram[size_t(depth < 1001 ? (depth < 0 ? 0 : depth) : 1001)] += 1;
        if (!mapping) {
            // An uncovered column ends the run: numbering restarts at 1, and the next covered
            // column writes a new '>' line.
            if (depth < 1) {
                prevDepthZero = true;
                n = 1;
                continue;
            }
            if (prevDepthZero) {
                prevDepthZero = false;
                offset = 0;
                if (table) {
                    if (isotigOutput) {
                        depthFile.print(">%s \t%d\n", curName.c_str(), n);
                        isotigDepthPos = 0;
                    } else {
                        depthFile.print(">contig%05d \t%d\n", contig != nullptr ? contig->number : 0, n);
                    }
                }
            }
            const char cons = a->getConsensus(c);
            // A gap in the consensus gets no row and does not advance the position.
            if (cons == '-') continue;
            if (table) {
                int pos;
                if (isotigOutput)
                    pos = ++isotigDepthPos;
                else
                    pos = offset + n;
                // n starts at 1 in every call, so posOffset carries the numbering over from
                // earlier sections until an uncovered column clears it.
                DepthRow row;
                row.num(pos).chr(cons).num(a->getScore(c)).num(a->getUniqueColDepth(c)).num(depth);
                row.fixed2(a->getSignal(c)).fixed2(a->getSignalStddev(c));
                depthFile.append(row.buf, row.size());
                if (columnIds) depthFile.print("\t%d", a->getUniqueColId(c));
                depthFile.write("\n");
            }
            n++;
            continue;
        }

        const char ref = a->getReference(c);
        const int refPos = a->getReferencePos(c);
        const int unique = a->getUniqueColDepth(c);
        // The reference itself is part of the column's depth and is taken off.
        const int align = depth - 1;
        const int repeat = pairwiseStats != nullptr ? pairwiseStats->getRepeatDepth(refSeqId, refPos, ref == '-') : 0;
        const int total = align + repeat;
        const bool inTarget = !hasTargetRegions || a->isColInTargetRegion(c);
        // Counts reference bases only, and only targeted ones when there are targets. g moves on
        // with those bases, before any row is skipped, to stay in step with gcValues.
        if (ref != '-' && inTarget) {
            int gc = -1;
            if (!gcValues.empty()) {
                const int64_t k = g < 0 ? 0 : g >= int64_t(gcValues.size()) ? int64_t(gcValues.size()) - 1 : g;
                gc = gcValues[size_t(k)];
            }
            if (pairwiseStats != nullptr) {
                pairwiseStats->addGCSeqStat(gc, align);
                pairwiseStats->addDepthStat(unique, align, repeat, double(gc), refSeqId, refPos);
            }
            g++;
        }
        // Leaving a column out also sets prevDepthZero, so that the next row is preceded by a '>'
        // line with its own position.
        if (total < 1 && context->alignInfoMode != Context::ALIGN_INFO_ALL) {
            prevDepthZero = true;
            continue;
        }
        if (hasTargetRegions && !a->isColInExtRegion(c) && !inTarget) {
            prevDepthZero = true;
            continue;
        }
        if (prevDepthZero || refPos == 1) {
            prevDepthZero = false;
            if (table) depthFile.print(">%-15s \t%d\n", seqCache->getAccno(refSeqId), refPos);
        }
        const char cons = a->getConsensus(c);
        // Columns empty in both reference and consensus come from insertions in reads; only the
        // nucleotide frequency table shows them.
        if (ref == '-' && cons == '-' && !(table && nft)) continue;
        int undercallScore = 0;
        int quality;
        // A missing base has no score of its own, so the quality is how well the signal supports
        // an undercall.
        if (cons == '-') {
            undercallScore = threshold->getUndercallScore(a->getSignal(c), a->getSignalStddev(c), a->getNumSignal(c),
                                                          a->getRefNmer(c));
            quality = undercallScore;
        } else {
            quality = a->getScore(c);
        }
        if (table) {
            DepthRow row;
            // An inserted column is listed under the reference base before it: between bases 100
            // and 101 refPos is 101 and the row says 100.
            row.num(ref == '-' ? refPos - 1 : refPos).chr(ref).chr(cons).num(quality).num(unique).num(align).num(total);
            row.fixed2(a->getSignal(c)).fixed2(a->getSignalStddev(c));
            depthFile.append(row.buf, row.size());
            if (hasTargetRegions) {
                depthFile.write("\t");
                // Columns in neither kind of region were skipped above, so what is not in the
                // target lies in the extended region.
                depthFile.write(inTarget ? Context::IN_REGION_ABBV : Context::IN_EXT_REGION_ABBV);
            }
            if (columnIds) depthFile.print("\t%d", a->getUniqueColId(c));
            if (nft) {
                // nucFreqs is reused between columns, so old counts are cleared first; the resize
                // guarantees the six pairs printed below.
                for (auto& f : nucFreqs) f = std::make_pair(0, 0);
                a->getNucFreqs(c, nucFreqs);
                nucFreqs.resize(6);
                depthFile.print("\t%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", nucFreqs[0].first, nucFreqs[0].second,
                                nucFreqs[1].first, nucFreqs[1].second, nucFreqs[2].first, nucFreqs[2].second,
                                nucFreqs[3].first, nucFreqs[3].second, nucFreqs[4].first, nucFreqs[4].second,
                                nucFreqs[5].first, nucFreqs[5].second);
            }
            depthFile.write("\n");
        }
        // A consensus gap against a reference base is an undercall, and a consensus base against a
        // reference gap an overcall. The condition keeps out columns with neither, which get this
        // far only for the frequency table. Scores of 40 and up also count as high confidence.
        if (contigSection && (!nft || ref != '-' || cons != '-')) {
            if (cons == '-') {
                under++;
                if (undercallScore > 39) hcUnder++;
            } else if (ref == '-') {
                over++;
                if (a->getScore(c) > 39) hcOver++;
            }
        }
    }
    // Makes the next contig begin with its own '>' line even if no uncovered column lies between.
    if (!mapping && endsContig) prevDepthZero = true;
    // Fast sections stay out of the aligned totals but do enter the counters below, which
    // outputContigSeq adds up for large contigs.
    if (!fastSection) {
        alignedUndercalls += under;
        alignedOvercalls += over;
        alignedHCUndercalls += hcUnder;
        alignedHCOvercalls += hcOver;
    }
    numUndercalls += under;
    numOvercalls += over;
    numHCUndercalls += hcUnder;
    numHCOvercalls += hcOver;
    updateCoverageTotals();
}
