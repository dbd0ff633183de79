/*
 * Assembles scaffolds and isotigs from contigs and gaps delivered one at a time, and writes their
 * sequences, qualities and layout rows. The pending scaffold or isotig lives in scaffoldInfo; the
 * arrival of a piece with another index finishes the old one and starts the new one, and
 * closeScaffoldFiles finishes the last scaffold. Pieces therefore have to arrive in order, grouped
 * by index. A run is a stretch of contigs without a gap between them, and many of the steps here
 * open or close one. Layout coordinates are 1-based and include both ends.
 */
#include "output/OutputPhase.h"

#include <cerrno>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "output/OutputContig.h"
#include "project/Context.h"
#include "scaffold/ChordRegion.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"

namespace {

/// One formatted line; the texts are short, the buffer only grows for an unusual name.
__attribute__((format(printf, 1, 2))) std::string line(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    // vsnprintf returns the length needed without the terminator, so 255 characters fit the buffer
    // and 256 do not.
    if (size_t(n) < sizeof buf) return std::string(buf, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it must be started again before the second
    // pass.
    va_start(ap, fmt);
    vsnprintf(&big[0], big.size(), fmt, ap);
    va_end(ap);
    big.resize(size_t(n));
    return big;
}

// A null file means that output is not wanted. A short write goes to FileWrite::fail with errno.
void writeLines(FILE* f, const std::deque<std::string>& lines) {
    if (f == nullptr) return;
    for (const std::string& l : lines)
        if (fwrite(l.data(), 1, l.size(), f) != l.size()) FileWrite::fail(f, nullptr, errno);
}

// Grows the total first, so vectors of different lengths can be added; missing entries count as
// zero.
void addCounts(std::vector<int>& total, const std::vector<int>& part) {
    if (total.size() < part.size()) total.resize(part.size(), 0);
    for (size_t i = 0; i < part.size(); i++) total[i] += part[i];
}

}  // namespace

// Appends one contig to the open scaffold, switching scaffolds first if the index changed.
void OutputPhase::outputScaffoldContigSeq(int scaffoldIndex, int contigNum, const std::string& bases,
                                          const std::string& quals) {
    ScaffoldInfo& si = scaffoldInfo;
    // scaffoldIdx may change only after finishScaffold, which uses it to look up the scaffold
    // being closed.
    if (scaffoldIndex != si.scaffoldIdx) {
        if (si.scaffoldLen > 0) finishScaffold();
        startScaffold();
        si.scaffoldIdx = scaffoldIndex;
    }
    si.seqBuf += bases;
    si.qualBuf += quals;
    // The last element of sctgSeqs is the current run, so the list must already hold one, even if
    // it is an empty string.
    si.sctgSeqs.back() += bases;
    si.sctgQuals.back() += quals;

    // INTNULL says no run is open. Each run adds two entries to contigEnds: its first contig with
    // 0, and its last contig with 1 when it closes. Contigs 1 and 2, a gap, then contig 3 give
    // (1,0), (2,1), (3,0), (3,1).
    const bool firstOfRun = si.lastContigId == INTNULL;
    if (firstOfRun) si.contigEnds.emplace_back(contigNum, 0);
    si.lastContigId = contigNum;
    si.lastContigEnd = 1;

    const int length = int(bases.size());
    const int first = si.scaffoldLen + 1, last = si.scaffoldLen + length;
    // With scaffoldFlag the main layout lists whole runs, so contig rows go to a second layout;
    // otherwise contigs go straight into the main one. The row number comes from the chosen list,
    // so each layout counts from 1.
    std::deque<std::string>& rows = context->scaffoldFlag ? si.contigLayoutLines : si.layoutLines;
    rows.push_back(line("scaffold%05d\t%d\t%d\t%d\tW\tcontig%05d\t1\t%d\t%c\n", si.scaffoldNum, first, last,
                        int(rows.size()) + 1, contigNum, length, '+'));
    // Without the flag the run's length is summed here contig by contig; with it, the length is
    // added once when the run closes.
    if (!context->scaffoldFlag) {
        if (firstOfRun || si.sctgLengths.empty())
            si.sctgLengths.push_back(length);
        else
            si.sctgLengths.back() += length;
    }
    si.scaffoldLen += length;
}

void OutputPhase::outputScaffoldGapSeq(int length) {
    ScaffoldInfo& si = scaffoldInfo;
    // A gap belongs after a contig of an open scaffold.
    SAFE_ASSERT_TEXT(si.scaffoldIdx != INTNULL && !si.sctgSeqs.empty(), "scaffoldInfo.lastContigId != INTNULL");
    // An empty last run means the previous piece was also a gap. Skipping the close then avoids an
    // empty sctg entry and an unpaired contig end.
    if (!si.sctgSeqs.back().empty()) {
        SAFE_ASSERT_TEXT(si.lastContigId != INTNULL, "scaffoldInfo.lastContigId != INTNULL");
        const int runLen = int(si.sctgSeqs.back().size());
        if (context->scaffoldFlag) {
            // The run ends at the current scaffoldLen because the gap is not added yet:
            // scaffoldLen 1500 and runLen 600 give 901 to 1500.
            si.layoutLines.push_back(line("scaffold%05d\t%d\t%d\t%d\tW\tsctg_%04d_%04d\t1\t%d\t%c\n", si.scaffoldNum,
                                          si.scaffoldLen - runLen + 1, si.scaffoldLen, int(si.layoutLines.size()) + 1,
                                          si.scaffoldNum, int(si.sctgSeqs.size()), runLen, '+'));
            si.sctgLengths.push_back(runLen);
        }
        si.contigEnds.emplace_back(si.lastContigId, si.lastContigEnd);
        si.lastContigId = INTNULL;
        si.lastContigEnd = 0;
        si.sctgSeqs.emplace_back();
        si.sctgQuals.emplace_back();
    }
    if (length > 0) {
        // Gap bases get quality 0, which keeps qualBuf as long as seqBuf.
        si.seqBuf.append(size_t(length), 'N');
        si.qualBuf.append(size_t(length), '\0');
    }
    const int first = si.scaffoldLen + 1, last = si.scaffoldLen + length;
    si.layoutLines.push_back(line("scaffold%05d\t%d\t%d\t%d\tN\t%d\tfragment\tyes\n", si.scaffoldNum, first, last,
                                  int(si.layoutLines.size()) + 1, length));
    // The gap belongs in both layouts, each with its own row number.
    if (context->scaffoldFlag)
        si.contigLayoutLines.push_back(line("scaffold%05d\t%d\t%d\t%d\tN\t%d\tfragment\tyes\n", si.scaffoldNum, first,
                                            last, int(si.contigLayoutLines.size()) + 1, length));
    si.scaffoldLen += length;
}

// Closes the last run, writes the scaffold and adds its counts to the totals. The suppressed test
// comes before any output, so such a scaffold leaves no rows, lengths or counts behind.
void OutputPhase::finishScaffold() {
    ScaffoldInfo& si = scaffoldInfo;
    const Scaffold* s = scaffoldList->getScaffold(si.scaffoldIdx);
    SAFE_ASSERT_TEXT(s != nullptr, "s != __null");
    if (s->suppressed) {
        si.scaffoldNum--;  // the next scaffold takes its number
        return;
    }
    const int length = int(si.seqBuf.size());
    const std::string head = line(">scaffold%05d  length=%d\n", si.scaffoldNum, length);
    for (FILE* f : {scaffoldFna, scaffoldQual})
        if (f != nullptr) fputs(head.c_str(), f);
    outputFormattedSeqQual(scaffoldFna, scaffoldQual, si.seqBuf, si.qualBuf, false);
    scaffoldNumbers[si.scaffoldIdx] = si.scaffoldNum;
    scaffoldLengths[si.scaffoldNum] = length;

    // The last run has no gap after it to close it, so its row is made here, before the layout
    // lines are written.
    if (context->scaffoldFlag && !si.sctgSeqs.empty() && !si.sctgSeqs.back().empty()) {
        const int runLen = int(si.sctgSeqs.back().size());
        si.layoutLines.push_back(line("scaffold%05d\t%d\t%d\t%d\tW\tsctg_%04d_%04d\t1\t%d\t%c\n", si.scaffoldNum,
                                      si.scaffoldLen - runLen + 1, si.scaffoldLen, int(si.layoutLines.size()) + 1,
                                      si.scaffoldNum, int(si.sctgSeqs.size()), runLen, '+'));
        si.sctgLengths.push_back(runLen);
    }
    // A gap resets lastContigId, so this requires the scaffold to end with a contig.
    SAFE_ASSERT_TEXT(si.lastContigId != INTNULL, "scaffoldInfo.lastContigId != INTNULL");
    si.contigEnds.emplace_back(si.lastContigId, si.lastContigEnd);

    // End modes: every contig end, the scaffold's two ends, and the two sides of each gap.
    const size_t num = si.contigEnds.size();
    // Two ends per run make the count even; the pairing below relies on that.
    SAFE_ASSERT(num > 0 && num % 2 == 0);
    std::vector<std::string> modes(num);
    for (size_t i = 0; i < num; i++) {
        modes[i] = scaffoldList->getContigEndMode(si.contigEnds[i].first, si.contigEnds[i].second);
        addToEndCounts(si.largeEndCounts, modes[i]);
    }
    addToEndCounts(si.endCounts, modes.front());
    addToEndCounts(si.endCounts, modes.back());
    // Entries 2k-1 and 2k are the ends on either side of a gap. With four ends, k = 1 compares
    // modes[1] and modes[2] and stores the result as gap 0.
    for (size_t k = 1; 2 * k < num; k++) {
        const std::string& a = modes[2 * k - 1];
        const std::string& b = modes[2 * k];
        gapClasses[std::make_pair(si.scaffoldNum, int(k) - 1)] = getGapModeValue(a, b);
        addToGapCounts(si.gapCounts, a, b);
    }

    writeLines(scaffoldTxt, si.layoutLines);
    if (context->scaffoldFlag) writeLines(contigScaffoldTxt, si.contigLayoutLines);
    scaffoldPieceLengths.insert(scaffoldPieceLengths.end(), si.sctgLengths.begin(), si.sctgLengths.end());
    addCounts(scaffoldEndCounts, si.endCounts);
    addCounts(scaffoldLargeEndCounts, si.largeEndCounts);
    addCounts(scaffoldGapCounts, si.gapCounts);

    if (scaffoldContigFna != nullptr || scaffoldContigQual != nullptr) {
        // Numbering from 1 matches the sctg names in the layout rows, which used the size of
        // sctgSeqs when the run closed.
        for (size_t i = 0; i < si.sctgSeqs.size(); i++) {
            const std::string h = line(">sctg_%04d_%04d  length=%d\n", si.scaffoldNum, int(i) + 1,
                                       int(si.sctgSeqs[i].size()));
            for (FILE* f : {scaffoldContigFna, scaffoldContigQual})
                if (f != nullptr) fputs(h.c_str(), f);
            outputFormattedSeqQual(scaffoldContigFna, scaffoldContigQual, si.sctgSeqs[i], si.sctgQuals[i], false);
        }
    }
}

void OutputPhase::closeScaffoldFiles() {
    if (scaffoldFna == nullptr && scaffoldQual == nullptr && scaffoldTxt == nullptr) return;
    // No later index change will finish the last scaffold, so it is done here while the file
    // pointers are still set.
    if (scaffoldInfo.scaffoldLen > 0) finishScaffold();
    // The files are closed when the phase's result files are committed.
    for (FILE* f : {scaffoldFna, scaffoldQual, scaffoldTxt, scaffoldContigFna, scaffoldContigQual, contigScaffoldTxt})
        if (f != nullptr) fflush(f);
    // With the first three pointers null, a repeated call returns at its first test.
    scaffoldFna = scaffoldQual = scaffoldTxt = nullptr;
    scaffoldContigFna = scaffoldContigQual = contigScaffoldTxt = nullptr;
}

// Adds a contig to the open isotig and, the first time the contig is seen, also writes it as a
// sequence of its own.
void OutputPhase::outputIsotigContigSeq(int isotigIndex, int contigNum, const std::string& bases,
                                        const std::string& quals) {
    ScaffoldInfo& si = scaffoldInfo;
    const Scaffold* s = scaffoldList->getScaffold(isotigIndex);
    SAFE_ASSERT_TEXT(s != nullptr, "s != __null");
    if (isotigIndex != si.scaffoldIdx) {
        if (si.scaffoldLen > 0 && si.scaffoldIdx != INTNULL) finishIsotig();
        startIsotig();
        // The isotig's number (a dropped isotig gave its number back in finishIsotig).
        si.scaffoldNum = isotigSeqNum;
        si.scaffoldLen = 0;
        si.scaffoldIdx = isotigIndex;
        // A non-zero status names the entry after a contig: the first region's, or the passed one
        // if there are no regions or the first has no contig number.
        if (s->isotigStatus != 0) {
            const int lone = s->regions.empty() || s->regions[0].contigNum == INTNULL ? contigNum
                                                                                       : s->regions[0].contigNum;
            si.isotigName = line("contig%05d", lone);
        } else {
            si.isotigName = line("isotig%05d", s->isotigNum);
        }
    }
    const int length = int(bases.size());
    // Tested after the switch, so an empty contig can still close the previous isotig and open
    // this one, but it adds no row.
    if (length == 0) return;
    si.seqBuf += bases;
    si.qualBuf += quals;
    si.contigCount++;

    // The first matching region decides the strand, and without a match it stays '+'. The flag
    // sets the sign in the layout row and is passed on when the contig itself is written.
    bool reverse = false;
    for (const ChordRegion& r : s->regions)
        if (r.inContig && r.contigNum == contigNum) {
            reverse = r.flipFlag != 0;
            break;
        }
    si.contigLayoutLines.push_back(line("%s\t%d\t%d\t%d\tW\tcontig%05d\t1\t%d\t%c\n", si.isotigName.c_str(),
                                        si.scaffoldLen + 1, si.scaffoldLen + length,
                                        int(si.contigLayoutLines.size()) + 1, contigNum, length, reverse ? '-' : '+'));
    si.scaffoldLen += length;

    // A contig shared by several isotigs is written once, with the first.
    if (contigNum < 0) return;
    // The extra 1000 entries save a resize for each new number: contig 2500 grows the vector to
    // 3500.
    if (size_t(contigNum) >= contigInIsotig.size()) contigInIsotig.resize(size_t(contigNum) + 1000, 0);
    if (contigInIsotig[size_t(contigNum)] != 0) return;
    contigInIsotig[size_t(contigNum)] = 1;

    // writeReadStatus uses this length to limit the printed positions.
    contigLengths[contigNum] = length;
    if (length < 500) shortContigSeqs[contigNum] = bases;
    // Reached once per numbered contig, so a contig shared by isotigs adds its base counts to the
    // large-contig totals a single time.
    if (length >= context->largeContigThresh) {
        largeQ40Bases += numQ40Bases;
        largeLowQBases += numLowQBases;
        largeUndercalls += numUndercalls;
        largeOvercalls += numOvercalls;
        largeHCUndercalls += numHCUndercalls;
        largeHCOvercalls += numHCOvercalls;
    }
    // unique removes only neighbouring repeats, so the ids must be sorted first: 4, 7, 4 becomes
    // 4, 4, 7 and counts as two reads. The list is then cleared for the next contig.
    std::sort(isotigReads.begin(), isotigReads.end());
    const int numReads = int(std::unique(isotigReads.begin(), isotigReads.end()) - isotigReads.begin());
    isotigReads.clear();

    const std::string head = line(">contig%05d  length=%d  numreads=%d  gene=isogroup%05d  status=%s\n", contigNum,
                                  length, numReads, s->isogroupNum, isotigStatusText(s->isotigStatus));
    OutputContig& c = *curContig;
    for (FILE* f : {c.fnaFile, c.qualFile})
        if (f != nullptr) fputs(head.c_str(), f);
    outputFormattedSeqQual(c.fnaFile, c.qualFile, bases, quals, reverse);
    contigStatusCounts[s->isotigStatus]++;
}
