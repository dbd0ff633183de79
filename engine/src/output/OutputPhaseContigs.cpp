/*
 * Builds contig consensus sequences section by section and writes them as FASTA and quality text.
 * openContigFiles resets the shared curContig and opens the files, outputContigSection appends
 * bases and scores to it, and outputContigSeq writes finished strings, records their length and
 * updates the totals. Contigs that reach largeContigThresh go to a second pair of files as well.
 * The remaining helpers sort contig ends and gaps into counter slots and print alignments around
 * HapMap positions.
 */
#include "output/OutputPhase.h"

#include <cerrno>
#include <cctype>
#include <cstdio>

#include "consensus/Alignment.h"
#include "output/BamProxy.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

namespace {

// Keeps upper and lower case, since case tells high from low quality in the consensus. Characters
// other than A, C, G and T, such as N, come back unchanged.
char complementBase(char c) {
    switch (c) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    case 'a': return 't';
    case 'c': return 'g';
    case 'g': return 'c';
    case 't': return 'a';
    default: return c;
    }
}

// A null file is skipped, which lets callers write without asking whether that output was opened.
void writeAll(FILE* f, const std::string& text) {
    if (f == nullptr) return;
    if (!text.empty() && fwrite(text.data(), 1, text.size(), f) != text.size()) FileWrite::fail(f, nullptr, errno);
}

}  // namespace

void OutputPhase::openContigFiles() {
    OutputContig& c = *curContig;
    c.open = false;
    c.number = INTNULL;
    c.consensus.clear();
    c.quals.clear();
    c.consensus.reserve(1000);
    c.quals.reserve(1000);
    numQ40Bases = numLowQBases = 0;
    initEndCounts(allEndCounts);
    initEndCounts(largeEndCounts);
    seqOutBuf.reserve(100000);
    qualOutBuf.reserve(100000);
    // With scaffoldFlag set no contig files are opened; lengths and counts are still gathered.
    if (context->scaffoldFlag) return;
    c.largeFnaFile = results.open(context->largeContigsFNAPath);
    c.largeQualFile = results.open(context->largeContigsQualPath);
    c.fnaFile = results.open(context->allContigsFNAPath);
    c.qualFile = results.open(context->allContigsQualPath);
}

void OutputPhase::closeContigFiles() {
    // The files are flushed, closed and renamed with the phase's other results.
    OutputContig& c = *curContig;
    c.fnaFile = c.qualFile = c.largeFnaFile = c.largeQualFile = nullptr;
}

// Adds columns firstCol up to but not including endCol to the current contig. The first section
// inside a contig empties the strings, and later ones append. A section outside only lowers the
// open flag, so the finished consensus can still be read until the next contig opens.
void OutputPhase::outputContigSection(bool inContig, bool endOfContig, int /*reserved*/, int contigNum,
                                      Alignment* a, int firstCol, int endCol) {
    OutputContig& c = *curContig;
    const bool mapping = context->isMapping();
    if (!c.open && inContig) {
        c.open = true;
        c.number = contigNum;
        c.consensus.clear();
        c.quals.clear();
        if (mapping) {
            c.name = a->getRefAccNo();
            c.start = a->getReferencePos(firstCol);
        }
    } else if (c.open && !inContig) {
        c.open = false;
    }
    if (mapping && !inContig) {
        // -2 means that no gap start has been taken yet, so later sections of the same gap leave
        // the first position alone.
        if (refGapStart == -2) refGapStart = a->getReferencePos(firstCol);
        return;
    }
    if (!c.open) return;
    for (int col = firstCol; col < endCol; col++) {
        const char b = a->getConsensus(col);
        // Gap columns add neither base nor score. This keeps the two strings equally long, which
        // outputContigSeq asserts.
        if (b == '-') continue;
        const int q = a->getScore(col);
        // Case marks quality: an A with score 39 becomes 'a', with score 40 it stays 'A'.
        if (q < 40) {
            c.consensus.push_back(char(tolower(static_cast<unsigned char>(b))));
            numLowQBases++;
        } else {
            c.consensus.push_back(char(toupper(static_cast<unsigned char>(b))));
            numQ40Bases++;
        }
        // Scores are stored as raw bytes, hence the clamp to 0..255; they must be read back as
        // unsigned char.
        c.quals.push_back(char(q < 0 ? 0 : q > 255 ? 255 : q));
    }
    // endCol lies one past the section, so the contig ends one position before it.
    if (endOfContig && mapping) c.end = a->getReferencePos(endCol) - 1;
}

