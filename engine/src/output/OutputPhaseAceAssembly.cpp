/*
 * Collects assembled contigs section by section and writes them as ACE text, passing finished
 * reads to the BAM output on the way. addChordRegionsToACEAssy drives this: it extends the
 * consensus, then starts or continues one record per read piece, and at the last section either
 * writes the contig or takes it back. BAM entries go out as soon as a read is complete, but the
 * ACE text waits for the end because its CO line needs the totals. State between calls lives in
 * aceStats. The bases of the current read sit in the shared buffer aceRawBases, which
 * fetchAssyRead fills and cutReadParts reads.
 */
#include "output/OutputPhase.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "output/BamProxy.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"

#include "OutputPhaseAceText.h"

namespace {

/// Name of the read's paired-end library; empty when it has none.
const std::string& libraryNameOf(const SeqCache* store, int seqId) {
    // Static, so the returned reference stays valid after the call.
    static const std::string none;
    const int lib = store->getLibraryId(seqId);
    const auto& libs = store->pairInfo->libraries;
    return lib >= 0 && size_t(lib) < libs.size() ? libs[size_t(lib)].name : none;
}

}  // namespace

// The caller keeps col between calls, so successive parts share lines: 30 and then 40 characters
// give a line of 50 and one of 20, leaving col at 20. col must be 0 to 49 on entry. A last,
// shorter line gets no line break here; callers add it.
void OutputPhase::writeAceWrapped(FILE* out, const char* s, size_t n, int& col) {
    while (n > 0) {
        const size_t take = std::min(n, size_t(50 - col));
        if (fwrite(s, 1, take, out) != take) FileWrite::fail(out, nullptr, errno);
        s += take;
        n -= take;
        col += int(take);
        if (col == 50) {
            fputc('\n', out);
            col = 0;
        }
    }
}

void OutputPhase::writeAceQualities(FILE* out, const std::string& quals, bool zeroAs40) {
    char buf[4096];
    size_t n = 0;
    for (size_t i = 0; i < quals.size(); i++) {
        int q = (unsigned char)quals[i];
        if (q == 0 && zeroAs40) q = 40;
        if (q >= 100) buf[n++] = char('0' + q / 100);
        if (q >= 10) buf[n++] = char('0' + q / 10 % 10);
        buf[n++] = char('0' + q % 10);
        buf[n++] = ' ';
        if ((i + 1) % 50 == 0) buf[n++] = '\n';
        // One value takes at most 5 bytes (three digits, a space, a line break), so flushing with
        // fewer than 8 left keeps the next one inside the buffer.
        if (n > sizeof buf - 8) {
            fwrite(buf, 1, n, out);
            n = 0;
        }
    }
    fwrite(buf, 1, n, out);
}

// Must run before the contig text is written, because the counts replace the blank in place. The
// final seek lets the CO line follow them.
void OutputPhase::rewriteAceDirHeader(FILE* out, int64_t pos, int contigs, int reads) {
    fseeko(out, off_t(pos), SEEK_SET);
    // The file holds only "AS " and the placeholder: wider counts simply lengthen it.
    fprintf(out, "%7d %-8d\n", contigs, reads);
    fflush(out);
    fseeko(out, 0, SEEK_END);
}

// Writes one RD record as left part, aligned part and right part, wrapped as a single sequence.
// The name, the three parts and the PHD fields must be final by now.
void OutputPhase::writeAceReadRecord(FILE* out, const OutputRead* r) {
    const int L = int(r->leftSeq.size()), A = int(r->alignedSeq.size()), R = int(r->rightSeq.size());
    fprintf(out, "\nRD %s %d 0 0\n", r->name.c_str(), L + A + R);
    int col = 0;
    writeAceWrapped(out, r->leftSeq.data(), r->leftSeq.size(), col);
    writeAceWrapped(out, r->alignedSeq.data(), r->alignedSeq.size(), col);
    writeAceWrapped(out, r->rightSeq.data(), r->rightSeq.size(), col);
    // The aligned range, counted from 1 with both ends included: 5 bases on the left and 90
    // aligned columns give 6 to 95.
    fprintf(out, "\n\nQA %d %d %d %d", L + 1, L + A, L + 1, L + A);
    // False for the record that stands for a reference; such a record is given its own name as
    // chromatogram file.
    const bool real = r->seqId != INTNULL && r->refIndex == INTNULL;
    const std::string& chromat =
        context->aceMode == Context::ACE_CONSED_MODE && real && !r->chromatFile.empty() ? r->chromatFile : r->name;
    fprintf(out, "\nDS CHROMAT_FILE: %s PHD_FILE: %s.phd.1", chromat.c_str(), r->name.c_str());
    fprintf(out, " TIME: %s", r->traceTime.empty() ? acetext::kTime : r->traceTime.c_str());
    if (acetext::fromSffFile(seqCache, r->seqId))
        fputs(" CHEM: Jov", out);
    else if (!r->chemistry.empty())
        fprintf(out, " CHEM: %s", r->chemistry.c_str());
    if (!r->dye.empty()) fprintf(out, " DYE: %s", r->dye.c_str());
    if (!r->templateName.empty()) fprintf(out, " TEMPLATE: %s", r->templateName.c_str());
    // Other values, such as the default 'X' or 0, print no direction.
    if (r->direction == 'F') fputs(" DIRECTION: fwd", out);
    if (r->direction == 'R') fputs(" DIRECTION: rev", out);
    fputc('\n', out);
}

