#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "output/OutputContig.h"
#include "output/OutputPhase.h"
#include "project/Context.h"
#include "reads/GeneticCode.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

const int ISOTIG_ROOM = 10001;
const int MIN_ORF = 100;
const int ORF_TAG = 1;
const int LINE = 80;  // amino acids a line

/// Bases 60 a line, and their quality values 60 a line separated by blanks.
void writeSeqQual(FILE* fna, FILE* qual, const std::string& bases, const std::string& quals) {
    for (size_t i = 0; i < bases.size(); i += 60) {
        fwrite(bases.data() + i, 1, std::min<size_t>(60, bases.size() - i), fna);
        fputc('\n', fna);
    }
    for (size_t i = 0; i < quals.size(); i++) {
        fprintf(qual, "%d", int(static_cast<unsigned char>(quals[i])));
        fputc(i % 60 == 59 || i + 1 == quals.size() ? '\n' : ' ', qual);
    }
}

}  // namespace

void OutputPhase::openIsotigFiles() {
    isotigFnaFile = results.open(context->isotigsFNAPath);
    isotigQualFile = results.open(context->isotigsQualPath);
    isotigTxtFile = results.open(context->isotigsScaffoldsPath);
    refLinkFile = results.open(context->isotigsGFFPath);
    scaffoldInfo.scaffoldIdx = INTNULL;
    isotigSeqNum = 0;
    scaffoldInfo.contigCount = 0;
    scaffoldInfo.seqBuf.clear();
    scaffoldInfo.qualBuf.clear();
    scaffoldInfo.contigLayoutLines.clear();
    fputs("#name\tproduct\tmrnaAcc\tprotAcc\tgeneName\tprodName\tlocusLinkId\tomimId\n", refLinkFile);
    curContig->fnaFile = results.open(context->allContigsFNAPath);
    curContig->qualFile = results.open(context->allContigsQualPath);
    orfAlignFile = results.open(context->orfAlignPath);
    orfProteinFile = results.open(context->orfProteinPath);
}

void OutputPhase::startIsotig() {
    scaffoldInfo.contigCount = 0;
    scaffoldInfo.seqBuf.clear();
    scaffoldInfo.qualBuf.clear();
    scaffoldInfo.seqBuf.reserve(ISOTIG_ROOM);
    scaffoldInfo.qualBuf.reserve(ISOTIG_ROOM);
    scaffoldInfo.contigLayoutLines.clear();
    isotigSeqNum++;
}

void OutputPhase::finishIsotig() {
    const Scaffold* s = scaffoldList->scaffolds.at(size_t(scaffoldInfo.scaffoldIdx));
    if (s == nullptr || s->suppressed) {
        isotigSeqNum--;
        return;
    }
    const std::string& bases = scaffoldInfo.seqBuf;
    const int length = int(bases.size());
    const int numLines = int(scaffoldInfo.contigLayoutLines.size());
    const bool isotig = s->isotigStatus == 0;
    if (!isotig && length < context->largeContigThresh) return;
    const std::string description = isotig ? "numContigs=" + std::to_string(numLines) : "";
    const std::string& name = scaffoldInfo.isotigName;
    fprintf(isotigFnaFile, ">%s  gene=isogroup%05d  length=%d  %s\n", name.c_str(), s->isogroupNum, length,
            description.c_str());
    // With BAM output the isotig is also a BAM reference (name, length): registered by the BAM writer.
    fprintf(isotigQualFile, ">%s  gene=isogroup%05d  length=%d  %s\n", name.c_str(), s->isogroupNum, length,
            description.c_str());
    writeSeqQual(isotigFnaFile, isotigQualFile, bases, scaffoldInfo.qualBuf);
    if (isotig) {
        isotigSeqNums[scaffoldInfo.scaffoldIdx] = isotigSeqNum;
        isotigLengths[isotigSeqNum] = length;
    }
    for (const std::string& line : scaffoldInfo.contigLayoutLines) fputs(line.c_str(), isotigTxtFile);
    fprintf(refLinkFile, "isogroup%05d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", s->isogroupNum, "", name.c_str(), "", "", "",
            "", "");

    stringbuffer seq(bases.c_str());
    std::vector<OrfInfo> orfs;
    findOrfs(seq, orfs, MIN_ORF, 1);
    std::vector<std::string> proteins;
    stringbuffer aa;
    for (const OrfInfo& o : orfs) {
        aa.clear();
        if (o.frame < 0) {
            dna2aa(seq, aa, o.start, o.end, 1, 0, false);
        } else {
            dna2aa(seq, aa, o.start, o.end, 0, 0, false);
        }
        proteins.push_back(aa.c_str());
    }
    printOrfAlign(orfAlignFile, name, seq, orfs, proteins, LINE);
    std::vector<size_t> order(orfs.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&orfs](size_t a, size_t b) {
        return orfs[a].end - orfs[a].start > orfs[b].end - orfs[b].start;
    });
    for (size_t i : order) {
        const OrfInfo& o = orfs[i];
        const std::string& protein = proteins[i];
        const int len = o.end - o.start + 1;
        const int numAA = len / 3 - (!protein.empty() && protein.back() == '*' ? 1 : 0);
        fprintf(orfProteinFile, ">%s\t%d\t%d\t%+d\t%d\t%d\t%d\n", name.c_str(), o.start + 1, o.end + 1, int(o.frame), len,
                numAA, ORF_TAG);
        for (size_t k = 0; k < protein.size(); k += LINE) {
            fwrite(protein.data() + k, 1, std::min<size_t>(LINE, protein.size() - k), orfProteinFile);
            fputc('\n', orfProteinFile);
        }
    }
}

void OutputPhase::closeIsotigFiles() {
    if (scaffoldInfo.contigCount > 0) finishIsotig();
    scaffoldInfo.sctgSeqs.clear();
    scaffoldInfo.sctgQuals.clear();
    // The files are closed when the phase's result files are committed.
    for (FILE* f : {isotigFnaFile, isotigQualFile, isotigTxtFile, refLinkFile, orfAlignFile, orfProteinFile})
        if (f != nullptr) fflush(f);
    isotigFnaFile = isotigQualFile = isotigTxtFile = refLinkFile = orfAlignFile = orfProteinFile = nullptr;
    curContig->fnaFile = curContig->qualFile = nullptr;
}
