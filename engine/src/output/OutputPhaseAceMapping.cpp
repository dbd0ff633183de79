/*
 * Turns a mapping alignment, handed over one column section at a time, into ACE contigs and BAM
 * entries, with the reference row serving as the ACE contig's consensus. buildSectionRowText can
 * cut a section's row text ahead of time; addChordRegionsToACE uses that text when it fits and
 * otherwise cuts the rows itself. The open contig and its read records live in aceStats between
 * calls, so sections must arrive in order with consecutive numbers, or a read's pieces are not
 * joined. ACE text is written when the scaffold changes or the target region is left, while a BAM
 * entry is written once its read is complete.
 */
#include "output/OutputPhase.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "consensus/Alignment.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/BamProxy.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/IntNull.h"

#include "OutputPhaseAceText.h"

namespace {

// The search is case-sensitive and matches anywhere in the name: "mycontig7" counts, "Contig7"
// does not.
bool hasContigWord(const std::string& s) {
    return s.find("contig") != std::string::npos || s.find("scaffold") != std::string::npos;
}

/// Raw bases of the decoded read into raw; the record's clip fields and shown range.
void loadMappedRead(const Context* ctx, const SeqCache* store, const Sequence* s, OutputRead* r, stringbuffer& raw) {
    raw.clear();
    // clipOffset counts from 0 while the record's clip range is 1-based and inclusive. An offset
    // of 4 and a length of 90 give clipStart 5 and clipEnd 94.
    s->bases.getSequence(raw, 0, s->bases.seqlen);
    r->clipStart = s->clipOffset + 1;
    r->clipEnd = s->clipOffset + s->length;
    r->rawLength = s->bases.seqlen;
    // The full raw read is shown except in trimmed mode or for a paired read from an SFF file;
    // those show just the clip range. phdStart and phdEnd later bound the unaligned ends that
    // cutMappedParts takes.
    const bool whole = ctx->aceReadMode != Context::ACE_READ_TRIMMED_MODE &&
                       (!acetext::fromSffFile(store, r->seqId) || !store->isPairedRead(r->seqId));
    r->phdStart = whole ? 1 : r->clipStart;
    r->phdEnd = whole ? r->rawLength : r->clipEnd;
}

/// Cuts rightSeq (and with left, leftSeq) from raw; returns the left part's length.
int cutMappedParts(OutputRead* r, const stringbuffer& raw, bool left) {
    const bool comp = r->complemented != 0;
    // alignStart and alignEnd count within the clipped read, so both are shifted into raw
    // coordinates. With clipStart 5 and alignStart 11, F is 15, and a forward read shown whole
    // gets raw bases 1 to 14 as its left part. On a complemented read the alignment runs down the
    // raw bases, so the left part lies above F and the right part below E.
    const int F = r->clipStart + r->alignStart - 1, E = r->clipStart + r->alignEnd - 1;
    if (left) {
        if (!comp)
            acetext::cutPart(r->leftSeq, raw, r->phdStart, F - 1, false);
        else
            acetext::cutPart(r->leftSeq, raw, F + 1, r->phdEnd, true);
    }
    if (!comp)
        acetext::cutPart(r->rightSeq, raw, E + 1, r->phdEnd, false);
    else
        acetext::cutPart(r->rightSeq, raw, r->phdStart, E - 1, true);
    // With left false the size is that of the leftSeq cut by an earlier call, which stays valid
    // because alignStart does not move when a read is extended.
    return int(r->leftSeq.size());
}

/// Bytes of row text a worker keeps for one section (a deeper one: the writer cuts its rows).
constexpr int kMaxSectionRowText = 1 << 22;

/// Appends the row's aligned text over columns [startCol, endCol) to out, pads as '*' when
/// stars; bases (if given) gets the number of its non-pad characters. Returns getAlignedSeq's span.
std::pair<int, int> appendRowText(const Alignment* a, int row, stringbuffer& out, int startCol, int endCol,
                                  bool stars, int* bases) {
    const int from = out.getLen();
    // getAlignedSeq takes an inclusive last column, hence endCol - 1. Counting starts at the old
    // end of the buffer, so rows appended earlier are left alone.
    const std::pair<int, int> span = a->getAlignedSeq(row, out, startCol, endCol - 1);
    char* p = out.data();
    int n = 0;
    for (int i = from, end = out.getLen(); i < end; i++) {
        if (p[i] != '-')
            n++;
        else if (stars)
            p[i] = '*';
    }
    if (bases != nullptr) *bases = n;
    return span;
}

}  // namespace