namespace {

/// The bases of a read as the assembly ACE shows them (aceRawBases) and its clip fields;
/// returns the decoded read (null under sqo).
Sequence* fetchAssyRead(OutputPhase& p, int id, OutputRead* r) {
    // The result stays in this shared buffer just until the next read is fetched, so the parts
    // have to be cut right afterwards.
    stringbuffer& raw = p.aceRawBases;
    raw.clear();
    if (!p.context->sqoFlag) {
        Sequence* s = p.seqCache->getSequence(id, true, true, false, false);
        if (s != nullptr) {
            s->bases.getSequence(raw, 0, s->bases.seqlen);
            // Clip positions count from 1 with both ends included: an offset of 4 and a length of
            // 100 give 5 to 104.
            r->clipStart = s->clipOffset + 1;
            r->clipEnd = s->clipOffset + s->length;
            r->rawLength = s->bases.seqlen;
        } else {
            // Without a decoded read the clip range is empty.
            r->clipStart = 1;
            r->clipEnd = r->rawLength = 0;
        }
        return s;
    }
    const int len = p.seqCache->getSeqLength(id);
    // Stored bases come first. Otherwise the read is pieced together from its chords and unknown
    // ends are filled with N: chords covering 11 to 90 of a 100-base read give 10 N, 80 bases and
    // 10 N. The padding keeps positions in the buffer equal to positions in the read.
    if (p.seqCache->packedReads.length(id) > 0) {
        p.seqCache->packedReads.getSequence(id, raw, 0, p.seqCache->packedReads.length(id));
    } else {
        stringbuffer& covered = p.aceChordBases;
        covered.clear();
        const std::pair<int, int> span = p.chordMatrix->getSeqFromChords(id, covered);
        if (span.first != INTNULL && span.first > 1) raw.append(span.first - 1, 'N');
        raw.append(covered.c_str());
        if (raw.getLen() < len) raw.append(len - raw.getLen(), 'N');
    }
    r->clipStart = 1;
    r->clipEnd = r->rawLength = raw.getLen();
    return nullptr;
}

/// Cuts the left and right parts from aceRawBases by the record's positions; returns the
/// left part's length.
int cutReadParts(OutputPhase& p, OutputRead* r, bool left) {
    const bool comp = r->complemented != 0;
    // Alignment positions count from the clipped start, while the buffer holds the unclipped read:
    // clip start 5 and alignment start 11 mean base 15.
    const int F = r->clipStart + r->alignStart - 1, E = r->clipStart + r->alignEnd - 1;
    // The left part depends only on where the piece starts, so it is cut once; the right part is
    // cut again whenever the piece grows. For a complemented read the left part lies at the higher
    // positions: aligned 90 to 11 in a fully shown read of 100, it takes 91 to 100 and the right
    // part takes 1 to 10.
    if (left) {
        if (!comp)
            acetext::cutPart(r->leftSeq, p.aceRawBases, r->phdStart, F - 1, false);
        else
            acetext::cutPart(r->leftSeq, p.aceRawBases, F + 1, r->phdEnd, true);
    }
    if (!comp)
        acetext::cutPart(r->rightSeq, p.aceRawBases, E + 1, r->phdEnd, false);
    else
        acetext::cutPart(r->rightSeq, p.aceRawBases, r->phdStart, E - 1, true);
    return int(r->leftSeq.size());
}

}  // namespace

