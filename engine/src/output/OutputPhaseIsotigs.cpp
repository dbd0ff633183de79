/*
 * Writes the result files that describe isotigs and isogroups, in two stages that share state held
 * in OutputPhase. First the files are opened, and finishIsotig turns what scaffoldInfo has
 * gathered since startIsotig into sequence, quality, layout, link and ORF output, recording the
 * isotig's number and length. closeIsotigFiles finishes an isotig that is still open, so it has to
 * run before writeIsotigsLayout, which looks up those recorded lengths while drawing the
 * isogroups. The layout stage also leaves the isogroup and isotig counters behind for the metrics
 * output.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "output/BamProxy.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "reads/GeneticCode.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ChordRegion.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

// Capacity reserved up front for the two sequence buffers; it saves regrowth and is no upper limit
// on an isotig's length.
const int ISOTIG_ROOM = 10001;
const int MIN_ORF = 100;
const int ORF_TAG = 1;
const int LINE = 80;  // amino acids a line

}  // namespace

void OutputPhase::openIsotigFiles() {
    isotigFnaFile = results.open(context->isotigsFNAPath);
    isotigQualFile = results.open(context->isotigsQualPath);
    isotigTxtFile = results.open(context->isotigsScaffoldsPath);
    refLinkFile = results.open(context->isotigsGFFPath);
    // No scaffold is chosen yet; a real index has to be set before finishIsotig looks it up.
    scaffoldInfo.scaffoldIdx = INTNULL;
    // startIsotig increments before use, so the first isotig gets number 1.
    isotigSeqNum = 0;
    scaffoldInfo.contigCount = 0;
    scaffoldInfo.seqBuf.clear();
    scaffoldInfo.qualBuf.clear();
    scaffoldInfo.contigLayoutLines.clear();
    // The eight tab-separated titles fix the column order that the rows in finishIsotig must
    // follow.
    fputs("#name\tproduct\tmrnaAcc\tprotAcc\tgeneName\tprodName\tlocusLinkId\tomimId\n", refLinkFile);
    curContig->fnaFile = results.open(context->allContigsFNAPath);
    curContig->qualFile = results.open(context->allContigsQualPath);
    orfAlignFile = results.open(context->orfAlignPath);
    orfProteinFile = results.open(context->orfProteinPath);
}

// Empties the gathered state and takes the next sequence number. Nothing is written here, so
// finishIsotig must have run for the previous isotig or its sequence is lost.
void OutputPhase::startIsotig() {
    scaffoldInfo.contigCount = 0;
    scaffoldInfo.seqBuf.clear();
    scaffoldInfo.qualBuf.clear();
    scaffoldInfo.seqBuf.reserve(ISOTIG_ROOM);
    scaffoldInfo.qualBuf.reserve(ISOTIG_ROOM);
    scaffoldInfo.contigLayoutLines.clear();
    isotigSeqNum++;
}

// Writes sequence and quality records, then layout and link rows, then the ORFs found in the same
// bases. It leaves the buffers filled; startIsotig is what empties them.
void OutputPhase::finishIsotig() {
    // at() throws for an index beyond the list instead of reading a stray pointer.
    const Scaffold* s = scaffoldList->scaffolds.at(size_t(scaffoldInfo.scaffoldIdx));
    if (s == nullptr || s->suppressed) {
        // Gives back the number that startIsotig took, so a suppressed scaffold leaves no gap in
        // the numbering.
        isotigSeqNum--;
        return;
    }
    const std::string& bases = scaffoldInfo.seqBuf;
    const int length = int(bases.size());
    const int numLines = int(scaffoldInfo.contigLayoutLines.size());
    const bool isotig = s->isotigStatus == 0;
    // The length threshold applies to contigs outside isotigs; a scaffold with status 0 is written
    // however short it is.
    if (!isotig && length < context->largeContigThresh) return;
    const std::string description = isotig ? "numContigs=" + std::to_string(numLines) : "";
    const std::string& name = scaffoldInfo.isotigName;
    fprintf(isotigFnaFile, ">%s  gene=isogroup%05d  length=%d  %s\n", name.c_str(), s->isogroupNum, length,
            description.c_str());
    // A contig outside any isotig is already a reference, added by the contig writer under
    // the same name: adding it again would repeat a reference name in the BAM header.
    if (isotig && bamOutput && bamProxy != nullptr) bamProxy->addRef(name, length, true);
    fprintf(isotigQualFile, ">%s  gene=isogroup%05d  length=%d  %s\n", name.c_str(), s->isogroupNum, length,
            description.c_str());
    outputFormattedSeqQual(isotigFnaFile, isotigQualFile, bases, scaffoldInfo.qualBuf, false);
    // The length is stored in two steps, scaffold index to sequence number and sequence number to
    // length, which is how writeIsotigsLayout finds it again.
    if (isotig) {
        isotigSeqNums[scaffoldInfo.scaffoldIdx] = isotigSeqNum;
        isotigLengths[isotigSeqNum] = length;
    }
    for (const std::string& line : scaffoldInfo.contigLayoutLines) fputs(line.c_str(), isotigTxtFile);
    // The isogroup goes under name and the isotig under mrnaAcc; the six empty strings keep the
    // remaining columns in place.
    fprintf(refLinkFile, "isogroup%05d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", s->isogroupNum, "", name.c_str(), "", "", "",
            "", "");

    stringbuffer seq(bases.c_str());
    std::vector<OrfInfo> orfs;
    findOrfs(seq, orfs, MIN_ORF, 1);
    std::vector<std::string> proteins;
    stringbuffer aa;
    for (const OrfInfo& o : orfs) {
        // One buffer serves the whole loop, so it is emptied before each translation and its text
        // is copied into proteins afterwards.
        aa.clear();
        if (o.frame < 0) {
            dna2aa(seq, aa, o.start, o.end, 1, 0, false);
        } else {
            dna2aa(seq, aa, o.start, o.end, 0, 0, false);
        }
        proteins.push_back(aa.c_str());
    }
    // proteins[i] belongs to orfs[i], and this call gets both in the order findOrfs gave. That is
    // why the sorting below works on indexes and leaves the two vectors alone.
    printOrfAlign(orfAlignFile, name, seq, orfs, proteins, LINE);
    std::vector<size_t> order(orfs.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // Longest ORF first; the stable sort keeps ORFs of equal length in the order they were found.
    std::stable_sort(order.begin(), order.end(), [&orfs](size_t a, size_t b) {
        return orfs[a].end - orfs[a].start > orfs[b].end - orfs[b].start;
    });
    for (size_t i : order) {
        const OrfInfo& o = orfs[i];
        const std::string& protein = proteins[i];
        // Start and end are 0-based and inclusive, hence the + 1 here and in the printed
        // coordinates: 0 and 299 print as 1 and 300 with length 300.
        const int len = o.end - o.start + 1;
        // A trailing '*' is not counted as an amino acid: 300 bases give 100 codons, or 99 if the
        // protein ends in '*'. The empty test must come first because back() on an empty string is
        // undefined.
        const int numAA = len / 3 - (!protein.empty() && protein.back() == '*' ? 1 : 0);
        fprintf(orfProteinFile, ">%s\t%d\t%d\t%+d\t%d\t%d\t%d\n", name.c_str(), o.start + 1, o.end + 1, int(o.frame), len,
                numAA, ORF_TAG);
        // The last line may be shorter: 200 amino acids give lines of 80, 80 and 40. An empty
        // protein writes no line.
        for (size_t k = 0; k < protein.size(); k += LINE) {
            fwrite(protein.data() + k, 1, std::min<size_t>(LINE, protein.size() - k), orfProteinFile);
            fputc('\n', orfProteinFile);
        }
    }
}

void OutputPhase::closeIsotigFiles() {
    // An isotig still open at the end is written here, while the file pointers are still set.
    if (scaffoldInfo.contigCount > 0) finishIsotig();
    scaffoldInfo.sctgSeqs.clear();
    scaffoldInfo.sctgQuals.clear();
    // The files are closed when the phase's result files are committed.
    for (FILE* f : {isotigFnaFile, isotigQualFile, isotigTxtFile, refLinkFile, orfAlignFile, orfProteinFile})
        if (f != nullptr) fflush(f);
    isotigFnaFile = isotigQualFile = isotigTxtFile = refLinkFile = orfAlignFile = orfProteinFile = nullptr;
    curContig->fnaFile = curContig->qualFile = nullptr;
}

namespace {

/// One contig column of an isogroup layout.
struct IsoNodeInfo {
    int contig = 0;
    // Last position, counted from 0, that the contig takes in an isotig of the group. A contig
    // that is first in one isotig and third in another gets 2.
    int highestPos = 0;
    // How many isotigs begin and end with this contig; an isotig of one contig raises both.
    int numStarts = 0, numEnds = 0;
};

// Orders columns roughly left to right along the isotigs: smaller highest position first, then
// contigs that start more isotigs, then those that end fewer. The contig number settles what is
// left, so the result does not depend on std::sort, which is not stable.
bool sortIsoNodeInfo(const IsoNodeInfo& a, const IsoNodeInfo& b) {
    if (a.highestPos != b.highestPos) return a.highestPos < b.highestPos;
    if (a.numStarts != b.numStarts) return a.numStarts > b.numStarts;
    if (a.numEnds != b.numEnds) return a.numEnds < b.numEnds;
    return a.contig < b.contig;
}

const char* const SEP = " ";
// The cells are five characters wide to match the width 5 used for lengths and contig numbers, so
// the columns line up.
const char* const EMPTY_CELL = "     ";
const char* const FORWARD_CELL = ">>>>>";
const char* const REVERSE_CELL = "<<<<<";

}  // namespace

// Codes 0 to 9 index the array, whose ten entries must stay in code order; other values, negative
// ones included, give "unknown".
const char* OutputPhase::isotigStatusText(int status) {
    static const char* const texts[] = {"isotig", "none",       "cyclic", "ig_thresh",   "it_thresh",
                                        "icc_thresh", "icl_thresh", "limit", "edge_thresh", "filter"};
    return status >= 0 && status <= 9 ? texts[status] : "unknown";
}

// Draws one block per isogroup with contigs as columns and isotigs as rows, then appends
// histograms and filter counts. Scaffolds of one isogroup must lie next to each other in the list;
// a number that came back later would start a second block and be counted again.
void OutputPhase::writeIsotigsLayout() {
    FILE* out = results.open(context->isotigsLayoutPath);
    numIsogroups = isogroupContigs = largestIsogroupContigCnt = isogroupsWithOneContig = 0;
    isogroupIsotigs = largestIsogroupIsotigCnt = isogroupsWithOneIsotig = 0;
    isotigContigs = largestIsotigContigCnt = isotigsWithOneContig = 0;
    std::map<int, int> contigsPerGroup, isotigsPerGroup, contigsPerIsotig;
    // Unknown contigs get length 0, and the code below treats length 0 as absent.
    auto contigLength = [this](int c) {
        auto it = contigLengths.find(c);
        return it != contigLengths.end() ? it->second : 0;
    };

    const std::vector<Scaffold*>& all = scaffoldList->scaffolds;
    std::vector<const Scaffold*> group;
    std::vector<int> groupIdx;
    std::vector<int> contigs;
    std::vector<IsoNodeInfo> columns;
    struct Path {
        int index;
        std::vector<std::pair<int, bool>> contigs;
    };
    std::vector<Path> isotigs;
    for (size_t i = 0; i < all.size();) {
        if (all[i] == nullptr) {
            i++;
            continue;
        }
        // One isogroup: a run of scaffolds with the same isogroup number.
        group.clear();
        groupIdx.clear();
        const int isogroup = all[i]->isogroupNum;
        // Takes at least the scaffold at i, so the outer loop always moves on. Null entries inside
        // a run are stepped over without ending it. groupIdx keeps the list index because that is
        // the key of isotigSeqNums.
        for (; i < all.size() && (all[i] == nullptr || all[i]->isogroupNum == isogroup); i++)
            if (all[i] != nullptr) group.push_back(all[i]), groupIdx.push_back(int(i));

        contigs.clear();
        for (const Scaffold* s : group)
            for (const ChordRegion& r : s->regions)
                if (r.inContig && contigLength(r.contigNum) != 0) contigs.push_back(r.contigNum);
        // A contig shared by several isotigs must count once, and the binary search in column()
        // needs sorted input.
        std::sort(contigs.begin(), contigs.end());
        contigs.erase(std::unique(contigs.begin(), contigs.end()), contigs.end());
        if (contigs.empty()) continue;
        const int numContigs = int(contigs.size());
        numIsogroups++;
        isogroupContigs += numContigs;
        largestIsogroupContigCnt = std::max(largestIsogroupContigCnt, numContigs);
        if (numContigs == 1) isogroupsWithOneContig++;
        contigsPerGroup[numContigs]++;

        columns.assign(contigs.size(), IsoNodeInfo());
        for (size_t k = 0; k < contigs.size(); k++) columns[k].contig = contigs[k];
        // Finds a contig's column by its place in the sorted contigs, so it may be used only until
        // columns gets its display order further down.
        auto column = [&](int c) -> IsoNodeInfo& {
            return columns[size_t(std::lower_bound(contigs.begin(), contigs.end(), c) - contigs.begin())];
        };
        isotigs.clear();
        for (size_t g = 0; g < group.size(); g++) {
            if (group[g]->isotigStatus != 0) continue;
            Path path;
            path.index = groupIdx[g];
            for (const ChordRegion& r : group[g]->regions) {
                if (!r.inContig || contigLength(r.contigNum) == 0) continue;
                // Neighbouring regions of the same contig count as one step, so contigs 3, 3, 5, 3
                // become the path 3, 5, 3. The orientation kept is that of the first region.
                if (!path.contigs.empty() && path.contigs.back().first == r.contigNum) continue;
                path.contigs.emplace_back(r.contigNum, r.flipFlag != 0);
            }
            if (path.contigs.empty()) continue;
            const int n = int(path.contigs.size());
            isotigContigs += n;
            largestIsotigContigCnt = std::max(largestIsotigContigCnt, n);
            if (n == 1) isotigsWithOneContig++;
            contigsPerIsotig[n]++;
            for (int k = 0; k < n; k++) {
                IsoNodeInfo& col = column(path.contigs[size_t(k)].first);
                col.highestPos = std::max(col.highestPos, k);
                if (k == 0) col.numStarts++;
                if (k == n - 1) col.numEnds++;
            }
            isotigs.push_back(std::move(path));
        }
        // The group's contigs have been counted by now, so a group without isotigs stays in
        // numIsogroups although no block is printed for it.
        if (isotigs.empty()) continue;
        const int count = int(isotigs.size());
        isogroupIsotigs += count;
        largestIsogroupIsotigCnt = std::max(largestIsogroupIsotigCnt, count);
        if (count == 1) isogroupsWithOneIsotig++;
        isotigsPerGroup[count]++;
        std::sort(columns.begin(), columns.end(), sortIsoNodeInfo);

        fprintf(out, ">isogroup%05d  numIsotigs=%u  numContigs=%d\n", isogroup, unsigned(count), int(columns.size()));
        fprintf(out, "   Length :%s", SEP);
        for (size_t k = 0; k < columns.size(); k++)
            fprintf(out, "%s%-*d", k > 0 ? SEP : "", 5, contigLength(columns[k].contig));
        fprintf(out, "%s(bp)\n", SEP);
        fprintf(out, "   Contig :%s", SEP);
        for (size_t k = 0; k < columns.size(); k++) fprintf(out, "%s%0*d", k > 0 ? SEP : "", 5, columns[k].contig);
        fprintf(out, "%sTotal:\n", SEP);
        for (const Path& path : isotigs) {
            const Scaffold* s = all[size_t(path.index)];
            // "isotig" plus five digits is 11 characters wide, like the labels of the Length and
            // Contig rows, so the rows share their columns.
            fprintf(out, "isotig%05d%s", s->isotigNum, SEP);
            size_t next = 0;  // the isotig's next contig in path order
            for (size_t k = 0; k < columns.size(); k++) {
                if (k > 0) fputs(SEP, out);
                bool in = false;
                for (const auto& c : path.contigs) in = in || c.first == columns[k].contig;
                if (!in || next >= path.contigs.size()) {
                    fputs(EMPTY_CELL, out);
                    continue;
                }
                fputs(path.contigs[next++].second ? REVERSE_CELL : FORWARD_CELL, out);
            }
            auto seq = isotigSeqNums.find(path.index);
            // Stays 0 for an isotig that finishIsotig did not record. The count() test keeps
            // operator[] from adding an empty entry to isotigLengths.
            const int length = seq != isotigSeqNums.end() && isotigLengths.count(seq->second) ? isotigLengths[seq->second] : 0;
            fprintf(out, "%s%5d\n", SEP, length);
        }
        fputs("\n", out);
    }

    // Integer division sorts lengths into bins of 100: 1234 goes to 1200, printed as 1200-1300,
    // while 1300 itself belongs to the next bin.
    std::map<int, int> contigHist, isotigHist;
    for (const auto& e : contigLengths)
        if (e.second > 0) contigHist[e.second / 100 * 100]++;
    for (const auto& e : isotigLengths)
        if (e.second > 0) isotigHist[e.second / 100 * 100]++;
    const struct {
        const char* title;
        const std::map<int, int>* hist;
    } counts[] = {{"NumContigsInIsogroup\tNumIsogroups\n", &contigsPerGroup},
                  {"NumIsotigsInIsogroup\tNumIsogroups\n", &isotigsPerGroup},
                  {"NumContigsInIsotig\tNumIsotigs\n", &contigsPerIsotig}};
    for (const auto& t : counts) {
        fputs(t.title, out);
        for (const auto& e : *t.hist) fprintf(out, "%5d\t\t\t%5d\n", e.first, e.second);
        fputs("\n", out);
    }
    const struct {
        const char* title;
        const std::map<int, int>* hist;
    } lengths[] = {{"ContigLength\tNumContigs\n", &contigHist}, {"IsotigLength\tNumIsotigs\n", &isotigHist}};
    char label[32];
    for (size_t t = 0; t < 2; t++) {
        fputs(lengths[t].title, out);
        for (const auto& e : *lengths[t].hist) {
            snprintf(label, sizeof label, "%d-%d", e.first, e.first + 100);
            fprintf(out, "%10s\t%5d\n", label, e.second);
        }
        if (t == 0) fputs("\n", out);
    }
    fputs("\nFilter status:\n", out);
    // Names and counts come from two passes over the same map, so the nth name stands above the
    // nth count.
    for (const auto& e : contigStatusCounts) fprintf(out, "#%s\t", isotigStatusText(e.first));
    std::string values;
    for (const auto& e : contigStatusCounts) values += std::to_string(e.second) + "\t";
    fprintf(out, "\n%s\n", values.c_str());
    fflush(out);
}