// Concatenates the text of all rows of a section into job->rowText and notes each row's offset,
// length and column span in rowSpans. An empty rowSpans is the signal that nothing was prepared,
// and addChordRegionsToACE then cuts the rows itself.
void OutputPhase::buildSectionRowText(ScaffoldIterJob* job) const {
    job->rowText.clear();
    job->rowSpans.clear();
    const Alignment* a = job->alignment;
    if (!context->isMapping() || a == nullptr || job->otherIdSection || job->alignEndCol <= job->alignStartCol) return;
    const bool aceOn = context->aceMode != Context::NO_ACE_MODE;
    if (!job->fullAlignment && !aceOn && !bamOutput) return;  // the section makes no ACE or BAM rows
    // Must be the same condition as building in addChordRegionsToACE; if the two differ, the
    // prepared text is ignored there.
    const bool stars = aceOn || (bamOutput && bamProxy != nullptr);
    job->rowTextStars = stars;
    job->refRowBases = 0;
    const int rows = a->getNumRows();
    job->rowSpans.resize(size_t(rows));
    for (int row = 0; row < rows; row++) {
        SectionRowText& t = job->rowSpans[size_t(row)];
        t.offset = job->rowText.getLen();
        const std::pair<int, int> span = appendRowText(a, row, job->rowText, job->alignStartCol, job->alignEndCol,
                                                       stars, row == 0 ? &job->refRowBases : nullptr);
        t.first = span.first;
        t.last = span.second;
        t.length = job->rowText.getLen() - t.offset;
        // Tested after each append, so the buffer can pass the limit of 4194304 bytes by up to one
        // row. Both containers are emptied together, since a partly filled rowSpans would be taken
        // as usable for all rows.
        if (job->rowText.getLen() > kMaxSectionRowText) {
            job->rowText.clear();
            job->rowSpans.clear();
            return;
        }
    }
}