// Sets direction, template and library of a paired read, and under Consed writes its PHD entry.
// The record must already have its final name, which is searched for pair suffixes and also serves
// as the fallback template.
void OutputPhase::setACEReadPhdInfoAssy(Sequence* s, OutputRead* r) {
    r->direction = 'X';
    r->templateName.clear();
    r->libraryName.clear();
    const int id = r->seqId;
    if (id != INTNULL && seqCache->isPairedRead(id)) {
        // The primary piece starts where the read's first node does.
        bool primary = false;
        const ChordNodePtr first = chordMatrix->getSeqList(id);
        if (!first.isNull()) {
            const int st = first->getSeqStart();
            // A negative start marks a node on the other strand and gives its highest position:
            // -100 with length 20 means 100 - 20 + 1 = 81.
            const int lowest = st >= 0 ? st : -st - first->getSeqLength() + 1;
            primary = std::min(r->alignStart, r->alignEnd) == lowest;
        }
        // A read can be split over several places. Only its primary piece gets the template name
        // shared with the mate; other pieces use their own full name.
        auto setTemplate = [&](const char* stripped, size_t n, char dir) {
            if (primary)
                r->templateName.assign(stripped, n);
            else
                r->templateName = r->name;
            r->direction = dir;
        };
        // The sources are tried in order: name suffixes for SFF reads, then the annotation of the
        // read, then an accession ending in /1 or /2.
        if (acetext::fromSffFile(seqCache, id)) {
            size_t hit = r->name.find("_left");
            char dir = 'F';
            if (hit == std::string::npos) {
                hit = r->name.find("_right");
                dir = 'R';
            }
            // "x_left.12-80" gives template "x" and direction F; "_right" gives R. The text after
            // the suffix is dropped.
            if (hit != std::string::npos) setTemplate(r->name.data(), hit, dir);
            r->libraryName = libraryNameOf(seqCache, id);
        } else if (s != nullptr && s->annot != nullptr && !s->annot->templateName.empty()) {
            setTemplate(s->annot->templateName.data(), s->annot->templateName.size(), 0);
            const char d = s->annot->direction;
            r->direction = d == 'F' || d == 'R' ? d : '\0';
            r->libraryName = s->annot->library;
        } else if (seqCache->getPairOtherId(id) != INTNULL) {
            const char* acc = seqCache->getAccno(id);
            const size_t n = acc != nullptr ? strlen(acc) : 0;
            // "frag7/1" gives template "frag7" and direction F, "/2" gives R. At least 3
            // characters are required so that the template is not empty.
            if (n >= 3 && acc[n - 2] == '/' && (acc[n - 1] == '1' || acc[n - 1] == '2')) {
                setTemplate(acc, n - 2, acc[n - 1] == '1' ? 'F' : 'R');
                r->libraryName = libraryNameOf(seqCache, id);
            }
        }
    }
    if (context->aceMode == Context::ACE_CONSED_MODE) {
        // The PHD entry needs the decoded read, which fetchAssyRead does not return under sqo.
        SAFE_ASSERT_TEXT(s != nullptr, "s != __null");
        writePhdEntry(s, r->name, false, false, INTNULL, r);
    }
}

