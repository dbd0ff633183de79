/*
 * Writes the read and base figures of the input files to the metrics file as nested text blocks.
 * writeMetrics drops the reference inputs, then goes over the rest twice, files without paired
 * reads first and files with them second. It ends with the threshold's own metrics unless
 * contigMetricsOnly is set. The helpers turn counts into percentages, resolve input paths and
 * decide whether the in-region figures apply. The counts come straight from the SeqFile records,
 * which must be filled before the call.
 */
#include "contigs/ContigPhase.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "annotation/SequenceAnnotator.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/Util.h"

namespace {

// A zero total gives 0.0 rather than a division by zero, so an empty file still prints a number;
// 45 of 60 gives 75.
double pct(double count, double total) { return total == 0 ? 0.0 : 100.0 * count / total; }

// The real path of p, or "" when it does not resolve.
std::string realPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Falls back to the stored path when nothing resolves, so the output still names the file.
std::string pathText(const InputFile* in) {
    std::string r = realPath(in->path);
    if (r.empty() && in->isSFFFile()) r = realPath(in->projectFilePath);
    return r.empty() ? in->path : r;
}

// Whether the annotator holds a region of any kind on some reference.
bool annotatorHasRegions(SequenceAnnotator* a) {
    if (a == nullptr) return false;
    for (size_t i = 0; i < a->seqList.size(); i++) {
        SAFE_ASSERT(a->seqList.at(i) != nullptr);
        const SequenceAnnotator::AnnotatedSeq* s = a->seqList[i];
        if (!s->targetedList.empty() || !s->transcriptList.empty() || !s->variationList.empty() ||
            !s->extendedTargetList.empty())
            return true;
    }
    return false;
}

}  // namespace