// Formats 60 bases or scores per line. With reverse set, both are read from the back through the
// same index k, so a score stays with its base while the base is complemented. The text remains in
// seqOutBuf and qualOutBuf after the call, and outputContigSeq relies on that for the large-contig
// files.
void OutputPhase::outputFormattedSeqQual(FILE* fna, FILE* qual, const std::string& bases, const std::string& scores,
                                         bool reverse) {
    const size_t n = bases.size();
    seqOutBuf.clear();
    qualOutBuf.clear();
    char num[8];
    for (size_t i = 0; i < n; i++) {
        const size_t k = reverse ? n - 1 - i : i;
        seqOutBuf.push_back(reverse ? complementBase(bases[k]) : bases[k]);
        // One test covers both a full line and the end, so 60 bases give a single line break and
        // 61 give two lines.
        if (i % 60 == 59 || i + 1 == n) seqOutBuf.push_back('\n');
        const int q = k < scores.size() ? int(static_cast<unsigned char>(scores[k])) : 0;
        const int len = snprintf(num, sizeof num, "%d", q);
        qualOutBuf.append(num, size_t(len));
        qualOutBuf.push_back(i % 60 == 59 || i + 1 == n ? '\n' : ' ');
    }
    writeAll(fna, seqOutBuf);
    writeAll(qual, qualOutBuf);
}

// Writes one finished contig. Its length is recorded whatever it is, and bases under 500 are kept
// in shortContigSeqs, both before contigs below allContigThresh drop out. An empty consensus is
// treated as a single N with score 0, so length is at least 1.
void OutputPhase::outputContigSeq(int contigNum, const std::string& basesIn, const std::string& scoresIn,
                                  int numReads) {
    if (basesIn.size() != scoresIn.size()) safeAssert("bases and scores differ", __FILE__, __LINE__, __func__);
    static const std::string kN = "N", kZero(1, '\0');
    const std::string& bases = basesIn.empty() ? kN : basesIn;
    const std::string& scores = basesIn.empty() ? kZero : scoresIn;
    const int length = int(bases.size());
    contigLengths[contigNum] = length;
    if (length < 500) shortContigSeqs[contigNum] = bases;
    if (length < context->allContigThresh) return;
    const bool large = length >= context->largeContigThresh;
    const bool mapping = context->isMapping();
    OutputContig& c = *curContig;
    if (!context->scaffoldFlag) {
        if (mapping) {
            const char* fmt = ">contig%05d  %s, %d..%d  length=%d   numreads=%d\n";
            for (FILE* f : {c.fnaFile, c.qualFile})
                if (f != nullptr) fprintf(f, fmt, contigNum, c.name.c_str(), c.start, c.end, length, numReads);
            if (large)
                for (FILE* f : {c.largeFnaFile, c.largeQualFile})
                    if (f != nullptr) fprintf(f, fmt, contigNum, c.name.c_str(), c.start, c.end, length, numReads);
        } else {
            for (FILE* f : {c.fnaFile, c.qualFile})
                if (f != nullptr) fprintf(f, ">contig%05d  length=%d   numreads=%d\n", contigNum, length, numReads);
            // These headers have one blank before "length" where the ones above have two; programs
            // that compare the files by text will see the difference.
            if (large)
                for (FILE* f : {c.largeFnaFile, c.largeQualFile})
                    if (f != nullptr) fprintf(f, ">contig%05d length=%d   numreads=%d\n", contigNum, length, numReads);
        }
    }
    // An assembled contig becomes a BAM reference here, where its final length is known. Mapping
    // references were registered when the file was opened.
    if (!mapping && bamOutput && bamProxy != nullptr) {
        char name[32];
        snprintf(name, sizeof name, "contig%05d", contigNum);
        bamProxy->addRef(name, length, true);
    }
    if (large) {
        // The counters are added as they stand, so outputContigSection and outputDepthSection must
        // have gone through the contig's columns before.
        largeQ40Bases += numQ40Bases;
        largeLowQBases += numLowQBases;
        largeUndercalls += numUndercalls;
        largeOvercalls += numOvercalls;
        largeHCUndercalls += numHCUndercalls;
        largeHCOvercalls += numHCOvercalls;
    }
    if (!context->scaffoldFlag) {
        outputFormattedSeqQual(c.fnaFile, c.qualFile, bases, scores, false);
        if (large) {
            // Reuses the text just formatted for the files of all contigs; nothing may refill the
            // buffers in between.
            writeAll(c.largeFnaFile, seqOutBuf);
            writeAll(c.largeQualFile, qualOutBuf);
        }
    }
    if (!mapping) {
        const auto& modes = scaffoldList->contigEndModes;
        static const std::string kOther = "Other";
        // Entry 0 is not used for a contig, and a number without an entry counts both ends as
        // "Other". Each contig that gets here adds two to the end counts.
        const bool named = contigNum > 0 && size_t(contigNum) < modes.size();
        const std::string& e5 = named ? modes[size_t(contigNum)].first : kOther;
        const std::string& e3 = named ? modes[size_t(contigNum)].second : kOther;
        addToEndCounts(allEndCounts, e5);
        addToEndCounts(allEndCounts, e3);
        if (large) {
            addToEndCounts(largeEndCounts, e5);
            addToEndCounts(largeEndCounts, e3);
        }
    }
}