// Handles one section in four steps: write and release the ACE contig if the scaffold or region
// changed, open or close the mapped contig, append the reference row to the consensus, then extend
// or create a record for each read row. Each step relies on the state left by the one before, so
// their order matters.
void OutputPhase::addChordRegionsToACE(int scaffoldIdx, AnnotatedRegion* extTargetRegion, bool inContig,
                                       bool contigEnd, int contigId, Alignment* alignment, int startCol, int endCol,
                                       int seqNum, const ScaffoldIterJob* rows) {
    ACEInfo& ace = aceStats;
    OutputContig* work = ace.workContig;
    const int mode = context->aceMode;
    const bool aceOn = mode != Context::NO_ACE_MODE;
    const bool bam = bamOutput && bamProxy != nullptr;
    const bool building = bam || aceOn;
    // Records held at the previous section (a batch's last) are written once this section has
    // shown which of their reads go on: those are met again below and written when complete.
    bamHeldPrev.swap(bamHeld);
    struct HeldWriter {
        OutputPhase* phase;
        int seqNum;
        // Running this in the destructor covers every return below, including the early ones, so
        // no held record stays unwritten when a section turns out to be empty or outside the
        // regions.
        ~HeldWriter() { phase->writeHeldBamEntries(seqNum); }
    } heldWriter{this, seqNum};
    // A row that reaches the end of a batch's last section may go on in the next one.
    const bool batchEnd = rows != nullptr && rows->batchEnds && !contigEnd;
    // A negative value means not yet determined; the project is asked once and the answer kept. A
    // project without targeted regions counts as being in region everywhere.
    if (aceTargeted < 0) aceTargeted = projectHasTargetedRegions() ? 1 : 0;
    const bool inRegion = aceTargeted == 0 || extTargetRegion != nullptr;

    // Outside the extended target regions nothing is made.
    if (!inRegion && !ace.inRegion) return;

    // ACE contig switch: write and release the open one, start the next.
    if (scaffoldIdx != ace.curScaffold || inRegion != ace.inRegion) {
        // Leaving a region on the same scaffold gives finish without start. Moving to another
        // scaffold inside a region gives both, provided the section has columns.
        const bool open = ace.inRegion && ace.numContigs > 0;
        const bool finish = open && (scaffoldIdx != ace.curScaffold || !inRegion);
        const bool wouldStart = (!open || finish) && inRegion;
        const bool start = wouldStart && endCol > startCol;
        // The mapped contig has to be closed while it still exists, because the release below
        // deletes all entries of ace.contigs.
        if (ace.contigOpen) closeCurrentACEContig();
        if (finish) {
            // The read count is known only now, so it goes into the space left blank when the
            // contig's file was begun.
            if (mode == Context::ACE_DIR_MODE && aceContigFile != nullptr)
                rewriteAceDirHeader(aceContigFile->file(), aceContigHeaderPos, 1, work->numReads);
            if (aceOn) {
                FILE* out = mode == Context::ACE_DIR_MODE && aceContigFile != nullptr ? aceContigFile->file() : ace.aceFile;
                if (out != nullptr) {
                    const std::string& name = ace.contigName;
                    const int len = int(work->consensus.size());
                    fprintf(out, "\nCO %s %d %d %d U\n", name.c_str(), len, work->numReads, 1);
                    int col = 0;
                    writeAceWrapped(out, work->consensus.data(), work->consensus.size(), col);
                    fputs("\n\nBQ\n", out);
                    writeAceQualities(out, work->quals, false);
                    fprintf(out, "\n\nAF %s U 1", name.c_str());
                    // This loop and the RD loop below walk the same container, so the AF lines and
                    // read records come out in the same order. The reference precedes both, as it
                    // was counted in numReads when the contig started.
                    for (const auto& e : ace.reads) {
                        const OutputRead* r = e.second.second;
                        fprintf(out, "\nAF %s %c %d", r->name.c_str(), r->complemented ? 'C' : 'U', r->mapStart);
                    }
                    fprintf(out, "\nBS 1 %d %s", len, name.c_str());
                    fprintf(out, "\n\nRD %s %d 0 0\n", name.c_str(), len);
                    col = 0;
                    // The reference is contig consensus and also the first read of the contig, so
                    // its text is written a second time as a read that spans 1 to len.
                    writeAceWrapped(out, work->consensus.data(), work->consensus.size(), col);
                    fprintf(out, "\n\nQA 1 %d 1 %d", len, len);
                    fprintf(out, "\nDS CHROMAT_FILE: %s PHD_FILE: %s.phd.1 TIME: %s\n", name.c_str(), name.c_str(), acetext::kTime);
                    if (mode == Context::ACE_CONSED_MODE) writePhdEntry(nullptr, name, true, false, INTNULL, nullptr);
                    for (const auto& e : ace.reads) {
                        OutputRead* r = e.second.second;
                        if (mode == Context::ACE_CONSED_MODE && r->seqId == INTNULL)
                            writePhdEntry(nullptr, r->name, false, true, r->refIndex, r);
                        writeAceReadRecord(out, r);
                    }
                }
            }
            // Release: records to the pool, mapped contigs deleted (their indexes only point
            // into ace.reads), the pending record emptied.
            writeHeldBamEntries(seqNum);
            for (const auto& e : ace.reads) outReads.push_back(e.second.second);
            for (size_t i = ace.contigs.size(); i-- > 0;) delete ace.contigs[i];
            ace.contigs.clear();
            ace.contigIdx = 0;
            ace.reads.clear();
            work->numBases = work->numReads = 0;
            // Swapping with a temporary gives back the memory of a long consensus, which clear()
            // may keep.
            std::string().swap(work->consensus);
            std::string().swap(work->quals);
            work->consensus.reserve(1000);
            work->quals.reserve(1000);
            ace.contigOpen = false;
            // If no new contig starts now, this leaves the stored state different from an
            // in-region section, so the next one enters the switch again.
            ace.inRegion = false;
            if (aceContigFile != nullptr) {
                results.commitNow(aceContigFile);
                aceContigFile = nullptr;
            }
        }
        if (start) {
            ace.numContigs++;
            ace.numReads++;
            // Counts the reference row as a read of the contig.
            work->numReads++;
            std::string& name = ace.contigName;
            name = alignment->getRefAccNo();
            // Together with the ".read" suffix given to reads, this keeps a reference and a read
            // with the same accession apart: "contig7" becomes "contig7.ref" here. A target region
            // from 100 to 250 then adds ":100-250".
            if (hasContigWord(name)) name += ".ref";
            if (extTargetRegion != nullptr) {
                char buf[48];
                snprintf(buf, sizeof buf, ":%d-%d", int(extTargetRegion->start), int(extTargetRegion->end));
                name += buf;
            }
            if (mode == Context::ACE_DIR_MODE) {
                if (!acetext::plainName(name))
                    die("Error:  The ACE contig name '%s' cannot be used as a file name.\n", name.c_str());
                aceContigFile = results.add(ace.dirPath + "/" + name + ".ace");
                FILE* f = aceContigFile->file();
                fputs("AS ", f);
                // The position is remembered because the header's counts are filled in over the
                // blanks when the contig is finished.
                aceContigHeaderPos = int64_t(ftello(f));
                fprintf(f, "%*s\n", acetext::kPlaceholder, "");
            }
        }
        // A switch that found no columns to start on is tried again by the next section.
        if (!wouldStart || start) {
            ace.curScaffold = scaffoldIdx;
            ace.inRegion = inRegion;
        }
    }

    // Mapped contig: opened by a contig section, closed by the next section outside contigs.
    if (!ace.contigOpen && inContig) {
        OutputContig* c = new OutputContig();
        c->open = true;
        c->numBases = c->numReads = 0;
        // The 1-based padded position where the contig begins in the reference consensus. It has
        // to be taken before this section's reference text is appended: with 500 characters so
        // far, the start is 501.
        c->start = int(work->consensus.size()) + 1;
        c->number = contigId;
        char buf[32];
        snprintf(buf, sizeof buf, "contig%05d", contigId);
        c->name = buf;
        c->consensus.reserve(1000);
        c->quals.reserve(1000);
        ace.contigs.push_back(c);
        ace.contigIdx++;
        ace.contigOpen = true;
    } else if (ace.contigOpen && !inContig) {
        closeCurrentACEContig();
    }
    // Stands after the contig handling so that a section without columns can still open or close a
    // mapped contig.
    if (!inRegion || endCol == startCol) return;

    // The rows' text from the section's worker when it was built for these columns.
    const bool built = rows != nullptr && rows->alignment == alignment && !rows->rowSpans.empty() &&
                       rows->alignStartCol == startCol && rows->alignEndCol == endCol &&
                       rows->rowTextStars == building;

    // Reference row: the ACE contig's consensus.
    const int sectionOffset = int(work->consensus.size());
    aceRefText.clear();
    if (building) {
        int bases = 0;
        if (built) {
            const SectionRowText& t = rows->rowSpans[0];
            const char* text = rows->rowText.c_str() + t.offset;
            aceRefText.assign(text, text + t.length);
            bases = rows->refRowBases;
        } else {
            appendRowText(alignment, 0, aceRefText, startCol, endCol, true, &bases);
        }
        // Qualities exist for real bases only, while the consensus keeps its pads. The text
        // "AC*GT" adds five characters to the consensus but four qualities of 30.
        work->quals.append(size_t(bases), char(30));
        work->numBases += bases;
        work->consensus.append(aceRefText.c_str(), size_t(aceRefText.getLen()));
        if (bam) bamProxy->assignRefId(alignment->getRowSeqId(0), false);
    }
    OutputContig* mapped = ace.contigOpen ? ace.contigs.back() : nullptr;

    for (int row = 0; row < alignment->getNumRows(); row++) {
        if (alignment->rows[size_t(row)].isRef) continue;
        const int id = alignment->getRowSeqId(row);
        const int posAtStart = alignment->getSeqPos(row, startCol, 2);
        OutputRead* rec = nullptr;
        // One read id can have several records, one for each separate aligned stretch. A record
        // goes on only if it was updated in the section just before and its next read base is the
        // one at startCol: after alignEnd 120 that is 121 on a forward read and 119 on a
        // complemented one.
        for (auto it = ace.reads.find(id); it != ace.reads.end() && it->first == id; ++it) {
            OutputRead* r = it->second.second;
            if (r->alignEnd + (r->complemented ? -1 : 1) == posAtStart && r->sectionSeq + 1 == seqNum) {
                rec = r;
                break;
            }
        }
        // A row that begins after startCol is a new alignment even when the read positions happen
        // to join, so it gets its own record.
        if (rec != nullptr && alignment->getPaddedStartPos(row) > startCol) rec = nullptr;
        if (rec != nullptr && bam) rec->refText.append(aceRefText.c_str(), size_t(aceRefText.getLen()));
        // The row's bases, pads as '*' when building.
        const char* rowText;
        size_t rowLen;
        std::pair<int, int> span;
        if (built) {
            const SectionRowText& t = rows->rowSpans[size_t(row)];
            span = std::make_pair(t.first, t.last);
            rowText = rows->rowText.c_str() + t.offset;
            rowLen = size_t(t.length);
        } else {
            aceRowText.clear();
            span = appendRowText(alignment, row, aceRowText, startCol, endCol, building, nullptr);
            rowText = aceRowText.c_str();
            rowLen = size_t(aceRowText.getLen());
        }
        // The row has no text within these columns, so no record is made or changed.
        if (span.first > span.second) continue;
        // With endCol 1000, a row ending at 950 is complete and can be written now, and one ending
        // at 1200 goes on. One ending at exactly 1000 in a batch's last section also counts as
        // complete, but its BAM entry is held until the next section shows whether the read
        // continues.
        const bool complete = contigEnd || alignment->getPaddedEndPos(row) <= endCol;
        const bool hold = batchEnd && alignment->getPaddedEndPos(row) == endCol;

        if (rec == nullptr) {
            OutputRead* r = takeOutputRead();
            r->seqId = id;
            r->alignStart = alignment->getSeqPos(row, span.first, 2);
            r->alignEnd = alignment->getSeqPos(row, span.second, 1);
            r->sectionSeq = seqNum;
            r->complemented = alignment->rows[size_t(row)].isReverse ? 1 : 0;
            // Needs seqId, alignStart and alignEnd to be set already, because the name can include
            // the aligned range.
            setACEReadAccnoMapping(alignment, row, r);
            if (building) {
                Sequence* s = seqCache->getSequence(id, true, true, false, false);
                setACEReadTemplateMapping(s, r);
                // First the 1-based consensus position of the first aligned column, then moved
                // back by the left part's length. With 500 characters before this section and the
                // row starting 10 columns in, it is 511, and a left part of 14 bases makes it 497.
                // Near the contig's beginning the result can be zero or negative.
                r->mapStart = sectionOffset + span.first - startCol + 1;
                if (bam) {
                    bamProxy->assignRefCol(id, span.first - startCol);
                    bamProxy->assignRefPos(id, alignment->getReferencePos(span.first));
                }
                if (s != nullptr) {
                    loadMappedRead(context, seqCache, s, r, aceRawBases);
                    acetext::keepRoom(r->alignedSeq, size_t(r->rawLength) * 3 / 2 + 16);
                    if (bam) acetext::keepRoom(r->refText, size_t(r->rawLength) * 3 / 2 + 16);
                    r->mapStart -= cutMappedParts(r, aceRawBases, true);
                }
                // A read that goes on gets its PHD entry from the later section that completes it,
                // since the right part and the name still change until then.
                if (complete && mode == Context::ACE_CONSED_MODE) writePhdEntry(s, r->name, false, false, INTNULL, r);
            }
            r->alignedSeq.assign(rowText, rowLen);
            if (bam) {
                // Only a read that goes on (or may) into the next section keeps its reference row.
                if (alignment->getPaddedEndPos(row) > endCol || hold)
                    r->refText.assign(aceRefText.c_str(), size_t(aceRefText.getLen()));
                if (hold)
                    bamHeld.push_back(r);
                else if (complete)
                    writeBamEntry(r, aceRefText.c_str(), size_t(aceRefText.getLen()));
            }
            ace.reads.emplace(id, std::make_pair(1, r));
            ace.numReads++;
            if (inContig && mapped != nullptr) {
                // The mapped contig shares the pointer; the record itself returns to the pool
                // through ace.reads.
                mapped->reads.emplace(id, std::make_pair(1, r));
                mapped->numReads++;
            }
            work->numReads++;
            continue;
        }

        rec->alignEnd = alignment->getSeqPos(row, span.second, 1);
        // Marks the read as met in this section: the next section may extend it, and
        // writeHeldBamEntries will leave it out.
        rec->sectionSeq = seqNum;
        // The name is built anew because alignEnd moved: a suffix ".1-120" may become ".1-240", or
        // vanish once the whole read is aligned.
        setACEReadAccnoMapping(alignment, row, rec);
        if (building && rowLen > 0) {
            rec->alignedSeq.append(rowText, rowLen);
            Sequence* s = seqCache->getSequence(id, true, true, false, false);
            if (s != nullptr) {
                SAFE_ASSERT_TEXT(s->getId() == rec->seqId, "s->getId() == read->getSeqId()");
                // The buffer is shared by all reads, so the bases are decoded again. Only the
                // right part is recut, replacing the one that ended at the old alignEnd.
                aceRawBases.clear();
                s->bases.getSequence(aceRawBases, 0, s->bases.seqlen);
                cutMappedParts(rec, aceRawBases, false);
            }
            if (complete) {
                if (mode == Context::ACE_CONSED_MODE) writePhdEntry(s, rec->name, false, false, INTNULL, rec);
                if (hold)
                    bamHeld.push_back(rec);
                else
                    writeBamEntry(rec);
            }
        }
        if (inContig && mapped != nullptr) mapped->reads.emplace(id, std::make_pair(1, rec));
    }

    // The open mapped contig's consensus.
    if (mapped != nullptr && aceOn && startCol < endCol) {
        for (int col = startCol; col < endCol; col++) {
            const char c = alignment->getConsensus(col);
            // Pads go into the consensus without a quality or a base count, so quals is shorter
            // than consensus whenever there are pads.
            if (c == '-') {
                mapped->consensus.push_back('*');
                continue;
            }
            const int q = alignment->getScore(col);
            // Letter case shows the score: an A scored 39 is stored as "a", one scored 40 as "A".
            mapped->consensus.push_back(char(q < 40 ? tolower((unsigned char)c) : toupper((unsigned char)c)));
            mapped->quals.push_back(char(q));
            mapped->numBases++;
        }
    }
}