int ContigPhase::writeMetrics() {
    FILE* fp = context->metricsFile;
    // Having no metrics file is not an error. Write failures do not show in the return value
    // either, which is 0 on both paths.
    if (fp == nullptr) return 0;
    const bool mapping = context->isMapping();
    // Becomes part of the key names, as in numMappedReads or numAlignedReads.
    const char* W = mapping ? "Mapped" : "Aligned";
    // Decided once for the whole output: one region on one reference adds the in-region lines to
    // all files, even those with no read on target.
    const bool regions = annotatorHasRegions(context->annotator);

    std::vector<SeqFile*> files;
    for (SeqFile* f : seqCache->sfmList) {
        SAFE_ASSERT(f->inputFile != nullptr);
        if (!f->inputFile->isRefSeq()) files.push_back(f);
    }

    auto figures = [&](const SeqFile* f, bool region) {
        const char* ind = "\t\t";
        const int allReads = f->numReads + f->numPairedReads;
        const int usableReads = f->numLongReads + f->numShortReads;
        const uint64_t usableBases = f->numLongBases + f->numShortBases;
        // Mapping counts repeat reads as mapped, alignment does not. With 50 mapped, 10 repeat, 80
        // usable and 100 reads in all, mapping prints 60, 75.00%, 60.00% and alignment prints 50,
        // 62.50%, 50.00%.
        const int reads = mapping ? f->numMappedReads + f->numRepeatReads : f->numMappedReads;
        const uint64_t bases = mapping ? f->numMappedBases + f->numRepeatBases : f->numMappedBases;
        fprintf(fp, region ? "%snum%sReads    = %d, %.2f%%, %.2f%%;\n" : "%snum%sReads     = %d, %.2f%%, %.2f%%;\n", ind,
                W, reads, pct(reads, usableReads), pct(reads, allReads));
        fprintf(fp, region ? "%snum%sBases    = %s, %.2f%%, %.2f%%;\n" : "%snum%sBases     = %s, %.2f%%, %.2f%%;\n", ind,
                W, uint64tos(bases).c_str(), pct(double(bases), double(usableBases)),
                pct(double(bases), double(f->numBases)));
        // The rate is taken over numMappedBases alone, so the repeat bases added above for mapping
        // do not lower it.
        fprintf(fp, region ? "%sinferredReadError = %.2f%%, %d;\n" : "%sinferredReadError  = %.2f%%, %d;\n", ind,
                pct(f->numMappingErrors, double(f->numMappedBases)), f->numMappingErrors);
        if (regions) {
            fprintf(fp, "\n");
            fprintf(fp, "%snumUniquelyMapped     = %d;\n", ind, f->numMappedReads);
            fprintf(fp, "%snumUniqueInRegions    = %d, %.2f%%, %.2f%%;\n", ind, f->numOnTargetReads,
                    pct(f->numOnTargetReads, f->numMappedReads), pct(f->numOnTargetReads, allReads));
            fprintf(fp, "%snumUniqueOutOfRegions = %d, %.2f%%, %.2f%%;\n", ind, f->numOffTargetReads,
                    pct(f->numOffTargetReads, f->numMappedReads), pct(f->numOffTargetReads, allReads));
        }
        if (f->numPairedReads > 0) {
            fprintf(fp, "\n");
            fprintf(fp, "%snumberWithBothMapped  = %d;\n", ind, f->numberWithBothMapped);
            fprintf(fp, "%snumWithOneUnmapped    = %d;\n", ind, f->numWithOneUnmapped);
            fprintf(fp, "%snumWithMultiplyMapped = %d;\n", ind, f->numWithMultiplyMapped);
            fprintf(fp, "%snumWithBothUnmapped   = %d;\n", ind, f->numWithBothUnmapped);
        }
    };

    bool anyPaired = false;
    for (int pass = 1; pass <= 2; pass++) {
        // The first pass sets anyPaired before it skips a file, so by now it covers the full list.
        // The first block is written even if it stays empty.
        if (pass == 2 && !anyPaired) break;
        fputs(pass == 1 ? (mapping ? "readMappingResults\n" : "readAlignmentResults\n") : "pairedReadResults\n", fp);
        fputs("{\n", fp);
        // Path of the run block now open, or null when none is. It points into the InputFile
        // instead of copying, so that object must stay in place during the pass.
        const std::string* run = nullptr;
        for (SeqFile* f : files) {
            const bool paired = f->numPairedReads > 0;
            anyPaired = anyPaired || paired;
            if (paired != (pass == 2)) continue;
            const InputFile* in = f->inputFile;
            if (in->region.empty()) {
                // A file without a region stands alone; an open run block must be closed first or
                // the braces would nest.
                if (run != nullptr) fputs("\t}\n\n", fp);
                run = nullptr;
                fprintf(fp, "\tfile\n\t{\n\t\tpath = \"%s\";\n\n", pathText(in).c_str());
                figures(f, false);
                fputs("\t}\n\n", fp);
            } else {
                // Regions share a run block while their paths follow one another: A, A, B, A gives
                // three blocks. Files left to the other pass do not break the sequence.
                if (run == nullptr || *run != in->path) {
                    if (run != nullptr) fputs("\t}\n\n", fp);
                    fprintf(fp, "\trun\n\t{\n\t\tpath = \"%s\";\n\n", pathText(in).c_str());
                    run = &in->path;
                }
                fprintf(fp, "\t\tregion\n\t\t{\n");
                fprintf(fp, "\t\t\tname                 = \"%s\";\n", in->region.c_str());
                fprintf(fp, "\t\t\tsffFile              = \"%s\";\n", in->sffDirFilename.c_str());
                figures(f, true);
                fputs("\t\t}\n\n", fp);
            }
            fflush(fp);
        }
        if (run != nullptr) fputs("\t}\n", fp);
        fputs("}\n\n", fp);
    }
    if (!context->contigMetricsOnly) {
        threshold->outputMetrics(fp);
        fputs("\n", fp);
    }
    // ferror also catches a write that failed earlier, since that mark stays on the stream even if
    // this flush succeeds. The static flag holds the warning to one per process.
    if (fflush(fp) != 0 || ferror(fp)) {
        static bool warned = false;
        if (!warned) warn("Warning:  Unable to write the metrics file:  %s\n", context->metricsPath.c_str());
        warned = true;
    }
    return 0;
}