// Slot in the end counts; a mode not named here, "Other" included, falls into slot 3.
int OutputPhase::getEndModeValue(const std::string& mode) {
    if (mode == "NoEdges") return 0;
    if (mode == "OneEdge") return 1;
    if (mode == "TwoEdges") return 2;
    if (mode == "LargeRep") return 4;
    return 3;
}

// Slot for the pair of ends around a gap; their order does not matter. The tests run by
// precedence: a missing edge comes before a large repeat, so NoEdges with LargeRep gives 1,
// OneEdge with LargeRep gives 5 and OneEdge with TwoEdges gives 4.
int OutputPhase::getGapModeValue(const std::string& a, const std::string& b) {
    const int x = getEndModeValue(a), y = getEndModeValue(b);
    if (x == 0 && y == 0) return 0;
    if (x == 0 || y == 0) return 1;
    if (x == 1 && y == 1) return 2;
    if (x == 4 || y == 4) return 5;
    if (x == 2 || x == 3 || y == 2 || y == 3) return 4;
    return 6;
}

void OutputPhase::addToEndCounts(std::vector<int>& counts, const std::string& mode) {
    // Sized on first use so that the highest slot, 4, exists.
    if (counts.size() < 5) counts.resize(5, 0);
    counts[size_t(getEndModeValue(mode))] += 1;
}

void OutputPhase::addToGapCounts(std::vector<int>& counts, const std::string& a, const std::string& b) {
    if (counts.size() < 7) counts.resize(7, 0);
    counts[size_t(getGapModeValue(a, b))] += 1;
}

// Prints the section once per HapMap position on the same reference that lies strictly between the
// positions of firstCol and endCol; a position equal to either is left out.
void OutputPhase::outputDebugAlignments(Alignment* a, int firstCol, int endCol) {
    if (!context->isMapping() || !context->alignoutFlag || context->phasebFlag) return;
    if (hapMapPositions.empty()) return;
    const std::string acc = a->getRefAccNo();
    const int lo = a->getReferencePos(firstCol), hi = a->getReferencePos(endCol);
    for (const HapMapPos& h : hapMapPositions) {
        if (h.accno != acc || h.pos <= lo || h.pos >= hi) continue;
        printf("\nALIGNMENT TYPE: %s\tHapMap Alleles: %s\n", h.alignType.c_str(), h.alleles.c_str());
        a->print(stdout, firstCol, endCol, 100, h.pos);
    }
}
