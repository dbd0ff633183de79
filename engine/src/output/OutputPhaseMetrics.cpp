/*
 * Writes the metrics text, named blocks in nested braces, to a file that the context already
 * holds. writeMetrics sums the read files once into a ReadFileTotals and then goes from read
 * status through pairs, scaffolds, isotigs and contigs, with the mapping, large genome and isotig
 * switches deciding which blocks appear. Many figures are counters and LengthStats filled
 * beforehand, the isogroup counts among them by writeIsotigsLayout, so it has to run after those
 * steps. For assemblies outside cDNA and phaseb mode, writeAlignmentDepths puts a depth histogram
 * and a genome size estimate in front.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/PairedEndLogLibrary.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Util.h"

namespace {

/// v as a percentage of total; 0 when total is 0.
double pct(double v, double total) { return total == 0 ? 0.0 : v * 100.0 / total; }

/// Sums over the read files (reference files left out).
struct ReadFileTotals {
    int rawReads = 0, usedReads = 0;
    // Bases are summed in 64 bits because a few billion of them would overflow an int; the read
    // counts stay int.
    uint64_t rawBases = 0, usedBases = 0;
    int alignedReads = 0, repeatReads = 0;
    uint64_t alignedBases = 0, repeatBases = 0;
    int errors = 0;
    int onTarget = 0, offTarget = 0;
    int bothMapped = 0, oneUnmapped = 0, multiplyMapped = 0, bothUnmapped = 0;

    // All the summing happens here, so the object is complete once built. The store must not be
    // null, but null entries in its file list are skipped.
    explicit ReadFileTotals(const SeqCache* store) {
        for (const SeqFile* f : store->sfmList) {
            if (f == nullptr || f->isRefSeqFile()) continue;
            // Raw reads include the paired ones, the same total that the mapping report uses as
            // its denominator R.
            rawReads += f->numReads + f->numPairedReads;
            usedReads += f->numLongReads + f->numShortReads;
            rawBases += f->numBases;
            usedBases += f->numLongBases + f->numShortBases;
            alignedReads += f->numMappedReads;
            repeatReads += f->numRepeatReads;
            alignedBases += f->numMappedBases;
            repeatBases += f->numRepeatBases;
            errors += f->numMappingErrors;
            onTarget += f->numOnTargetReads;
            offTarget += f->numOffTargetReads;
            bothMapped += f->numberWithBothMapped;
            oneUnmapped += f->numWithOneUnmapped;
            multiplyMapped += f->numWithMultiplyMapped;
            bothUnmapped += f->numWithBothUnmapped;
        }
    }
};

void writeEndClasses(FILE* out, const std::vector<int>& counts, bool large) {
    static const char* const names[5] = {"NoEdges  ", "OneEdge  ", "TwoEdges ", "ManyEdges", "LargeRep "};
    long sum = 0;
    // The sum takes in the fifth class even when its row is not printed, so the visible
    // percentages may add up to less than 100. Counts of 40, 30, 20, 5 and 5 print 40.0, 30.0,
    // 20.0 and 5.0 when large is false.
    for (size_t i = 0; i < 5 && i < counts.size(); i++) sum += counts[i];
    for (size_t i = 0; i < 5; i++) {
        if (i == 4 && !large) break;
        // A vector shorter than the table, or an empty one, gives rows of 0 instead of a read past
        // its end.
        const int n = i < counts.size() ? counts[i] : 0;
        fprintf(out, "\t\t\t%s = %d, %.1f%%;\n", names[i], n, pct(n, double(sum)));
    }
}

void writeGapClasses(FILE* out, const std::vector<int>& counts, bool large) {
    // Rows pick their class by index, so the order of rows is independent of the numbering in
    // counts. LargeRep has to stay last, because the loop ends at that row when large is false.
    static const struct {
        size_t cls;
        const char* name;
    } rows[] = {{0, "BothNoEdges  "}, {1, "OneNoEdges   "}, {2, "BothOneEdge  "}, {4, "MultiEdges   "}, {5, "LargeRep     "}};
    // The sum runs over classes 0 to 6 while rows exist for 0, 1, 2, 4 and 5. Classes 3 and 6
    // therefore count in the denominator without being shown.
    long sum = 0;
    for (size_t i = 0; i < 7 && i < counts.size(); i++) sum += counts[i];
    for (const auto& r : rows) {
        if (r.cls == 5 && !large) break;
        const int n = r.cls < counts.size() ? counts[r.cls] : 0;
        fprintf(out, "\t\t\t%s = %d, %.1f%%;\n", r.name, n, pct(n, double(sum)));
    }
}

}  // namespace

// Prints the histogram in ranges, then finds its peak and divides the used bases by the peak depth
// to estimate the genome size.
void OutputPhase::writeAlignmentDepths(FILE* out, uint64_t usedBases) {
    // The ranges follow one another from 1 to 1000 without gap or overlap, so a depth is counted
    // in exactly one row. A changed bound needs its neighbour changed too.
    static const int ranges[][2] = {
        {1, 1},     {2, 2},     {3, 4},     {5, 6},     {7, 8},     {9, 10},    {11, 13},   {14, 16},  {17, 19},
        {20, 22},   {23, 25},   {26, 28},   {29, 31},   {32, 34},   {35, 38},   {39, 42},   {43, 46},  {47, 50},
        {51, 55},   {56, 60},   {61, 70},   {71, 80},   {81, 90},   {91, 100},  {101, 140}, {141, 180},
        {181, 240}, {241, 300}, {301, 400}, {401, 500}, {501, 600}, {601, 700}, {701, 850}, {851, 1000}};
    // Depths beyond the end of the histogram count as 0, so a short or empty one is fine here.
    auto bin = [this](int d) { return size_t(d) < depthHistogram.size() ? depthHistogram[size_t(d)] : 0; };
    fputs("/*\n**  Alignment depths.\n*/\nalignmentDepths\n{\n", out);
    char label[32];
    for (const auto& r : ranges) {
        int64_t sum = 0;
        for (int d = r[0]; d <= r[1]; d++) sum += bin(d);
        if (r[0] == r[1])
            snprintf(label, sizeof label, "%d", r[0]);
        else
            snprintf(label, sizeof label, "%d-%d", r[0], r[1]);
        fprintf(out, "\t%7s = %" PRId64 ";\n", label, sum);
    }
    // Index 1001 is printed as the total for depths above 1000, so the histogram has to collect
    // them there.
    fprintf(out, "\t%7s = %" PRId64 ";\n", "1001+", bin(1001));
    fputs("\n", out);

    // Depth 0 is never considered. The strict comparison keeps the lowest depth among equal
    // counts, and an empty histogram leaves the peak at 1, which also rules out a division by zero
    // below.
    int p = 1;
    for (int d = 2; d <= 1001; d++)
        if (bin(d) > bin(p)) p = d;
    double peak = p;
    // Refines the peak to the weighted mean of the top bin and its two neighbours, so it needs a
    // bin on both sides. Counts of 80, 100 and 60 at depths 19, 20 and 21 give 4780 / 240, printed
    // as 19.9. The divisor is above 0 because p can leave 1 only for a greater count.
    if (p >= 2 && p <= 1000) {
        const double a = double(bin(p - 1)), b = double(bin(p)), c = double(bin(p + 1));
        peak = ((p - 1) * a + p * b + (p + 1) * c) / (a + b + c);
    }
    // Total bases over depth gives the length covered: 100,000,000 bases at a peak of 19.9 print
    // as 5.0 MB.
    const float genomeSize = float(double(usedBases) / peak / 1000000.0);
    fprintf(out, "\tpeakDepth            = %.1f;\n", peak);
    fprintf(out, "\testimatedGenomeSize  = \"%.1f MB\";\n", double(genomeSize));
    fputs("}\n\n", out);
}

