/*
 * Writes one pairwise alignment per short read against its reference sequence (mapping) or its
 * contig (assembly), as a tab-separated row or as text. The file must be opened first; until then,
 * and again after closing, a null handle turns the section writer into a no-op. For each chosen
 * row the writer walks the padded columns once, building a compacted query and subject text in two
 * shared buffers, and then counts identities on the result.
 */
#include "output/OutputPhase.h"

#include <cstdio>
#include <string>

#include "consensus/Alignment.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"

namespace {

bool gap(char c) { return c == '-' || c == '*'; }

}  // namespace

void OutputPhase::openTagPairAlignFile() {
    // PAIR_ALIGN_NONE leaves the handle untouched, and an unknown mode goes to die before the file
    // is opened.
    const int mode = context->pairAlignMode;
    if (mode == Context::PAIR_ALIGN_NONE) return;
    if (mode != Context::PAIR_ALIGN_TAB && mode != Context::PAIR_ALIGN_TEXT)
        die("Error: OutputPhase::openPairAlignFile() invalid mode.\n");
    tagPairAlignFile = results.open(context->tagPairAlignPath);
    if (mode == Context::PAIR_ALIGN_TAB)
        fprintf(tagPairAlignFile, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", "QueryAccno", "QueryStart",
                "QueryEnd", "QueryLength", "SubjAccno", "SubjStart", "SubjEnd", "SubjLength", "NumIdent", "AlignLength",
                "QueryAlign", "SubjAlign");
}

void OutputPhase::closeTagPairAlignFile() {
    if (tagPairAlignFile == nullptr) return;
    fflush(tagPairAlignFile);  // closed when the phase's result files are committed
    tagPairAlignFile = nullptr;
}

void OutputPhase::outputTagPairAlignSection(bool contigSection, int /*posOffset*/, int /*contigNumber*/,
                                            Alignment* alignment, int firstCol, int stopCol, int matchId,
                                            const std::vector<int>& positions) {
    FILE* out = tagPairAlignFile;
    if (out == nullptr) return;
    const bool mapping = context->isMapping();
    if (!mapping && !contigSection) return;

    char contigName[32];
    const char* subject;
    int subjectLength;
    if (mapping) {
        subject = seqCache->getAccno(matchId);
        if (subject == nullptr) subject = "";
        subjectLength = seqCache->getSeqLength(matchId);
    } else {
        snprintf(contigName, sizeof contigName, "contig%05d", matchId);
        subject = contigName;
        // A contig's length is not given here; -1 is printed in its place.
        subjectLength = -1;
    }
    // getAccno's text lives in a buffer that the next call overwrites.
    const std::string subjectName = subject;

    for (int row = 0; row < alignment->getNumRows(); row++) {
        if (alignment->rows[size_t(row)].isRef) continue;
        const int id = alignment->getRowSeqId(row);
        const int length = seqCache->getSeqLength(id);
        // The range is half open: minReadLength is accepted, shortReadLength is not.
        if (length < seqCache->minReadLength || length >= seqCache->shortReadLength) continue;
        const int m = alignment->getPaddedStartPos(row);
        // A read belongs to the section that holds its first column, so one that runs on past
        // stopCol is still written whole, here.
        if (m < firstCol || m >= stopCol) continue;
        const int e = alignment->getPaddedEndPos(row);
        const int queryStart = alignment->getSeqStart(row), queryEnd = alignment->getSeqEnd(row);
        const int subjectStart = m >= 0 && size_t(m) < positions.size() ? positions[size_t(m)] : -2;

        tagQAlign.clear();
        tagSAlign.clear();
        // '^' means no column seen yet, a base means still inside the first run of that base, and
        // '$' means the run is over. With subject AAC and read A-C, the second column is dropped
        // and both texts become AC.
        char state = '^';
        int counter = subjectStart;
        for (int c = m; c < e; c++) {
            const char s = mapping ? alignment->getReference(c) : alignment->getConsensus(c);
            const char q = alignment->getChar(row, c);
            // Counted before any column is skipped, so a subject base hidden in the first run
            // still moves subjectEnd. For AAC starting at 10, counter ends at 13 and subjectEnd is
            // 12.
            if (!gap(s)) counter++;
            if (gap(q) && gap(s)) continue;
            if (state == '^') {
                state = gap(q) ? s : q;
            } else if (state != '$') {
                if (gap(q) && s == state) continue;  // a read gap in the first run is not shown
                if (gap(q) || q != state) state = '$';
            }
            const int len = tagQAlign.getLen();
            // Read G- over subject -T becomes the single column G over T; the branch below does
            // the same for the opposite order. The len test keeps the index from going below 0.
            if (gap(q) && len > 0 && tagSAlign[len - 1] == '-') {
                tagSAlign[len - 1] = s;  // insertion then deletion: one mismatch column
            } else if (gap(s) && len > 0 && tagQAlign[len - 1] == '-') {
                tagQAlign[len - 1] = q;
            } else {
                tagQAlign.append(gap(q) ? '-' : q);
                tagSAlign.append(gap(s) ? '-' : s);
            }
        }
        const int subjectEnd = counter - 1;
        int ident = 0;
        // Columns with gaps on both sides were skipped above, so two equal characters are equal
        // bases and not two pads.
        for (int i = 0; i < tagQAlign.getLen(); i++)
            if (tagQAlign[i] == tagSAlign[i]) ident++;
        const char* accno = seqCache->getAccno(id);
        if (accno == nullptr) accno = "";
        if (context->pairAlignMode == Context::PAIR_ALIGN_TAB) {
            fprintf(out, "%s\t%d\t%d\t%d\t%s\t%d\t%d\t%d\t%d\t%d\t%s\t%s\n", accno, queryStart, queryEnd, length,
                    subjectName.c_str(), subjectStart, subjectEnd, subjectLength, ident, tagQAlign.getLen(),
                    tagQAlign.c_str(), tagSAlign.c_str());
        } else {
            fprintf(out, ">%s, %d..%d of %d and %s, %d..%d of %d   (%d/%d ident)\n", accno, queryStart, queryEnd, length,
                    subjectName.c_str(), subjectStart, subjectEnd, subjectLength, ident, tagQAlign.getLen());
            fprintf(out, "  %8d %s %d\n  %8d %s %d\n", queryStart, tagQAlign.c_str(), queryEnd, subjectStart,
                    tagSAlign.c_str(), subjectEnd);
        }
    }
}