// Called from the end of each section and before a contig's release. A held read whose sectionSeq
// equals seqNum was extended in the current section and has been written or held again there, so
// writing it here would duplicate it.
void OutputPhase::writeHeldBamEntries(int seqNum) {
    for (OutputRead* r : bamHeldPrev)
        if (r->sectionSeq != seqNum) writeBamEntry(r);
    bamHeldPrev.clear();
}

// Builds the name from the accession plus optional suffixes. It starts from an empty aceName each
// time, so calling it again for an extended read replaces the old name instead of adding to it.
void OutputPhase::setACEReadAccnoMapping(Alignment* alignment, int row, OutputRead* r) {
    const int id = r->seqId;
    aceName.clear();
    if (!context->sqoFlag) {
        aceRowAccno.clear();
        alignment->getRowAccNo(row, aceRowAccno);
        aceName.append(aceRowAccno.c_str(), size_t(aceRowAccno.getLen()));
    }
    if (context->sqoFlag || aceName.empty()) {  // sqo, or a row whose read is not loaded
        const char* a = seqCache->getAccno(id);
        if (a != nullptr) aceName.append(a);
    }
    char buf[40];
    if (!context->npoFlag) {  // the option npo is given
        snprintf(buf, sizeof buf, "SID%d", id);
        aceName.append(buf);
    }
    const int L = seqCache->getSeqLength(id);
    const int a = r->alignStart, b = r->alignEnd;
    // A complemented read has a greater than b, so its full range is L down to 1. For a length of
    // 400, the range 400 to 1 adds nothing, while 350 to 20 adds ".350-20".
    const bool partial = a < b ? (a > 1 || b < L) : (b > 1 || a < L);
    if (partial) {
        snprintf(buf, sizeof buf, ".%d-%d", a, b);
        aceName.append(buf);
    }
    if (id != INTNULL && r->refIndex == INTNULL && hasContigWord(aceName)) aceName.append(".read");
    acetext::keepRoom(r->name, 64);
    r->name.assign(aceName);
}