// Does nothing without a metrics file. The file is flushed at the end but not closed, as the
// pointer belongs to the context.
void OutputPhase::writeMetrics() {
    FILE* out = context->metricsFile;
    if (out == nullptr) return;
    const bool mapping = context->isMapping();
    const bool large = context->largeGenome;
    const ReadFileTotals t(seqCache);
    // The two denominators for read percentages, raw reads and used reads; they are doubles
    // because pct divides in floating point.
    const double R = t.rawReads, U = t.usedReads;

    if (!mapping && !context->cDNAMode && !context->phasebFlag) writeAlignmentDepths(out, t.usedBases);

    fputs("/*\n**  Consensus results.\n*/\nconsensusResults\n{\n", out);

    // Read status.
    const char* label = mapping ? "Mapped" : "Aligned";
    // A mapping run counts repeat reads as mapped, while an assembly reports the aligned reads
    // alone. The bases follow the same rule.
    const int AR = mapping ? t.alignedReads + t.repeatReads : t.alignedReads;
    const uint64_t AB = mapping ? t.alignedBases + t.repeatBases : t.alignedBases;
    // Divides by the aligned bases in both modes, not by AB, which includes repeat bases when
    // mapping.
    const float errorPct = t.alignedBases == 0 ? 0.0f : float(t.errors) * 100.0f / float(t.alignedBases);
    fputs("\treadStatus\n\t{\n", out);
    fprintf(out, "\t\tnum%sReads    = %d, %.2f%%, %.2f%%;\n", label, AR, pct(AR, R), pct(AR, U));
    fprintf(out, "\t\tnum%sBases    = %s, %.2f%%, %.2f%%;\n", label, uint64tos(AB).c_str(),
            pct(double(AB), double(t.rawBases)), pct(double(AB), double(t.usedBases)));
    fprintf(out, "\t\tinferredReadError = %.2f%%, %d;\n", double(errorPct), t.errors);
    fputs("\n", out);
    if (mapping) {
        const PairwiseStats* s = pairwiseStats;
        // Without PairwiseStats these rows still appear, with zeros, so the block keeps its shape.
        const unsigned full = s != nullptr ? unsigned(s->getNumFull()) : 0;
        const unsigned partial = s != nullptr ? unsigned(s->getNumPartial()) : 0;
        const unsigned unmapped = s != nullptr ? unsigned(s->getNumUnmapped()) : 0;
        const unsigned repeat = s != nullptr ? unsigned(s->getNumRepeat()) : 0;
        const unsigned chimeric = s != nullptr ? unsigned(pairwiseStats->getNumChimeric()) : 0;
        fprintf(out, "\t\tnumberFullyMapped     = %u, %.2f%%, %.2f%%;\n", full, pct(full, R), pct(full, U));
        fprintf(out, "\t\tnumberPartiallyMapped = %u, %.2f%%, %.2f%%;\n", partial, pct(partial, R), pct(partial, U));
        fprintf(out, "\t\tnumberUnmapped        = %u, %.2f%%, %.2f%%;\n", unmapped, pct(unmapped, R), pct(unmapped, U));
        fprintf(out, "\t\tnumberRepeat          = %u, %.2f%%, %.2f%%;\n", repeat, pct(repeat, R), pct(repeat, U));
        if (!context->phasebFlag)
            fprintf(out, "\t\tnumberChimeric        = %u, %.2f%%, %.2f%%;\n", chimeric, pct(chimeric, R),
                    pct(chimeric, U));
        fprintf(out, "\t\tnumberTooShort        = %d, %.2f%%, %.2f%%;\n", numTooShort, pct(numTooShort, R),
                pct(numTooShort, U));
        if (projectHasTargetedRegions()) {
            // In the region rows the second percentage is of the uniquely mapped reads, not of U:
            // with 1000 raw reads, 800 unique and 600 of those in regions, the row shows 60.00%
            // and 75.00%.
            const double UM = t.alignedReads;
            fputs("\n", out);
            fprintf(out, "\t\tnumUniquelyMapped     = %d;\n", t.alignedReads);
            fprintf(out, "\t\tnumUniqueInRegions    = %d, %.2f%%, %.2f%%;\n", t.onTarget, pct(t.onTarget, R),
                    pct(t.onTarget, UM));
            fprintf(out, "\t\tnumUniqueOutOfRegions = %d, %.2f%%, %.2f%%;\n", t.offTarget, pct(t.offTarget, R),
                    pct(t.offTarget, UM));
        }
    } else {
        // The formats are passed to fprintf from this table, where a compiler cannot check them
        // against the arguments. A new row must take one %d followed by two floating point values.
        const struct {
            const char* format;
            int value;
        } rows[] = {{"\t\tnumberAssembled = %d, %.2f%%, %.2f%%;\n", numAssembled},
                    {"\t\tnumberPartial   = %d, %.2f%%, %.2f%%;\n", numPartial},
                    {"\t\tnumberSingleton = %d, %.2f%%, %.2f%%;\n", numSingleton},
                    {"\t\tnumberRepeat    = %d, %.2f%%, %.2f%%;\n", numRepeat},
                    {"\t\tnumberOutlier   = %d, %.2f%%, %.2f%%;\n", numOutlier},
                    {"\t\tnumberTooShort  = %d, %.2f%%, %.2f%%;\n", numTooShort}};
        for (const auto& r : rows) fprintf(out, r.format, r.value, pct(r.value, R), pct(r.value, U));
    }
    fputs("\t}\n\n", out);

    // Paired reads.
    const bool pairs = seqCache->getNumPairs() > 0;
    if (pairs) {
        fputs("\tpairedReadStatus\n\t{\n", out);
        fprintf(out, "\t\tnumberWithBothMapped   = %d;\n", t.bothMapped);
        fprintf(out, "\t\tnumberWithOneUnmapped  = %d;\n", t.oneUnmapped);
        fprintf(out, "\t\tnumberMultiplyMapped   = %d;\n", t.multiplyMapped);
        fprintf(out, "\t\tnumberWithBothUnmapped = %d;\n", t.bothUnmapped);
        PairedEndInfo* info = seqCache->pairInfo;
        for (size_t i = 0; info != nullptr && i < info->libraries.size(); i++) {
            const PairedEndInfo::PairedEndLibrary& lib = info->libraries[i];
            // A tenth of the library's pairs, kept between 15 and 1000: 100 pairs give 15, 5000
            // give 500 and 50000 give 1000.
            const int needed = std::min(std::max(lib.numPairs / 10, 15), 1000);
            // The used pairs must exceed the limit, so with 5000 pairs 500 used are skipped and
            // 501 are listed. A library with distances set by the user is listed whatever its
            // count.
            if (!lib.userSet && lib.numPairsUsed <= needed) continue;
            fputs("\n\t\tlibrary\n\t\t{\n", out);
            fprintf(out, "\t\t\tlibraryName       = \"%s\";\n", lib.name.c_str());
            fprintf(out, "\t\t\tlibraryNumPairs   = %d;\n", lib.numPairs);
            fprintf(out, "\t\t\tnumInSameScaffold = %d, %.1f%%;\n", lib.numPairsUsed, pct(lib.numPairsUsed, lib.numPairs));
            fputs("\n", out);
            if (!mapping) {
                // The range shows the user's distances when they were set; the average and
                // deviation below are the library's own fields either way.
                fprintf(out, "\t\t\tpairDistanceRangeUsed      = %d..%d;\n", lib.userSet ? lib.userMinDist : lib.minDist,
                        lib.userSet ? lib.userMaxDist : lib.maxDist);
                fprintf(out, "\t\t\tcomputedPairDistanceAvg    = %.1f;\n", double(lib.avgDist));
                fprintf(out, "\t\t\tcomputedPairDistanceDev    = %.1f;\n", double(lib.stdDev));
            } else if (i < info->logLibraries.size()) {
                // logLibraries is matched to libraries by position, which is why the index is
                // tested against its size first.
                PairedEndLogLibrary& log = info->logLibraries[i];
                // The figures are worked out on first use. calculateAll has to come before the
                // fields are read, and may change the object, so the reference is not const.
                if (!log.calculated) log.calculateAll();
                fprintf(out, "\t\t\tpairDistanceRangeUsed      = %d..%d;\n", log.minTruePairDist, log.maxTruePairDist);
                fprintf(out, "\t\t\tcomputedPairDistanceAvg    = %d;\n", log.getMeanABBaseDist());
                fprintf(out, "\t\t\tcomputedPairDistanceDev    = %.1f;\n", double(log.abStdDev));
            }
            fputs("\t\t}\n", out);
        }
        fputs("\t}\n\n", out);
    }

    // Scaffolds.
    if (!mapping && pairs) {
        // s describes whole scaffolds and c the contigs inside them, so the two halves of the
        // block print the same figures at two levels.
        const LengthStats& s = scaffoldStats;
        const LengthStats& c = scaffoldPieceStats;
        fputs("\tscaffoldMetrics\n\t{\n", out);
        fprintf(out, "\t\tnumberOfScaffolds   = %d;\n", s.count);
        fprintf(out, "\t\tnumberOfBases       = %s;\n", uint64tos(s.totalBases).c_str());
        fputs("\n", out);
        fprintf(out, "\t\tavgScaffoldSize     = %u;\n", unsigned(s.avgLength));
        fprintf(out, "\t\tN50ScaffoldSize     = %u, %u;\n", unsigned(s.n50Length), unsigned(s.n50Count));
        fprintf(out, "\t\tlargestScaffoldSize = %u;\n", unsigned(s.largestLength));
        fputs("\n", out);
        fprintf(out, "\t\tnumberOfScaffoldContigs     = %d;\n", c.count);
        fprintf(out, "\t\tnumberOfScaffoldContigBases = %s;\n", uint64tos(c.totalBases).c_str());
        fputs("\n", out);
        fprintf(out, "\t\tavgScaffoldContigSize       = %u;\n", unsigned(c.avgLength));
        fprintf(out, "\t\tN50ScaffoldContigSize       = %u, %u;\n", unsigned(c.n50Length), unsigned(c.n50Count));
        fprintf(out, "\t\tlargestScaffoldContigSize   = %u;\n", unsigned(c.largestLength));
        // In isotig mode the end and gap classes are left out, while the size figures above are
        // still printed.
        if (!isotigOutput) {
            fputs("\n\t\tscaffoldEndMetrics\n\t\t{\n", out);
            writeEndClasses(out, scaffoldEndCounts, large);
            fputs("\t\t}\n\n\t\tscaffoldGapMetrics\n\t\t{\n", out);
            writeGapClasses(out, scaffoldGapCounts, large);
            fputs("\t\t}\n", out);
        }
        fputs("\t}\n\n", out);
    }

    // Isogroups and isotigs.
    if (isotigOutput) {
        // The cast comes before the division, so 7 over 2 gives 3.5 and not 3; a zero divisor
        // gives 0.
        auto avg = [](int n, int d) { return d == 0 ? 0.0 : double(n) / d; };
        fputs("\tisogroupMetrics\n\t{\n", out);
        fprintf(out, "\t\tnumberOfIsogroups     = %u;\n", unsigned(numIsogroups));
        fprintf(out, "\t\tavgContigCnt          = %.1f;\n", avg(isogroupContigs, numIsogroups));
        fprintf(out, "\t\tlargestContigCnt      = %u;\n", unsigned(largestIsogroupContigCnt));
        fprintf(out, "\t\tnumberWithOneContig   = %u;\n", unsigned(isogroupsWithOneContig));
        fputs("\n", out);
        // numIsogroups also counts groups that have no isotig, so this average can fall below 1.
        fprintf(out, "\t\tavgIsotigCnt          = %.1f;\n", avg(isogroupIsotigs, numIsogroups));
        fprintf(out, "\t\tlargestIsotigCnt      = %u;\n", unsigned(largestIsogroupIsotigCnt));
        fprintf(out, "\t\tnumberWithOneIsotig   = %u;\n", unsigned(isogroupsWithOneIsotig));
        fputs("\t}\n\n", out);
        // In isotig mode scaffoldStats supplies the isotig figures, while the contig counts per
        // isotig come from the layout counters.
        const LengthStats& s = scaffoldStats;
        fputs("\tisotigMetrics\n\t{\n", out);
        fprintf(out, "\t\tnumberOfIsotigs       = %d;\n", s.count);
        fprintf(out, "\t\tavgContigCnt          = %.1f;\n", avg(isotigContigs, s.count));
        fprintf(out, "\t\tlargestContigCnt      = %u;\n", unsigned(largestIsotigContigCnt));
        fprintf(out, "\t\tnumberWithOneContig   = %u;\n", unsigned(isotigsWithOneContig));
        fputs("\n", out);
        fprintf(out, "\t\tnumberOfBases     = %s;\n", uint64tos(s.totalBases).c_str());
        fprintf(out, "\t\tavgIsotigSize     = %u;\n", unsigned(s.avgLength));
        fprintf(out, "\t\tN50IsotigSize     = %u;\n", unsigned(s.n50Length));
        fprintf(out, "\t\tlargestIsotigSize = %u;\n", unsigned(s.largestLength));
        fputs("\t}\n\n", out);
    }

    // Contigs.
    int numLarge = 0, numAll = 0;
    uint64_t largeBases = 0, allBases = 0;
    for (const auto& e : contigLengths) {
        const int len = e.second;
        // The two tests are independent, so one contig can enter both sums. With thresholds of 500
        // and 100, lengths 80, 300 and 700 give 1 large contig and 2 in all with 1000 bases; in
        // isotig mode the 80 counts as well, making 3 and 1080.
        if (len >= context->largeContigThresh) numLarge++, largeBases += uint64_t(len);
        if (len > 0 && (len >= context->allContigThresh || isotigOutput)) numAll++, allBases += uint64_t(len);
    }
    const LengthStats& lc = largeContigStats;
    fputs("\tlargeContigMetrics\n\t{\n", out);
    fprintf(out, "\t\tnumberOfContigs   = %d;\n", numLarge);
    fprintf(out, "\t\tnumberOfBases     = %s;\n", uint64tos(largeBases).c_str());
    fputs("\n", out);
    fprintf(out, "\t\tavgContigSize     = %u;\n", unsigned(lc.avgLength));
    fprintf(out, "\t\tN50ContigSize     = %u;\n", unsigned(lc.n50Length));
    fprintf(out, "\t\tlargestContigSize = %u;\n", unsigned(lc.largestLength));
    fputs("\n", out);
    // Base counts are 64-bit: the same text as an unsigned int below 2^32.
    fprintf(out, "\t\tQ40PlusBases      = %" PRId64 ", %.2f%%;\n", largeQ40Bases, pct(double(largeQ40Bases), double(largeBases)));
    fprintf(out, "\t\tQ39MinusBases     = %" PRId64 ", %.2f%%;\n", largeLowQBases,
            pct(double(largeLowQBases), double(largeBases)));
    if (mapping) {
        const double T = double(lc.totalBases);
        // With 1,000,000 bases, 12 overcalls and 8 undercalls the accuracy is 100 - 20 * 100 /
        // 1,000,000, printed as 99.9980%. No bases at all counts as 100.
        const double accuracy = T == 0 ? 100.0 : 100.0 - double(largeOvercalls + largeUndercalls) * 100.0 / T;
        // The same formula with the HC counts, set against the Q40 bases instead of T.
        const double hcAccuracy = largeQ40Bases == 0
                                      ? 100.0
                                      : 100.0 - double(largeHCOvercalls + largeHCUndercalls) * 100.0 / double(largeQ40Bases);
        fputs("\n", out);
        fprintf(out, "\t\tnumUndercalls     = %" PRId64 ";\n", largeUndercalls);
        fprintf(out, "\t\tnumOvercalls      = %" PRId64 ";\n", largeOvercalls);
        fprintf(out, "\t\tnumHCUndercalls   = %" PRId64 ";\n", largeHCUndercalls);
        fprintf(out, "\t\tnumHCOvercalls    = %" PRId64 ";\n", largeHCOvercalls);
        fprintf(out, "\t\tconsensusAccuracy  = %.4f%%;\n", accuracy);
        fprintf(out, "\t\tHCconsensusAccuracy  = %.4f%%;\n", hcAccuracy);
    } else if (!isotigOutput && !context->contigMetricsOnly) {
        fputs("\n\t\tlargeContigEndMetrics\n\t\t{\n", out);
        writeEndClasses(out, largeEndCounts, large);
        fputs("\t\t}\n", out);
    }
    fputs("\t}\n\n", out);

    fputs("\tallContigMetrics\n\t{\n", out);
    fprintf(out, "\t\tnumberOfContigs = %d;\n", numAll);
    fprintf(out, "\t\tnumberOfBases   = %s;\n", uint64tos(allBases).c_str());
    fputs("\t}\n", out);
    // Closes consensusResults, opened near the top. The optional blocks in between close their own
    // braces, so the nesting is right whichever of them were written.
    fputs("}\n", out);
    fflush(out);
}