// Adds columns [startCol, endCol) of an alignment to the current contig, opening one if none is
// open. Sections must come in order with seqNum rising by 1, because a read piece is continued
// only from the section right before. aceBS holds a read id and read position per column and must
// reach endCol when ACE or BAM is produced. The last section closes the contig; a negative
// scaffoldIdx then ends it without any ACE text.
void OutputPhase::addChordRegionsToACEAssy(int scaffoldIdx, int contigId, bool inContig, bool lastSection,
                                           Alignment* alignment, int startCol, int endCol,
                                           const std::vector<std::pair<int, int>>& aceBS, int seqNum,
                                           const std::vector<int>& posMap) {
    if (!inContig) return;
    ACEInfo& ace = aceStats;
    const int mode = context->aceMode;
    const bool aceOn = mode != Context::NO_ACE_MODE;
    const bool bam = bamOutput && bamProxy != nullptr;
    const bool building = bam || aceOn;

    // Contig start: release the previous contig's working data, open a record (and a file).
    if (!ace.contigOpen) {
        // The record stays in the list with its name and counts; its texts, records and index
        // are freed, so that memory follows the largest contig rather than the assembly.
        if (ace.contigIdx > 0) {
            OutputContig* prev = ace.contigs[size_t(ace.contigIdx - 1)];
            // Swapping with an empty string gives the memory back, whereas clear() may keep it.
            std::string().swap(prev->consensus);
            std::string().swap(prev->quals);
            prev->clearRdInfo(outReads);
            prev->reads = OutputContig::ReadIndex();
            std::vector<std::pair<int, int>>().swap(prev->baseSegs);
        }
        OutputContig* c = new OutputContig();
        c->open = true;
        c->numBases = c->numReads = 0;
        c->number = contigId;
        if (isotigOutput) {
            c->name = curName;  // the dispatch names the isotig at its first section
        } else {
            char buf[32];
            snprintf(buf, sizeof buf, "contig%05d", contigId);
            c->name = buf;
        }
        // Counts from 1, so the current contig is at contigIdx - 1.
        ace.contigIdx++;
        ace.contigs.push_back(c);
        ace.contigOpen = true;
        if (mode == Context::ACE_DIR_MODE) {
            if (!acetext::plainName(c->name))
                die("Error:  The ACE contig name '%s' cannot be used as a file name.\n", c->name.c_str());
            aceContigFile = results.add(ace.dirPath + "/" + c->name + ".ace");
            FILE* f = aceContigFile->file();
            fputs("AS ", f);
            aceContigHeaderPos = int64_t(ftello(f));
            fprintf(f, "%*s\n", acetext::kPlaceholder, "");
        }
    }
    OutputContig* ctg = ace.contigs[size_t(ace.contigIdx - 1)];

    // Consensus and base segments of this section.
    const int contigOffset = int(ctg->consensus.size());
    aceSectionText.clear();
    if (building) {
        for (int col = startCol; col < endCol; col++) {
            const char c = alignment->getConsensus(col);
            if (bam) aceSectionText.append(c == '-' ? '*' : c);
            if (c == '-') {
                // A gap column adds a star to the consensus but no quality, so quals has one entry
                // per real base and is shorter than the consensus when there are gaps.
                ctg->consensus.push_back('*');
                continue;
            }
            const int q = alignment->getScore(col);
            // Case carries the quality: upper case from 40 on, lower case below.
            ctg->consensus.push_back(char(q >= 40 ? toupper((unsigned char)c) : tolower((unsigned char)c)));
            ctg->quals.push_back(char(q));
            ctg->numBases++;
        }
        SAFE_ASSERT_TEXT(int(aceBS.size()) >= endCol, "(int) aceBS.size() >= endCol");
        if (endCol > startCol) ctg->baseSegs.insert(ctg->baseSegs.end(), aceBS.begin() + startCol, aceBS.begin() + endCol);
    }
    if (bam) {
        const Scaffold* s = isotigOutput && scaffoldIdx >= 0 ? scaffoldList->getScaffold(scaffoldIdx) : nullptr;
        if (s != nullptr)
            bamProxy->assignRefId(s->isotigNum, true);
        else
            bamProxy->assignRefId(contigId, false);
    }

    // Rows: continue the record this section extends, else make one.
    for (int row = 0; row < alignment->getNumRows(); row++) {
        if (alignment->rows[size_t(row)].isRef) continue;
        const int id = alignment->getRowSeqId(row);
        const int posAtStart = alignment->getSeqPos(row, startCol, 2);
        OutputRead* rec = nullptr;
        for (auto it = ctg->reads.find(id); it != ctg->reads.end() && it->first == id; ++it) {
            OutputRead* r = it->second.second;
            // A read may have several pieces in one contig, so an equal id is not enough. The
            // piece must have ended one base earlier in its own direction (after 120 comes 121, or
            // 119 if complemented) and in the preceding section. Otherwise a new record is made.
            if (r->alignEnd + (r->complemented ? -1 : 1) == posAtStart && r->sectionSeq + 1 == seqNum) {
                rec = r;
                break;
            }
        }
        if (rec != nullptr && bam) rec->refText.append(aceSectionText.c_str(), size_t(aceSectionText.getLen()));
        aceRowText.clear();
        // getAlignedSeq takes the last column itself, hence endCol - 1. A reversed span means the
        // read has nothing in this section.
        const std::pair<int, int> span = alignment->getAlignedSeq(row, aceRowText, startCol, endCol - 1);
        if (span.first > span.second) continue;
        // A read is complete when it ends in this section or when no further section follows; only
        // then are its PHD fields set and its BAM entry written.
        const bool complete = lastSection || alignment->getPaddedEndPos(row) <= endCol;

        if (rec == nullptr) {
            OutputRead* r = takeOutputRead();
            r->seqId = id;
            r->alignStart = alignment->getSeqPos(row, span.first, 2);
            r->alignEnd = alignment->getSeqPos(row, span.second, 1);
            r->complemented = alignment->rows[size_t(row)].isReverse ? 1 : 0;
            r->sectionSeq = seqNum;
            // Named now as well as when complete: a record that is never continued keeps this name.
            setACEReadAccnoAssy(alignment, row, r, scaffoldIdx);
            Sequence* s = nullptr;
            if (building) {
                if (aceOn) {
                    s = fetchAssyRead(*this, id, r);
                    // Half as much again leaves room for gap stars: 400 bases reserve 616.
                    acetext::keepRoom(r->alignedSeq, size_t(r->rawLength) * 3 / 2 + 16);
                    if (bam) acetext::keepRoom(r->refText, size_t(r->rawLength) * 3 / 2 + 16);
                } else {
                    r->clipStart = r->clipEnd = r->rawLength = 0;
                }
                const bool raw = context->aceReadMode == Context::ACE_READ_RAW_MODE;
                // Raw mode shows the whole read around the alignment, otherwise just the clipped
                // part. These limits must be set before the parts are cut.
                r->phdStart = raw ? 1 : r->clipStart;
                r->phdEnd = raw ? r->rawLength : r->clipEnd;
                if (bam) {
                    bamProxy->assignRefCol(id, span.first - startCol);
                    bamProxy->assignRefPos(id, posMap.at(size_t(span.first)));
                }
                if (aceOn) {
                    const int leftLen = cutReadParts(*this, r, true);
                    // Counts from 1 and points at the first base of the left part: offset 200,
                    // column 10 and a left part of 4 give 207. It drops to 0 or below when the
                    // left part hangs over the start of the contig. The offset was taken before
                    // this section was added to the consensus.
                    r->paddedStart = (contigOffset + span.first - startCol + 1) - leftLen;
                }
                acetext::padsToStars(aceRowText);
                if (complete && aceOn) setACEReadPhdInfoAssy(s, r);
            }
            r->alignedSeq.assign(aceRowText.c_str(), size_t(aceRowText.getLen()));
            if (bam) {
                // Only a read that goes on into the next section keeps its reference row.
                if (alignment->getPaddedEndPos(row) > endCol)
                    r->refText.assign(aceSectionText.c_str(), size_t(aceSectionText.getLen()));
                // A read that begins and completes here uses the section text directly; one that
                // continues collects its reference row in refText.
                if (complete) writeBamEntry(r, aceSectionText.c_str(), size_t(aceSectionText.getLen()));
            }
            ctg->numReads++;
            ace.numReads++;
            ctg->reads.emplace(id, std::make_pair(1, r));
            continue;
        }

        rec->alignEnd = alignment->getSeqPos(row, span.second, 1);
        rec->sectionSeq = seqNum;
        // The end position is part of the name, so a grown piece is named again, and before the
        // PHD fields that rely on the name are set.
        if (aceOn && (isotigOutput || complete)) setACEReadAccnoAssy(alignment, row, rec, scaffoldIdx);
        if (building) {
            acetext::padsToStars(aceRowText);
            rec->alignedSeq.append(aceRowText.c_str(), size_t(aceRowText.getLen()));
            Sequence* s = nullptr;
            if (aceOn) {
                // The shared buffer holds some other read by now, so the bases are fetched again
                // before the new right part is cut.
                s = fetchAssyRead(*this, id, rec);
                cutReadParts(*this, rec, false);
            }
            if (complete) {
                if (aceOn) setACEReadPhdInfoAssy(s, rec);
                if (bam) writeBamEntry(rec);
            }
        }
    }

    if (!lastSection) return;
    // Contig end: count, then write or discard the contig.
    if (ace.contigOpen) closeCurrentACEContig();
    if (scaffoldIdx >= 0) curContig->numReads = ctg->numReads;
    const std::vector<bool>& use = scaffoldList->contigFlags;
    const bool wanted = ctg->number >= 0 && size_t(ctg->number) < use.size() && use[size_t(ctg->number)];
    if (mode == Context::ACE_DIR_MODE && scaffoldIdx >= 0 && aceContigFile != nullptr)
        rewriteAceDirHeader(aceContigFile->file(), aceContigHeaderPos, 1, int(ctg->reads.size()));
    if (scaffoldIdx < 0 && aceContigFile != nullptr) {  // closed without records: no file either
        results.discard(aceContigFile);
        aceContigFile = nullptr;
    }
    if (!wanted && scaffoldIdx >= 0 && aceOn) {
        // Takes back all that opening the contig had counted, so the totals in the final header
        // cover written contigs only. The records go to the pool before the contig is deleted, and
        // the return keeps the code below from touching it.
        ace.numReads -= ctg->numReads;
        ctg->clearRdInfo(outReads);
        delete ctg;
        ace.contigs.pop_back();
        ace.contigIdx--;
        if (aceContigFile != nullptr) results.discard(aceContigFile);
        aceContigFile = nullptr;
        return;
    }
    if (aceOn && scaffoldIdx >= 0) {
        FILE* out = mode == Context::ACE_DIR_MODE ? aceContigFile->file() : ace.aceFile;
        SAFE_ASSERT_TEXT(ctg->sizeBaseSegSeqIds() == ctg->getNumContigBases(),
                         "ACEStats.oCtg[ACEStats.contigCounter - 1]->sizeBaseSegSeqIds() == "
                         "ACEStats.oCtg[ACEStats.contigCounter - 1]->getNumContigBases()");
        SAFE_ASSERT_TEXT(int(ace.contigs.size()) == ace.contigIdx, "(int) ACEStats.oCtg.size() == ACEStats.contigCounter");

        // Base segments: a new one where the read changes or its position jumps.
        aceSegments.clear();
        const auto& bs = ctg->baseSegs;
        for (size_t c = 0; c < bs.size(); c++) {
            // Columns supplied as (7,10) (7,11) (7,11) (9,4) give segments 1 to 3 for read 7 and 4
            // to 4 for read 9. A repeated position is a gap, and steps down are allowed for
            // complemented reads.
            const bool starts = c == 0 || bs[c].first != bs[c - 1].first || std::abs(bs[c].second - bs[c - 1].second) > 1;
            if (!starts) continue;
            if (!aceSegments.empty()) aceSegments.back().last = int(c);
            aceSegments.push_back(AceSegment{int(c) + 1, int(bs.size()), nullptr});
        }
        // Filtering happens in place; kept never passes the segment being looked at.
        size_t kept = 0;
        for (AceSegment& seg : aceSegments) {
            // The last column of the segment decides which piece of the read is named: the first
            // whose range covers that position. If none does, the last piece with that id is used.
            const std::pair<int, int>& at = bs[size_t(seg.last - 1)];
            const OutputRead* pick = nullptr;
            for (auto it = ctg->reads.find(at.first); it != ctg->reads.end() && it->first == at.first; ++it) {
                const OutputRead* r = it->second.second;
                pick = r;
                const int lo = r->complemented ? r->alignEnd : r->alignStart;
                const int hi = r->complemented ? r->alignStart : r->alignEnd;
                if (lo <= at.second && at.second <= hi) break;
            }
            // A column whose supplier has no record here cannot be named: it joins no segment.
            if (pick != nullptr) aceSegments[kept++] = AceSegment{seg.first, seg.last, pick};
        }
        aceSegments.resize(kept);

        // Gives the columns including gaps, the reads and the segments left after filtering, which
        // is why the segments are worked out before anything is written.
        fprintf(out, "\nCO %s %d %d %d U\n", ctg->name.c_str(), int(ctg->consensus.size()), int(ctg->reads.size()),
                int(aceSegments.size()));
        int col = 0;
        writeAceWrapped(out, ctg->consensus.data(), ctg->consensus.size(), col);
        fputs("\n\nBQ\n", out);
        writeAceQualities(out, ctg->quals, true);
        fputs("\n\n", out);
        // The AF lines and the RD records below walk the same index, so both list the reads in the
        // same order.
        for (const auto& e : ctg->reads) {
            const OutputRead* r = e.second.second;
            fprintf(out, "AF %s %c %d\n", r->name.c_str(), r->complemented ? 'C' : 'U', r->paddedStart);
        }
        fputc('\n', out);
        for (const AceSegment& seg : aceSegments) fprintf(out, "BS %d %d %s\n", seg.first, seg.last, seg.read->name.c_str());
        for (const auto& e : ctg->reads) writeAceReadRecord(out, e.second.second);
        if (mode == Context::ACE_DIR_MODE) {
            // The contig's file is finished at once rather than at the end of the phase, and the
            // cleared pointer lets the next contig start its own.
            results.commitNow(aceContigFile);
            aceContigFile = nullptr;
        }
    }
}
