/*
 * Opens, heads and flushes three tab-separated difference reports, and holds the tests behind
 * facts their headings name: target status, nearby SNPs, gene region and amino acids. Splitting a
 * group runs from checkVarCafieScores to separateVariations, which drops the later differences and
 * marks them ungrouped in the section list. The annotation lookups go through annotatedSeq and
 * find nothing when the reference has no annotation. aaTranslation takes strand, bounds and frame
 * from a region such as getGeneMajorRegionInfo returns. Lookups and translation reuse member
 * buffers, so a later call overwrites what an earlier one left there.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "consensus/Alignment.h"
#include "project/Context.h"
#include "reads/GeneticCode.h"
#include "util/IntNull.h"

namespace {

const int CDS_REGION = 33;

/// The reference's annotated sequence, or null.
SequenceAnnotator::AnnotatedSeq* annotatedSeq(const Context* context, int refId) {
    const SequenceAnnotator* a = context->annotator;
    if (a == nullptr || refId < 0 || size_t(refId) >= a->seqList.size()) return nullptr;
    return a->seqList[size_t(refId)];
}

bool isGap(const stringbuffer& bases) { return strcmp(bases.c_str(), "-") == 0; }

// Both -2 and INTNULL count as no codon position, and aaTranslation gives up on either.
bool codonPosValid(int p) { return p != -2 && p != INTNULL; }

}  // namespace

bool OutputPhase::diffFilesOn() const { return context->isMapping() || context->finishMode; }

void OutputPhase::openDiffFiles() {
    if (!diffFilesOn()) return;
    // The streams belong to results, so these handles are borrowed and must not be passed to
    // fclose here.
    diffHCFile = results.open(context->hcDiffsPath);
    diffAllFile = results.open(context->allDiffsPath);
    diffMetadataFile = results.open(context->hcDiffsMetadataPath);
    outputDiffHeader(diffHCFile);
    outputDiffHeader(diffAllFile);
    outputDiffMetadataHeader(diffMetadataFile);
}

void OutputPhase::closeDiffFiles() {
    if (!diffFilesOn()) return;
    // The files stay open in the phase's result set until it commits; here they are only flushed.
    for (FILE* f : {diffHCFile, diffAllFile, diffMetadataFile})
        if (f != nullptr) fflush(f);
    diffHCFile = diffAllFile = diffMetadataFile = nullptr;
}

// The two heading rows must stay in step, so each optional block appears in both under the same
// condition. Seven columns are fixed, extra adds six, fdFlag four and targeted regions one, 18 at
// most. fdFlag also switches extra on, so nesting its columns inside extra loses nothing.
void OutputPhase::outputDiffHeader(FILE* file) {
    const bool fd = context->fdFlag;
    const bool extra = fd || !context->annotationFile.empty() || !context->knownSNPFile.empty();
    const bool tgt = projectHasTargetedRegions();
    fputs(">Reference     \tStart\tEnd\tRef\tVar\tTotal\tVar", file);
    if (extra) {
        fputs("\tRef\tVar\tCoding\tRegion\tKnown\tNear", file);
        if (fd) fputs("\t# Fwd\t# Rev\t# Fwd\t# Rev", file);
    }
    if (tgt) fputs("\tTgt Reg", file);
    fputs("\n>Accno         \t Pos \tPos\tNuc\tNuc\tDepth\tFreq", file);
    if (extra) {
        fputs("\tAA\tAA\tFrame\tName\tSNP's\tSNP's", file);
        if (fd) fputs("\tw/ var\tw/ var\tTotal\tTotal", file);
    }
    if (tgt) fputs("\tStatus", file);
    fputs("\n______________________________\n\n", file);
}

// Annotation and strand columns are written here whatever the flags say: 22 columns, or 23 with
// targeted regions.
void OutputPhase::outputDiffMetadataHeader(FILE* file) {
    fputs("Reference Accno\tStart Pos\tEnd Pos\tRef Bases\tVariation Bases\tRef AA\tVariation AA\tCoding Frame\t"
          "Total Depth\t",
          file);
    fputs("Region Name\tKnown SNP Info\tNear SNP Info\t# fwd with var 1\t# rev with var 1\t# total fwd 1\t"
          "# total rev 1\t",
          file);
    fputs("# fwd with var 2\t# rev with var 2\t# total fwd 2\t# total rev 2\t", file);
    fputs("Hidden SeqId\tHidden Pos", file);
    if (projectHasTargetedRegions()) fputs("\tTarget Region Status", file);
    fputs("\n", file);
}

// One of the two columns is enough, and the target region wins over the extended one: col in the
// extended region and col2 in the target region give IN_REGION.
const char* OutputPhase::setVarRegionStatus(Alignment* alignment, int col, int col2) {
    if (!projectHasTargetedRegions()) return Context::OUT_OF_REGION;
    if (alignment->isColInTargetRegion(col) || alignment->isColInTargetRegion(col2)) return Context::IN_REGION;
    if (alignment->isColInExtRegion(col) || alignment->isColInExtRegion(col2)) return Context::IN_EXT_REGION;
    return Context::OUT_OF_REGION;
}

bool OutputPhase::sortByColFn(Diff a, Diff b) {
    return a.startCol < b.startCol || (a.startCol == b.startCol && a.row < b.row);
}

// Keeps the differences that start before col. Starts 5, 7, 9 with col 7 leave only 5, set cutCol
// to 7 and return true; if nothing has to go, cutCol is left alone.
bool OutputPhase::separateVariations(std::vector<Diff>& sectionDiffs, std::vector<Diff>& variation, int col,
                                     int& cutCol) {
    size_t kept = 0;
    for (size_t i = 0; i < variation.size(); i++) {
        if (variation[i].startCol < col) {
            variation[kept++] = variation[i];
        } else {
            // listIndex leads back to the entry in sectionDiffs, where clearing grouped releases
            // it from this group. An index out of range is ignored.
            const int back = variation[i].listIndex;
            if (back >= 0 && size_t(back) < sectionDiffs.size()) sectionDiffs[size_t(back)].grouped = 0;
        }
    }
    if (kept == variation.size()) return false;
    variation.resize(kept);
    cutCol = col;
    return true;
}

bool OutputPhase::checkVarCafieScores(std::vector<Diff>& sectionDiffs, std::vector<Diff>& variation,
                                      int groupStartCol, int& cutCol, Alignment* alignment) {
    bool result = false;
    for (size_t i = 0; i < variation.size(); i++) {
        // Copied, because separateVariations compacts and shrinks the vector while this loop runs.
        const Diff d = variation[i];
        if (d.cafieScore <= 8 || alignment->getCellSnpMode(d.row, d.startCol) == 2) continue;
        const int lastCol = d.endCol - 1;
        if (d.startCol != groupStartCol)
            result = separateVariations(sectionDiffs, variation, d.startCol, cutCol);
        else if (cutCol != lastCol)
            result = separateVariations(sectionDiffs, variation, lastCol, cutCol);
    }
    return result;
}

// Sorts SNPs within 10 bases of the interval into known and near, appending to what the buffers
// already hold. The result says that some region overlapped, not that a known SNP was found.
bool OutputPhase::getSnpInfo(int refId, int start, int end, const stringbuffer& refBases,
                             const stringbuffer& varBases, bool detailed, stringbuffer& known, stringbuffer& near) {
    snpRegions.clear();
    const SequenceAnnotator::AnnotatedSeq* seq = annotatedSeq(context, refId);
    if (seq == nullptr || seq->variationList.empty()) return false;
    // Clamped because the bounds are cast to unsigned next: a start of 4 would give -6 and wrap to
    // a huge position.
    const int from = std::max(0, start - 10), to = std::max(0, end + 10);
    seq->variationList.findOverlaps(refId, unsigned(from), unsigned(to), snpRegions);
    for (const AnnotatedRegion* r : snpRegions) {
        snpName = r->getGeneAnnotation(AnnotatedRegion::SNP_NAME);
        snpRefAllele = r->getGeneAnnotation(AnnotatedRegion::SNP_REF_ALLELE);
        snpAlleles = r->getGeneAnnotation(AnnotatedRegion::SNP_OBSERVED);
        bool isKnown = std::abs(int(r->start) - start) <= 2 && snpRefAllele == refBases.c_str();
        if (isKnown) {
            isKnown = false;
            const char* v = varBases.c_str();
            const size_t vlen = strlen(v);
            // Walks the alleles between slashes. For "A/G/T" and variant "G", from 0 to 1 gives A,
            // then from 2 to 3 gives G, a match. The length test keeps G from matching an allele
            // GG. After the last allele, from is size + 1 and the loop ends.
            for (size_t from = 0; from <= snpAlleles.size();) {
                size_t slash = snpAlleles.find('/', from);
                if (slash == std::string::npos) slash = snpAlleles.size();
                if (slash - from == vlen && snpAlleles.compare(from, vlen, v) == 0) {
                    isKnown = true;
                    break;
                }
                from = slash + 1;
            }
        }
        stringbuffer& out = isKnown ? known : near;
        if (out.getLen() > 0) out.append(',');
        out.append(snpName.c_str());
        if (detailed) {
            out.append('/');
            out.append(snpRefAllele.c_str());
            out.append('/');
            out.append(snpAlleles.c_str());
        }
    }
    return !snpRegions.empty();
}

// Returns a CDS if one overlaps, else the longest other region, else null. CDS regions of 100 and
// 200 bases in frame 0, then 300 in frame 1, all on one strand, give frame 0 two votes to one, so
// the 200 base region is returned although another is longer.
AnnotatedRegion* OutputPhase::getGeneMajorRegionInfo(int refId, int start, int end) {
    majorRegions.clear();
    const SequenceAnnotator::AnnotatedSeq* seq = annotatedSeq(context, refId);
    if (seq == nullptr || seq->transcriptList.empty()) return nullptr;
    seq->transcriptList.findOverlaps(refId, unsigned(std::max(0, start)), unsigned(std::max(0, end)), majorRegions);
    AnnotatedRegion* longestCds = nullptr;
    AnnotatedRegion* longestOther = nullptr;
    int votes[6] = {0, 0, 0, 0, 0, 0};
    auto len = [](const AnnotatedRegion* r) { return int64_t(r->end) - int64_t(r->start) + 1; };
    for (AnnotatedRegion* r : majorRegions) {
        if (r->type == CDS_REGION) {
            if (longestCds == nullptr || len(r) > len(longestCds)) {
                longestCds = r;
                // Buckets 0 to 2 are the frames of strand 0, and 3 to 5 those of the other strand.
                // A CDS votes only if it is longer than those before it, so the order of
                // majorRegions matters.
                votes[r->frame % 3 + (r->strand != 0 ? 3 : 0)]++;
            }
        } else if (longestOther == nullptr || len(r) > len(longestOther)) {
            longestOther = r;
        }
    }
    if (longestCds == nullptr) return longestOther;
    int win = 0, nonEmpty = 0;
    for (int b = 0; b < 6; b++) {
        if (votes[b] > 0) nonEmpty++;
        if (votes[b] > votes[win]) win = b;
    }
    if (nonEmpty == 1) return longestCds;
    // A tie switches off the strand and frame filter below, which leaves the longest CDS overall.
    bool ambiguous = false;
    for (int b = 0; b < 6; b++)
        if (b != win && votes[b] > 0 && votes[b] == votes[win]) ambiguous = true;
    AnnotatedRegion* best = nullptr;
    for (AnnotatedRegion* r : majorRegions) {
        if (r->type != CDS_REGION) continue;
        if (!ambiguous && ((r->strand != 0) != (win >= 3) || r->frame % 3 != win % 3)) continue;
        if (best == nullptr || len(r) > len(best)) best = r;
    }
    return best;
}

// Translates the reference codons the difference touches, then the same window with the variant
// put in. False means there is no usable translation, for instance without a region, a valid codon
// position or enough reference bases. Both base buffers are cleared before the first return, so
// nothing stays from the previous call.
bool OutputPhase::aaTranslation(int startCol, int endCol, int refPos, const stringbuffer& refBases,
                                const stringbuffer& varBases, stringbuffer& refAA, stringbuffer& varAA,
                                Alignment* alignment, AnnotatedRegion* region) {
    aaBases.clear();
    aaVarBases.clear();
    if (region == nullptr) return false;
    const bool refGap = isGap(refBases);
    const int refLen = refGap ? 0 : refBases.getLen();
    const int varLen = isGap(varBases) ? 0 : varBases.getLen();
    if (refLen == 0 && varLen == 0) return false;
    const int strand = region->strand != 0 ? 1 : 0;
    const int frame = region->frame;
    const int last = refLen > 0 ? refPos + refLen - 1 : refPos;
    int p1, p2;
    if (strand == 0) {
        p1 = base2codonBasePos(refPos, int(region->start), 0, frame);
        p2 = base2codonBasePos(last, int(region->start), 0, frame);
    } else {
        // Codons run downwards on the reverse strand, so the highest base comes first and refPos
        // and last swap roles.
        p1 = base2codonBasePos(last, int(region->end), 1, frame);
        p2 = base2codonBasePos(refPos, int(region->end), 1, frame);
    }
    if (!codonPosValid(p1) || !codonPosValid(p2)) return false;
    if ((p1 - p2) % 3 != 0) return false;
    // Takes in the whole last codon: p1 = p2 = 100 on strand 0 becomes 100 to 102.
    p2 += strand == 0 ? 2 : -2;

    // Deleted bases beyond the inserted ones: the window takes as many more bases downstream in
    // transcript direction (above it forward, below it on the reverse strand), so that both
    // translations cover whole codons.
    const int extra = std::max(0, refLen - varLen);
    int w = std::min(p1, p2);
    if (strand == 1) w -= extra;
    const int n = std::abs(p1 - p2) + 1 + extra;

    int col = -1;
    for (int c = std::max(0, startCol - 10); c <= endCol + 10 && c < alignment->getNumCols(); c++)
        if (alignment->getReferencePos(c) == w) {
            col = c;
            break;
        }
    if (col < 0) return false;
    const int refStart = alignment->getPaddedStartPos(0), refEnd = alignment->getPaddedEndPos(0);
    // Row 0 is the reference. Gaps and pads are skipped, so n bases may span more than n columns.
    for (int c = col; c < alignment->getNumCols() && aaBases.getLen() < n; c++) {
        if (c < refStart || c >= refEnd) continue;
        const char b = alignment->getChar(0, c);
        if (b != '-' && b != '*') aaBases.append(b);
    }
    if (aaBases.getLen() < n) return false;

    // The reference is translated without the extra bases, which lie at the low end of the window
    // on the reverse strand and at the high end on the forward one.
    const bool ok = strand == 1 ? dna2aa(aaBases, refAA, extra, n - 1, char(strand), 0, false)
                                : dna2aa(aaBases, refAA, 0, n - extra - 1, char(strand), 0, false);
    if (!ok) return false;

    // Counts the window bases before the change; an insertion goes after refPos, so that base is
    // included. With base 101 deleted on strand 0, w is 100, n is 4 and k is 1: base 0 is copied,
    // 1 skipped, 2 and 3 copied, which again makes one codon.
    const int k = refPos - w + (refGap ? 1 : 0);
    for (int i = 0; i < k && i < n; i++) aaVarBases.append(aaBases[i]);
    if (varLen > 0) aaVarBases.append(varBases.c_str());
    for (int i = k + refLen; i < n; i++) aaVarBases.append(aaBases[i]);
    return dna2aa(aaVarBases, varAA, 0, aaVarBases.getLen() - 1, char(strand), 0, false);
}

// Accepts a run of one repeated base as well as a single one: "-" against "AAA" is true, against
// "AT" false.
bool OutputPhase::checkForSingleBaseIndel(const stringbuffer& refBases, const stringbuffer& varBases) {
    const stringbuffer* text;
    if (isGap(refBases))
        text = &varBases;
    else if (isGap(varBases))
        text = &refBases;
    else
        return false;
    const char* s = text->c_str();
    for (int i = 1; i < text->getLen(); i++)
        if (s[i] != s[0]) return false;
    return text->getLen() > 0;
}
