/*
 * Writes the mapping quality report, one tab-separated text file, from the read file counters and
 * the shared PairwiseStats. A single long method works from top to bottom: read and base counts,
 * tables of called against reference n-mer lengths, GC bias, calibration of quality scores, and
 * last a wide table with one row per depth slot. Sums made early, such as the mapped bases and the
 * per-length totals, are denominators further down, so the blocks cannot be reordered freely. The
 * small helpers let empty or short tables print as plain values instead of dividing by zero or
 * reading past the end.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"
#include "util/Util.h"

namespace {

// The zero test keeps an empty data set from printing nan or inf.
double pct(double v, double total) { return total == 0 ? 0.0 : v * 100.0 / total; }

/// Quality value of e errors in n bases.
double qual(double e, double n) {
    // No bases gives 0, and no errors gives a fixed 60 because the logarithm of 0 is not finite.
    // Otherwise 1 error in 100 bases gives 20 and 1 in 1000 gives 30.
    if (n == 0) return 0.0;
    if (e == 0) return 60.0;
    return double(-10.0f * log10f(float(e) / float(n)));
}

// An index past the end reads as 0, so the loops below can run over fixed ranges even when a table
// is shorter. Widening to 64 bits leaves room for sums and for products such as the 0.1% tests.
template <class V>
int64_t at(const V& v, size_t i) {
    return i < v.size() ? int64_t(v[i]) : 0;
}

/// Expected errors of n bases at quality q, rounded.
int64_t expectedErrors(int64_t n, int q) { return int64_t(double(n) * pow(10.0, -q / 10.0) + 0.5); }

}  // namespace

void OutputPhase::writeMapQC(bool /*unused*/) {
    PairwiseStats* st = pairwiseStats;
    // Returns before the file is opened, so without statistics there is no report at all.
    if (st == nullptr) return;
    const bool phaseb = context->phasebFlag;
    const bool newq = context->newqFlag;

    int R1 = 0, P = 0, U = 0, M1 = 0, M2 = 0;
    uint64_t B = 0, UB = 0, M1B = 0, M2B = 0, E = 0;
    for (const SeqFile* f : seqCache->sfmList) {
        // Reference sequences sit in the same list as the reads and would inflate the counts.
        if (f == nullptr || f->isRefSeqFile()) continue;
        R1 += f->numReads;
        P += f->numPairedReads;
        U += f->numLongReads + f->numShortReads;
        B += f->numBases;
        UB += f->numLongBases + f->numShortBases;
        M1 += f->numMappedReads;
        M1B += f->numMappedBases;
        M2 += f->numRepeatReads;
        M2B += f->numRepeatBases;
        E += uint64_t(f->numMappingErrors);
    }
    // R adds the paired reads to R1. Where a line shows two percentages of reads, the first is of
    // the used reads U and the second of R.
    const double R = double(R1) + P;

    FILE* out = results.open(context->mappingQCPath);

    // 1. Read and base counts.
    const std::vector<int32_t>& N = st->getQualScoreBases();
    const std::vector<int32_t>& X = st->getQualScoreErrors();
    int64_t sumN = 0, Xe = 0;
    // Rounding happens per score, not on the sum: 1000 bases at score 20 add 10 expected errors,
    // but 40 bases at score 20 add 0.
    for (int q = 0; q <= 60; q++) {
        sumN += at(N, size_t(q));
        Xe += expectedErrors(at(N, size_t(q)), q);
    }
    // Skipped when there are no scored bases, as the ratio would divide by zero.
    if (sumN > 0) Xe += int64_t(double(M1B) / double(sumN) + 0.5);
    fprintf(out, "Num. Reads:\t%d\t%d\n", U, R1);
    // The strings returned by uint64tos live until the fprintf call ends, so their c_str()
    // pointers can be passed directly.
    fprintf(out, "Num. Bases:\t%s\t%s\n", uint64tos(UB).c_str(), uint64tos(B).c_str());
    fputs("\n", out);
    fprintf(out, "Mapped Reads:\t%d\t%.2f%%\t%.2f%%\t%d\t%.2f%%\t%.2f%%\n", M1, pct(M1, U), pct(M1, R), M1 + M2,
            pct(M1 + M2, U), pct(M1 + M2, R));
    fprintf(out, "Mapped Bases:\t%s\t%.2f%%\t%.2f%%\t%s\t%.2f%%\t%.2f%%\n", uint64tos(M1B).c_str(),
            pct(double(M1B), double(UB)), pct(double(M1B), double(B)), uint64tos(M1B + M2B).c_str(),
            pct(double(M1B + M2B), double(UB)), pct(double(M1B + M2B), double(B)));
    // Errors are set against M1B alone, without the repeat bases that the line above adds in its
    // second half.
    fprintf(out, "Inf. Read Error:\t%.2f%%\t%.1f\t%" PRIu64 "\t%s\n", pct(double(E), double(M1B)),
            qual(double(E), double(M1B)), E, uint64tos(M1B).c_str());
    fprintf(out, "Exp. Read Error:\t%.2f%%\t%.1f\t%" PRId64 "\n", pct(double(Xe), double(M1B)),
            qual(double(Xe), double(M1B)), Xe);
    fputs("\n", out);
    const struct {
        const char* label;
        uint64_t bases, errors;
    } lasts[] = {{"Last 100 Base IRE", st->last100Bases, st->last100Errors},
                 {"Last 50 Base IRE", st->last50Bases, st->last50Errors},
                 {"Last 20 Base IRE", st->last20Bases, st->last20Errors}};
    for (const auto& l : lasts)
        fprintf(out, "%s:\t%.2f%%\t%.1f\t%" PRIu64 "\t%" PRIu64 "\n", l.label, pct(double(l.errors), double(l.bases)),
                qual(double(l.errors), double(l.bases)), l.errors, l.bases);
    fputs("\n", out);
    const uint64_t G = st->getNumRefSeqBases();
    fprintf(out, "Genom Size:\t%s\n", uint64tos(G).c_str());
    fprintf(out, "Num. Large Contigs:\t%d\n", contigSummary.numLargeContigs);
    fprintf(out, "Num. Large Contigs Bases:\t%s\t%.2f%%\n", uint64tos(contigSummary.largeBases).c_str(),
            pct(double(contigSummary.largeBases), double(G)));
    fprintf(out, "Avg. Depth:\t%.1f\n", G == 0 ? 0.0 : double(M1B) / double(G));
    fprintf(out, "Avg. Map Length:\t%d\n", st->getAvgMapLength());
    fputs("\n", out);
    const unsigned unmapped = unsigned(st->getNumUnmapped()), partial = unsigned(st->getNumPartial());
    const unsigned chimeric = unsigned(st->getNumChimeric()), repeat = unsigned(st->getNumRepeat());
    fprintf(out, "Unmapped:\t%.2f%%\t%.2f%%\t%u\n", pct(unmapped, U), pct(unmapped, R), unmapped);
    fprintf(out, "Partial:\t%.2f%%\t%.2f%%\t%u\n", pct(partial, U), pct(partial, R), partial);
    fprintf(out, "Chimeric:\t%.2f%%\t%.2f%%\t%u\n", pct(chimeric, U), pct(chimeric, R), chimeric);
    fprintf(out, "Multiple:\t%.2f%%\t%.2f%%\t%u", pct(repeat, U), pct(repeat, R), repeat);
    // Outside phaseb mode this row has three more columns, filled with constant zeros.
    if (!phaseb) fprintf(out, "\t%.2f%%\t%.2f%%\t%d", 0.0, 0.0, 0);
    fputs("\n", out);
    const std::vector<int32_t>& acc = st->getAccStats();
    // Highest bin first; index 10 is printed as 10+.
    for (int b = 10; b >= 0; b--) {
        const int64_t n = at(acc, size_t(b));
        fprintf(out, "%d%s\t%.2f%%\t%.2f%%\t%" PRId64 "\n", b, b == 10 ? "+" : "", pct(double(n), U), pct(double(n), R), n);
    }

    // 2. N-mer tables.
    const std::vector<std::vector<uint32_t>>& call = st->getNmerStats();
    const std::vector<uint32_t>& multi = st->getNmerMultiStats();
    // Row i is the called length and column j the reference length, so the diagonal holds the
    // n-mers called at their right length.
    auto C = [&call](int i, int j) -> int64_t { return size_t(i) < call.size() ? at(call[size_t(i)], size_t(j)) : 0; };
    int64_t total[21] = {};
    int last = 0;
    // After the loop total[j] is the sum of column j plus its multi count, the denominator for the
    // percentages below. last limits the columns of the percent tables, while the table of raw
    // counts further down prints lengths 0 to 20 regardless.
    for (int k = 0; k <= 20; k++) {
        for (int j = 0; j <= 20; j++) total[j] += C(k, j);
        total[k] += at(multi, size_t(k));
        if (total[k] != 0) last = k;
    }
    fputs("\nOvercall/Undercall Percents (All Bases)\n\t\t\tReference N-Mer Lengths\n", out);
    for (int j = 0; j <= 20; j++) fprintf(out, "\t%d", j);
    fputs("\nMult", out);
    for (int j = 0; j <= last; j++) {
        fputs("\t", out);
        const int64_t m = at(multi, size_t(j));
        // Shares below 0.1% stay blank, tested in integers: with a total of 5000, a count of 4 is
        // blank and 5 prints 0.10%. The tab is written either way, so later cells keep their
        // column.
        if (total[j] != 0 && m * 1000 >= total[j]) fprintf(out, "%.2f%%", double(m) * 100.0 / double(total[j]));
    }
    fputs("\n", out);
    for (int i = 0; i <= 20; i++) {
        fprintf(out, "%d", i);
        for (int j = 0; j <= last; j++) {
            fputs("\t", out);
            // Same limit as in the Mult row. The diagonal is left out because it holds correct
            // lengths, not overcalls or undercalls.
            if (i != j && total[j] != 0 && C(i, j) * 1000 >= total[j])
                fprintf(out, "%.2f%%", double(C(i, j)) * 100.0 / double(total[j]));
        }
        fputs("\n", out);
    }
    if (newq) {
        fputs("\n\t", out);
        for (int j = 1; j <= last; j++) {
            // Columns with 20 cases or fewer are blank. The identity row below repeats the same
            // test, so a heading and its value disappear together.
            if (total[j] <= 20)
                fputs("\t", out);
            else
                fprintf(out, "\t%d-mer", j);
        }
        fputs("\n%Id\t", out);
        for (int j = 1; j <= last; j++) {
            if (total[j] <= 20)
                fputs("\t", out);
            else
                fprintf(out, "\t%.1f%%", double(C(j, j)) * 100.0 / double(total[j]));
        }
        fputs("\n", out);
        // Count in signal bin i for length n. Bins are a tenth of a base wide, so bin 10 * n is
        // the nominal signal of length n; 199 is the highest bin read.
        auto H = [st](int n, int i) -> int64_t {
            return size_t(n) < st->nmerSignalCounts.size() ? at(st->nmerSignalCounts[size_t(n)], size_t(i)) : 0;
        };
        // Writes its own leading tab, so a zero count leaves an empty cell and the row keeps its
        // shape.
        auto cell = [out](int64_t v) {
            if (v >= 1)
                fprintf(out, "\t%" PRId64, v);
            else
                fputs("\t", out);
        };
        fputs("\nNmer Signal Undercall Distances:\nNmer\t<", out);
        for (int i = -20; i <= -5; i++) fprintf(out, "\t%.1f", i * 0.1);
        fputs("\t>\n", out);
        for (int n = 2; n <= 11; n++) {
            // For n = 5 the bins 30 to 45 are printed under -2.0 to -0.5, the bins below 30 are
            // summed under "<", and 46 to 49, just short of the nominal signal, under ">".
            const int lower = std::max(10 * n - 20, 0), upper = std::min(10 * n - 5, 199);
            fprintf(out, "%d", n);
            int64_t below = 0;
            for (int i = 0; i < lower; i++) below += H(n, i);
            cell(lower >= 1 ? below : 0);
            for (int i = 10 * n - 20; i <= 10 * n - 5; i++) cell(i >= lower && i <= upper ? H(n, i) : 0);
            int64_t above = 0;
            for (int i = upper + 1; i < std::min(10 * n, 200); i++) above += H(n, i);
            cell(above);
            fputs("\n", out);
        }
        fputs("\nNmer Signal Overcall Distances:\nNmer\t<", out);
        for (int i = 5; i <= 20; i++) fprintf(out, "\t%.1f", i * 0.1);
        fputs("\t>\n", out);
        for (int n = 0; n <= 11; n++) {
            // The mirror image above the nominal signal: for n = 5 the bins 50 to 54 are summed
            // under "<", 55 to 70 stand under 0.5 to 2.0, and 71 to 199 are summed under ">".
            const int lower = 10 * n + 5, upper = std::min(10 * n + 20, 199);
            fprintf(out, "%d", n);
            int64_t below = 0;
            for (int i = 10 * n; i < lower; i++) below += H(n, i);
            cell(below);
            for (int i = 10 * n + 5; i <= 10 * n + 20; i++) cell(i >= lower && i <= upper ? H(n, i) : 0);
            int64_t above = 0;
            for (int i = upper + 1; i <= 199; i++) above += H(n, i);
            cell(above);
            fputs("\n", out);
        }
    }
    fputs("\nCalled vs Reference (All Bases)\n\t\t\tReference N-Mer Lengths\n", out);
    for (int j = 0; j <= 20; j++) fprintf(out, "\t%d", j);
    fputs("\nMult", out);
    for (int j = 0; j <= 20; j++) fprintf(out, "\t%" PRId64, at(multi, size_t(j)));
    fputs("\n", out);
    // The same matrix as above in raw counts, this time with the diagonal and without the 0.1%
    // limit.
    for (int i = 0; i <= 20; i++) {
        fprintf(out, "%d", i);
        for (int j = 0; j <= 20; j++) fprintf(out, "\t%" PRId64, C(i, j));
        fputs("\n", out);
    }
    fputs("%Ident\t", out);
    for (int j = 1; j <= 20; j++) {
        if (total[j] <= 20)
            fputs("\t", out);
        else
            fprintf(out, "\t%.4f%%", double(C(j, j)) * 100.0 / double(total[j]));
    }
    fputs("\n", out);

    // 3. GC bias.
    const std::vector<int32_t>& observed = st->getGCReadCnts();
    const int numObserved = st->getNumGCReadCnts();
    // Brings read counts to the scale of the depth columns, so that a ratio of 1 means as many
    // reads as expected at that GC value. Without reads the factor is 1, which avoids a division
    // by zero.
    const double scale = numObserved == 0 ? 1.0 : double(st->numGCDepthCols) / numObserved;
    double ratio[101], spread[101];
    for (int g = 0; g <= 100; g++) {
        const int64_t w = at(st->gcDepthCnt, size_t(g)), w2 = at(st->gcDepthCnt2, size_t(g));
        const double o = double(at(observed, size_t(g)));
        // With scale 20, 50 reads and w2 = 800 the ratio is 50 * 20 / 800 = 1.25. The spread takes
        // the square root of the count, as for a Poisson count, and comes to about 0.18.
        ratio[g] = w != 0 && w2 != 0 ? o * scale / double(w2) : 0.0;
        spread[g] = w != 0 && w2 != 0 ? sqrt(o) * scale / double(w2) : 0.0;
    }
    fputs("\nGC Observed/Expected: \n", out);
    for (int g = 0; g <= 100; g++) fprintf(out, "\t%d", g);
    fputs("\n", out);
    for (int g = 0; g <= 100; g++) {
        fputs("\t", out);
        // GC values backed by fewer than 10 entries are left blank, as a ratio from so few would
        // be mostly noise; the deviation row applies the same test.
        if (at(st->gcDepthCnt, size_t(g)) > 9) fprintf(out, "%.4f", ratio[g]);
    }
    fputs("\nGC Std. Dev.:\n", out);
    for (int g = 0; g <= 100; g++) {
        fputs("\t", out);
        if (at(st->gcDepthCnt, size_t(g)) > 9) fprintf(out, "%.4f", spread[g]);
    }
    fputs("\n\n\n", out);

    // 4. Quality score calibration.
    fputs("Quality Scores: \nPredicted Score: \t", out);
    for (int q = 0; q <= 60; q++) fprintf(out, "\t%.1f", double(q));
    fputs("\nObserved Quality: \t", out);
    for (int q = 0; q <= 60; q++) {
        const int64_t n = at(N, size_t(q)), x = at(X, size_t(q));
        // Equal counts cover both a score without bases and one whose bases are all errors, and
        // both print 0.0. The accuracy row below makes the same choice.
        if (x == n)
            fputs("\t0.0", out);
        else
            fprintf(out, "\t%.1f", qual(double(x), double(n)));
    }
    fputs("\nObserved Accuracy: \t", out);
    for (int q = 0; q <= 60; q++) {
        // 1000 bases with 10 errors print 99.00% here and 20.0 in the quality row above.
        const int64_t n = at(N, size_t(q)), x = at(X, size_t(q));
        if (x == n)
            fputs("\t0.0%", out);
        else
            fprintf(out, "\t%.2f%%", n == 0 ? 100.0 : 100.0 - double(x) * 100.0 / double(n));
    }
    fputs("\n\nNum. Bases With Score: \t", out);
    for (int q = 0; q <= 60; q++) fprintf(out, "\t%" PRId64, at(N, size_t(q)));
    fputs("\nExpected Num. Errors: \t", out);
    for (int q = 0; q <= 60; q++) fprintf(out, "\t%" PRId64, expectedErrors(at(N, size_t(q)), q));
    fputs("\nObserved Num. Errors: \t", out);
    for (int q = 0; q <= 60; q++) fprintf(out, "\t%" PRId64, at(X, size_t(q)));
    fputs("\n\n", out);

    // 5. The column table.
    const bool profile = context->cDNAMode && context->isMapping() &&
                         context->referenceMode == Context::REFERENCE_CDNA && !context->contigMetricsOnly;
    // The header tests newq inside its branch for runs without phaseb, which comes to the same
    // condition. Titles, filled cells and blank tabs have to be changed together.
    const bool newqCols = newq && !phaseb;
    fprintf(out, "\t\t\t\t%s\t%s\t%s\t\n", "Errors by Base Position", phaseb ? "" : "\t\t", "Cumul. Errors by Base Position");
    fprintf(out, "\t%s\t%s\t", "Read Length Histogram", "Mapped Length Histogram");
    if (phaseb) {
        fprintf(out, "\t%s\t%s\t%s\t%s", "% Error Rate", "Quality", "% Error Rate", "Quality");
        fprintf(out, "\t\t%s\t%s\t%s\t%s\t%s\t%s", "Depth Pos.", "Avg. Depth", "Min. Depth", "Max. Depth", "Depth Score", "GC");
    } else {
        fprintf(out, "\t%s\t%s", "% Error Rate", "Obs. Quality");
        if (newq) fprintf(out, "\t%s\t%s", "Pred. Quality", "Avg. Quality");
        fprintf(out, "\t%s\t%s", "Cum. % Error Rate", "Cum. Quality");
        if (newq)
            fprintf(out, "\t\t%s\t%s\t%s\t%s", "Flow Base", "Per-Flow Errors", "Per-Flow Error Rate", "Per-Flow Quality");
        if (profile)
            fprintf(out, "\t\t%s\t%s\t%s\t%s\t%s", "Type", "Percent", "Obs./Exp. Depth", "Avg. Depth", "MaxDepth");
        else
            fprintf(out, "\t\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s", "Accno", "Position", "Avg. Unique Depth",
                    "Avg. Align Depth", "Avg. Total Depth", "Min. Align Depth", "Max. Align Depth", "Depth Score",
                    "GC Content");
    }
    fputs("\n", out);

    const std::vector<int32_t>& readLens = st->getReadLenStats();
    const std::vector<int32_t> mapLens = st->getMapLenStats();
    const std::vector<uint32_t>& posBases = st->getBasePosBases();
    const std::vector<int32_t>& posErrors = st->getBasePosErrors();
    // The number of rows follows the depth slots, so with fewer than 1601 slots the read length
    // columns end early too.
    const int S = st->numDepthSlots;
    uint64_t cn = 0, ce = 0;
    int cls = 0, bin = 0, separators = 0;  // transcript profile walk
    // These arrays run in parallel and are indexed by cls: 0 short, 1 medium, 2 long.
    const std::vector<int64_t>* sums[3] = {&shortCoverageSum, &mediumCoverageSum, &longCoverageSum};
    const std::vector<int>* maxes[3] = {&shortCoverageMax, &mediumCoverageMax, &longCoverageMax};
    const std::set<std::string>* names[3] = {&shortTranscripts, &mediumTranscripts, &longTranscripts};
    const int64_t totals[3] = {shortCoverageTotal, mediumCoverageTotal, longCoverageTotal};
    static const char* const classNames[3] = {"Short", "Medium", "Long"};
    for (int r = 0; r < S; r++) {
        const size_t i = size_t(r);
        // The positional columns end with the row labelled 1601+; rows after it exist for the
        // right-hand columns alone.
        if (r <= 1600) {
            fprintf(out, "%d%s\t%" PRId64 "\t%" PRId64 "\t", r + 1, r == 1600 ? "+" : "", at(readLens, i), at(mapLens, i));
            const int64_t n = at(posBases, i), e = at(posErrors, i);
            // Positions with fewer than 11 bases show no rate. The blank branch writes as many
            // tabs as the filled one.
            if (n < 11) {
                fputs(newqCols ? "\t\t\t\t" : "\t\t", out);
            } else {
                fprintf(out, "\t%.2f%%\t%.1f", pct(double(e), double(n)), qual(double(e), double(n)));
                if (newqCols) {
                    int64_t xp = 0, np = 0, m = 0, a = 0;
                    // Predicted quality comes from the summed expected errors, average quality is
                    // the plain mean of the scores. 100 bases at score 10 and 100 at score 30 give
                    // 10 expected errors in 200 bases, so 13.0 predicted against 20.0 on average.
                    for (int q = 0; q <= 60; q++) {
                        const int64_t h = i < st->posQualCounts.size() ? at(st->posQualCounts[i], size_t(q)) : 0;
                        xp += expectedErrors(h, q);
                        np += h;
                        if (h > 0) m += h, a += int64_t(q) * h;
                    }
                    if (m < 11)
                        fputs("\t\t", out);
                    else
                        fprintf(out, "\t%.1f\t%.1f", qual(double(xp), double(np)), double(a) / double(m));
                }
            }
            // Clamped at 0 because a negative count cast to unsigned would become huge. Positions
            // with too few bases for a rate of their own still enter the running totals.
            cn += uint64_t(std::max<int64_t>(n, 0));
            ce += uint64_t(std::max<int64_t>(e, 0));
            if (cn < 11)
                fputs("\t\t", out);
            else
                fprintf(out, "\t%.2f%%\t%.1f", pct(double(ce), double(cn)), qual(double(ce), double(cn)));
            if (newqCols) {
                // Row r stands for flow r in these columns, and the printed base cycles through T,
                // A, C, G: row 0 is T and row 5 is A.
                const int64_t fb = at(st->flowBaseCounts, i), fe = at(st->flowErrorCounts, i);
                if (fb == 0)
                    fputs("\t\t\t\t\t", out);
                else
                    fprintf(out, "\t\t%c\t%" PRId64 "\t%.2f%%\t%.1f", "TACG"[r % 4], fe, pct(double(fe), double(fb)),
                            qual(double(fe), double(fb)));
            }
        } else {
            // As many tabs as the filled branch writes, 14 or 7, so the right-hand columns stay in
            // place.
            fputs(newqCols ? "\t\t\t\t\t\t\t\t\t\t\t\t\t\t" : "\t\t\t\t\t\t\t", out);
        }

        if (profile) {
            // A class takes 105 rows, bins 0 to 100 and then four blank ones, so Medium starts at
            // r = 105 and Long at r = 210. The walk advances with the slot rows, so fewer than 311
            // slots cut the profile short.
            if (cls < 3) {
                fputs("\t\t", out);
                if (bin <= 100) {
                    const size_t b = size_t(bin);
                    const double sum = double(at(*sums[cls], b));
                    // The total spread evenly over the 101 bins. With a total of 1010 a bin is
                    // expected to hold 10, so a sum of 15 prints 1.50; with five transcripts in
                    // the class the average beside it is 3.00.
                    const double tot = double(totals[cls]) / 101.0;
                    const double count = double(names[cls]->size());
                    fprintf(out, "%s", classNames[cls]);
                    if (bin == 0)
                        fputs("\t 5'", out);
                    else if (bin == 100)
                        fputs("\t 3'", out);
                    else
                        fprintf(out, "\t%2d", bin);
                    fprintf(out, "\t%6.2f\t%6.2f\t%6d", double(float(tot == 0 ? 0.0 : sum / tot)),
                            double(float(count == 0 ? 0.0 : sum / count)), int(at(*maxes[cls], b)));
                    bin++;
                } else if (++separators == 4) {
                    cls++;
                    bin = 0;
                    separators = 0;
                }
            }
        } else {
            fputs("\t\t", out);
            const int ref = int(at(st->slotMidRef, i));
            // Both -2 and INTNULL mark a slot without a reference; the accession is looked up only
            // when there is one.
            const bool hasRef = ref != -2 && ref != INTNULL;
            const unsigned pos = unsigned(at(st->slotMidPos, i));
            if (!phaseb && hasRef) {
                const char* accno = seqCache->getAccno(ref);
                fprintf(out, "%s\t%u", accno != nullptr ? accno : "", pos);
            } else if (phaseb && hasRef) {
                fprintf(out, "%u", pos);
            }
            const int maxDepth = int(at(st->slotMaxDepth, i));
            const double gc = i < st->slotGC.size() ? st->slotGC[i] : 0.0;
            // -1 marks a slot without depth data, which gets tabs and no numbers.
            if (maxDepth == -1) {
                fputs("\t\t\t\t\t\t\t", out);
            } else if (!phaseb) {
                // Below 1.0, which includes slots past the end of slotGC, the three average depths
                // stay blank. Those vectors are indexed directly, so they must be at least as long
                // as slotGC.
                if (gc >= 1.0)
                    fprintf(out, "\t%.1f\t%.1f\t%.1f", st->slotUniqueDepth[i], st->slotAlignDepth[i], st->slotTotalDepth[i]);
                else
                    fputs("\t\t\t", out);
                fprintf(out, "\t%d\t%d\t%d\t%.1f", int(at(st->slotMinDepth, i)), maxDepth,
                        int(at(st->slotLowDepthScore, i)), gc);
            } else {
                fprintf(out, "\t%.1f\t%d\t%d\t%d\t%.1f", st->slotAlignDepth[i], int(at(st->slotMinDepth, i)), maxDepth,
                        int(at(st->slotLowDepthScore, i)), gc);
            }
        }
        fputs("\n", out);
    }
    fflush(out);
}