// Direction 'X' stays for unpaired reads and for paired SFF reads whose accession has no side
// marker. Other paired reads take their values from the annotation; s may be null, and then the
// direction is '\0' and both names are empty.
void OutputPhase::setACEReadTemplateMapping(Sequence* s, OutputRead* r) {
    r->direction = 'X';
    r->templateName.clear();
    r->libraryName.clear();
    const int id = r->seqId;
    if (!seqCache->isPairedRead(id)) return;
    if (acetext::fromSffFile(seqCache, id)) {
        const char* acc = seqCache->getAccno(id);
        const char* hit = acc != nullptr ? strstr(acc, "_left") : nullptr;
        char dir = 'F';
        if (acc != nullptr && hit == nullptr) {
            hit = strstr(acc, "_right");
            dir = 'R';
        }
        if (hit != nullptr) {
            // The template name is the accession up to the marker, so both halves of a pair share
            // it: "ABC_left" gives "ABC" with 'F', and "ABC_right" gives "ABC" with 'R'.
            r->templateName.assign(acc, size_t(hit - acc));
            r->direction = dir;
        }
        const int lib = seqCache->getLibraryId(id);
        const auto& libs = seqCache->pairInfo->libraries;
        // An id outside the library table leaves the library name empty.
        if (lib >= 0 && size_t(lib) < libs.size()) r->libraryName = libs[size_t(lib)].name;
        return;
    }
    if (s != nullptr && s->annot != nullptr) {
        r->templateName = s->annot->templateName;
        const char d = s->annot->direction;
        // Values other than 'F' and 'R' are stored as '\0', which keeps them distinct from the 'X'
        // of an unpaired read.
        r->direction = d == 'F' || d == 'R' ? d : '\0';
        r->libraryName = s->annot->library;
    } else {
        r->direction = '\0';
    }
}
