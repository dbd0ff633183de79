/*
 * Flattens the scaffolds into one list of regions and walks it at two levels. nextReadSection
 * chooses a batch of regions by the number of reads they need and loads, schedules or records
 * those reads; nextSection cuts the batch into sections for jobs, with context columns on both
 * sides. Callers take sections until nextSection returns false, then ask for the next batch, until
 * the list is used up. On-demand reading decodes reads shortly before their first section and
 * releases them after their last, which relies on jobs being handed back. The serial modes instead
 * share per-batch id lists, from which temporary files can be written.
 */
#include "contigs/ScaffoldIter.h"

#include <cerrno>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>

#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "contigs/ScaffoldIterJob.h"
#include "chords/ChordListWarm.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "reads/SequentialFileBuilder.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Prefetch.h"

// Shared by all iterators, because one in BuildSequential mode fills the lists and a later one in
// ReadSequential mode reads them by batch number.
std::vector<std::vector<int>> ScaffoldIter::seqIdList;

namespace {

constexpr int kSectionMinCols = 800;
constexpr int kSectionMaxCols = 1399;
constexpr size_t kReadBufInitial = 100000;

// Descriptors kept free for the read files, logs and the process's own needs.
constexpr rlim_t kSpareDescriptors = 64;

// Raises the soft descriptor limit as far as the hard limit allows; returns how many batch
// files may be open at once.
size_t batchFilesAtOnce(size_t want) {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 256;
    // Wanting 1000 files with a soft limit of 256 and a hard limit of 4096 raises the soft limit
    // to 1064 and allows 1000. With a hard limit of 512 it becomes 512 and allows 448.
    const rlim_t need = rlim_t(want) + kSpareDescriptors;
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < need) {
        struct rlimit raised = rl;
        raised.rlim_cur = (rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= need) ? need : rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    if (rl.rlim_cur == RLIM_INFINITY) return want;
    // At 128 descriptors or fewer half are used, since subtracting the spare 64 would leave little
    // or nothing. The result is at least 1, otherwise the pass loop in makeSIOTempFiles would not
    // advance.
    const rlim_t open = rl.rlim_cur > kSpareDescriptors * 2 ? rl.rlim_cur - kSpareDescriptors : rl.rlim_cur / 2;
    return std::max<size_t>(1, std::min<size_t>(want, size_t(open)));
}

// Sorts non-negative ids ascending: radix passes of 11 bits, as many as the largest id needs.
void sortIds(std::vector<int>& ids, std::vector<int>& tmp, std::vector<size_t>& counts) {
    if (ids.size() < 256) {
        std::sort(ids.begin(), ids.end());
        return;
    }
    const int top = *std::max_element(ids.begin(), ids.end());
    tmp.resize(ids.size());
    // A largest id of 5000 needs two passes, as 5000 >> 11 is 2 and 5000 >> 22 is 0. Shifts of 0,
    // 11 and 22 cover a non-negative int.
    for (int shift = 0; shift < 31 && (top >> shift) != 0; shift += 11) {
        // Counts are stored one place up, so that after the running sum counts[d] is the first
        // output slot of digit d. Ids are placed in their current order, which keeps the order of
        // the lower digits from earlier passes.
        counts.assign(2049, 0);
        for (int id : ids) counts[size_t((id >> shift) & 2047) + 1]++;
        for (size_t d = 1; d < counts.size(); d++) counts[d] += counts[d - 1];
        for (int id : ids) tmp[counts[size_t((id >> shift) & 2047)]++] = id;
        // After the swap ids holds the result whatever the number of passes, but the two vectors
        // also trade capacity. That is why reserveDecodeGroup sizes both.
        ids.swap(tmp);
    }
}

// FASTA reads may keep their qualities in a separate file; its bytes follow the record.
bool hasQualFile(const SeqFile* f) { return f->fileType == InputFile::FASTA_FILE && f->hasQual(); }

}  // namespace

// Builds the region list that the other methods index by position. The scaffolds' region counts
// must stay as they are while the iterator lives, since entries are decoded against them.
ScaffoldIter::ScaffoldIter(ChordMatrix* m, ScaffoldList* list, bool load, FileReadMode md)
    : matrix(m), seqCache(m->getSeqCache()), context(m->getSeqCache()->getContext()), scaffoldList(list),
      loadReads(load), mode(md) {
    const int r = seqCache->getNumSequences();
    if (r / READ_NUM_SEQ_THRESHOLD > 12) batchReadLimit = 300000;
    else if (r / READ_NUM_SEQ_THRESHOLD > 6) batchReadLimit = 200000;
    // Serial reading overrides the limit chosen above. Without the minimised disk use, a building
    // iterator also gets a builder, and buildSequentialFile does nothing when there is none.
    if (context->useSerialIO) {
        batchReadLimit = 2000000;
        seqCache->setFileReadMode(false);
        if (mode == BuildSequential) seqIdList.reserve(list->scaffolds.size());
        if (context->serialIOMinimizeDisk) sioGroupSize = 100000;
        else if (mode == BuildSequential) builder.reset(new SequentialFileBuilder(seqCache));
    }

    std::vector<std::pair<int, int>> order;  // (slot, seqLen)
    order.reserve(list->scaffolds.size());
    for (size_t i = 0; i < list->scaffolds.size(); i++)
        if (list->scaffolds[i] != nullptr) order.emplace_back(int(i), list->scaffolds[i]->getSeqLen());
    // Otherwise the longest scaffolds come first, with equal lengths in slot order so that the
    // batches are the same on each run. In mapping and cDNA mode the scaffolds keep slot order.
    if (!context->isMapping() && !context->cDNAMode) {
        std::sort(order.begin(), order.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
    }
    size_t regions = 0;  // an upper bound: both tracks of every scaffold
    for (const auto& o : order) regions += 2 * list->scaffolds[size_t(o.first)]->regions.size();
    scaffoldsRegions.reserve(regions);
    int totNumRegions = 0;
    for (const auto& o : order) {
        const Scaffold* s = list->scaffolds[size_t(o.first)];
        const int n = s->getNumRegions();
        for (int i = 0; i < n; i++) scaffoldsRegions.emplace_back(s->id, i);
        totNumRegions += n;
        const bool secondInUse = std::any_of(s->secondRegions.begin(), s->secondRegions.end(),
                                             [](const ChordRegion& c) { return c.scaffoldId != INTNULL; });
        // Second-track entries are numbered on from n, and all n are listed once one of them is in
        // use. With n = 5, entry 7 stands for secondRegions[2].
        if (secondInUse) {
            for (int j = 0; j < n; j++) scaffoldsRegions.emplace_back(s->id, n + j);
            totNumRegions += n;
        }
    }
    SAFE_ASSERT_TEXT(totNumRegions == (int)scaffoldsRegions.size(), "totNumRegions == (int)scaffoldsRegions.size()");
}

ScaffoldIter::~ScaffoldIter() {
    // With minimised disk use the lists stay, because makeSIOTempFiles still needs them after the
    // building iterator is gone.
    if (mode == BuildSequential && !context->serialIOMinimizeDisk) seqIdList.clear();
}

// Undoes the numbering from the constructor. The reference points into the scaffold itself, so
// code that trims a region works on a copy.
const ChordRegion& ScaffoldIter::regionAt(size_t pos) const {
    const std::pair<int, int>& e = scaffoldsRegions.at(pos);
    const Scaffold* s = scaffoldList->getScaffold(e.first);
    SAFE_ASSERT_TEXT(s != nullptr, "s != __null");
    const int n = s->getNumRegions();
    return e.second < n ? s->regions.at(size_t(e.second)) : s->secondRegions.at(size_t(e.second - n));
}

bool ScaffoldIter::isSecondTrack(size_t pos) const {
    const std::pair<int, int>& e = scaffoldsRegions[pos];
    return e.second >= scaffoldList->getScaffold(e.first)->getNumRegions();
}

ChordRegion ScaffoldIter::getScaffoldChordRegion(size_t pos) const { return regionAt(pos); }

// Starts where the last section ended. The early returns declare everything left to be one batch:
// with keepAll no reads are requested, and without loading the output list is just reset.
void ScaffoldIter::nextReadSection() {
    const size_t end = scaffoldsRegions.size();
    if (batchEndIter == end) return;
    if (seqCache->keepAll) {
        batchEndIter = end;
        return;
    }
    if (!loadReads) {
        seqCache->resetOutputSeqList(false);
        batchEndIter = end;
        return;
    }
    onDemand_ = mode == ReadRandom;
    if (onDemand_) {
        // Jobs held out (or reads pinned) beyond what the one-job plan foresaw.
        if (batchPeak_ > plannedPeak_) peakExcess_ = std::max(peakExcess_, batchPeak_ - plannedPeak_);
        batchPeak_ = plannedPeak_ = 0;
        seqCache->openOutputSeqList();
    }
    else seqCache->resetOutputSeqList(true);
    if (mode == BuildSequential) {
        if (context->serialIOMinimizeDisk && seqIdList.empty()) clearTempFiles();
        seqIdList.emplace_back();
    }

    // Rewind over about 100 columns of the section's scaffold: its reads serve as context.
    batchEndIter = sectionEndIter;
    if (batchEndIter < end) {
        const int sid = scaffoldsRegions[sectionEndIter].first;
        int cols = 0;
        // Whole regions are taken back, so the rewind may exceed the target: regions of 40 columns
        // give 120. It stops at the scaffold's start, as another scaffold is no context.
        while (batchEndIter > 0 && cols < SECTION_CONTEXT && scaffoldsRegions[batchEndIter - 1].first == sid) {
            batchEndIter--;
            cols += regionAt(batchEndIter).length();
        }
    }

    if (refBits_.empty()) {
        // References looked up per node would each cost a metadata miss: one bit per read instead.
        const int n = seqCache->getNumSequences();
        // Id 130 goes to word 2, bit 2. The extra word keeps the vector non-empty even without
        // reads, so the set is built once per iterator.
        refBits_.assign(size_t(n) / 64 + 1, 0);
        for (int id = 0; id < n; id++)
            if (seqCache->isRefSeq(id)) refBits_[size_t(id) >> 6] |= uint64_t(1) << (id & 63);
    }
    const bool build = mode == BuildSequential;
    if (build) {
        batchIds_.clear();
        // Chords of one batch can share reads; this byte per read keeps an id from entering the
        // list twice.
        inBatch_.assign(size_t(seqCache->getNumSequences()), 0);
    }
    if (onDemand_) startOnDemandBatch();
    int64_t cols = 0;
    auto readCount = [&]() {
        return int64_t(build || onDemand_ ? batchIds_.size() : seqCache->outputSeqIds.size());
    };
    // The rewind may have moved behind the cached lanes, so they are dropped and filled again at
    // the first position.
    laneStart_ = laneEnd_ = 0;
    // A batch closes only when it has reached the read limit and also spans more than
    // ALIGN_REGION_SECTION_LEN columns. Deep chords can therefore push it past the read limit, and
    // the test runs between regions, so the last one is taken whole.
    while (batchEndIter != end && (readCount() < batchReadLimit || cols <= ALIGN_REGION_SECTION_LEN)) {
        if (batchEndIter < laneStart_ || batchEndIter >= laneEnd_) fillLanes(batchEndIter);
        const std::vector<int>& ids = laneIds_[batchEndIter - laneStart_];
        const ChordRegion& r = regionAt(batchEndIter++);
        if (r.chordId == INTNULL) continue;
        // Counts the chord's full length even if the region shows part of it, because the chord's
        // whole read list is requested.
        cols += matrix->getChord(r.chordId)->getLength();
        for (const int id : ids) {
            if (onDemand_) {
                noteBatchRead(id, batchEndIter - 1);
            } else if (!build) {
                seqCache->addToOutputSeqList(id);
            } else if (!inBatch_[size_t(id)]) {
                inBatch_[size_t(id)] = 1;
                batchIds_.push_back(id);
            }
        }
    }

    switch (mode) {
        case ReadRandom:
            orderReleases();  // decoded by nextSection
            // Nodes for the most reads the batch's sections will hold at once: they then decode
            // into recycled nodes.
            {
                // Must follow orderReleases, whose order the plan replays. The plan assumes one
                // job at a time; peakExcess_ adds what earlier batches needed beyond their plans.
                const BatchPlan plan = planBatch();
                plannedPeak_ = plan.inUse;
                seqCache->noteListedLength(batchLongest_);
                seqCache->reserveListSlots(plannedPeak_ + peakExcess_);
                reserveDecodeGroup(plan.group);  // so that no section grows the sort buffers
            }
            break;
        case ReadSequential:
            if (!context->serialIOMinimizeDisk) {
                if (readCount() > 0) seqCache->readOutputSeqListSequential(batchNum);
            } else {
                // Temporary files are made a group at a time, when the first batch past the last
                // group is reached.
                if (sioFileIterEnd <= batchNum) makeSIOTempFiles(batchNum);
                seqCache->readOutputSeqListSequential(0, getSIOTempFilename(batchNum),
                                                      seqIdList.at(size_t(batchNum)));
            }
            break;
        case BuildSequential:
            // Ids were collected in order of first use, but writeSIOFiles merges the lists and
            // needs them ascending.
            std::sort(batchIds_.begin(), batchIds_.end());
            seqIdList.at(size_t(batchNum)) = batchIds_;
            break;
    }
    batchNum++;
}

// Collects the read ids of up to kWalkLanes regions at once, so that waiting for one chord's next
// node overlaps with work on the others. Ids stay separate per lane, because the caller consumes
// them region by region and may stop partway.
void ScaffoldIter::fillLanes(size_t pos) {
    laneStart_ = pos;
    laneEnd_ = std::min(scaffoldsRegions.size(), pos + kWalkLanes);
    ChordNodePtr at[kWalkLanes];
    for (size_t l = 0; l < laneEnd_ - laneStart_; l++) {
        laneIds_[l].clear();
        const ChordRegion& r = regionAt(laneStart_ + l);
        at[l] = r.chordId == INTNULL ? ChordNodePtr() : matrix->getChord(r.chordId)->getNodeList();
    }
    walkNodeListsSideBySide(at, laneEnd_ - laneStart_, [this](size_t l, ChordNodePtr cn) {
        const int id = cn->getSeqId();
        // Reference sequences are dropped here, so they reach neither the output list nor the id
        // lists; writeSIOFiles asserts this.
        if ((refBits_[size_t(id) >> 6] >> (id & 63)) & 1) return;
        laneIds_[l].push_back(id);
        if (onDemand_) {  // what noteBatchRead looks up, asked for ahead
            prefetchLine(&batchIdx_[size_t(id)]);
            seqCache->prefetchEntry(id);
        }
    });
}

// Runs after the rewind, so batchStart_ includes the leading context. inFlight_ is emptied too,
// which means jobs from the previous batch must be finished with their reads by now.
void ScaffoldIter::startOnDemandBatch() {
    const size_t numReads = size_t(seqCache->getNumSequences());
    if (batchIdx_.size() < numReads) {
        batchIdx_.resize(numReads, -1);
        // Room for a batch at its read limit and a quarter more (the last region may run over).
        const size_t room = std::min(numReads, size_t(batchReadLimit) + size_t(batchReadLimit) / 4);
        batchIds_.reserve(room);
        firstAt_.reserve(room);
        lastAt_.reserve(room);
    }
    // Only entries the last batch set are reset, which is cheaper than clearing one per read. It
    // has to come before batchIds_ is emptied.
    for (int id : batchIds_) batchIdx_[size_t(id)] = -1;
    batchIds_.clear();
    firstAt_.clear();
    lastAt_.clear();
    inFlight_.clear();
    batchLongest_ = 0;
    nextDecode_ = nextRelease_ = 0;
    batchStart_ = batchEndIter;
}

// Positions arrive in ascending order. Hence firstAt_ ends up sorted by index, which decodeEnd
// relies on, and overwriting lastAt_ leaves the latest use: a read seen at 4, 5 and 9 gets 4 and
// 9.
void ScaffoldIter::noteBatchRead(int id, size_t pos) {
    int& k = batchIdx_[size_t(id)];
    if (k < 0) {
        batchLongest_ = std::max(batchLongest_, seqCache->getSeqLength(id));
        k = int(batchIds_.size());
        batchIds_.push_back(id);
        firstAt_.push_back(pos);
        lastAt_.push_back(pos);
    } else {
        lastAt_[size_t(k)] = pos;
    }
}

// Gives indices into batchIds_, not read ids. With batchStart_ 10 and last uses 12, 10, 12 the
// order is 1, 0, 2.
void ScaffoldIter::orderReleases() {
    // Counting sort by last use; positions lie in [batchStart_, batchEndIter).
    posCount_.assign(batchEndIter - batchStart_ + 1, 0);
    for (size_t p : lastAt_) posCount_[p - batchStart_ + 1]++;
    for (size_t i = 1; i < posCount_.size(); i++) posCount_[i] += posCount_[i - 1];
    releaseOrder_.resize(lastAt_.size());
    for (size_t k = 0; k < lastAt_.size(); k++) releaseOrder_[posCount_[lastAt_[k] - batchStart_]++] = int(k);
}

// Takes the reads first used before ctxEnd, tops the group up to decodeGroupReads, then finishes
// the position it stopped in. Both callers check that firstAt_[from] lies before ctxEnd, so at
// least one read is taken and the look back at k - 1 stays within the group.
size_t ScaffoldIter::decodeEnd(size_t from, size_t ctxEnd) const {
    const size_t n = batchIds_.size();
    size_t k = from;
    while (k < n && (firstAt_[k] < ctxEnd || k - from < decodeGroupReads)) k++;
    while (k < n && firstAt_[k] == firstAt_[k - 1]) k++;
    return k;
}

// A dry run that changes no state. It returns the largest number of reads held at once and the
// largest decode group, and has to follow the same release and decode rules as loadSectionReads
// for those figures to fit.
ScaffoldIter::BatchPlan ScaffoldIter::planBatch() const {
    // The batch's sections walked as nextSection cuts them, each job given back before the next.
    const size_t n = batchIds_.size(), end = scaffoldsRegions.size();
    size_t decoded = 0, released = 0;
    BatchPlan plan;
    for (size_t pos = sectionEndIter; pos != batchEndIter && pos != end;) {
        const SectionSpan sp = spanAt(pos);
        while (released < releaseOrder_.size() && lastAt_[size_t(releaseOrder_[released])] < sp.ctxStart) released++;
        if (decoded < n && firstAt_[decoded] < sp.ctxEnd) {
            const size_t k = decodeEnd(decoded, sp.ctxEnd);
            plan.group = std::max(plan.group, k - decoded);
            decoded = k;
        }
        // The inner minimum keeps the unsigned difference from wrapping if more reads count as
        // released than decoded.
        plan.inUse = std::max(plan.inUse, decoded - std::min(decoded, released));
        pos = sp.end;
    }
    return plan;
}

// Finds the limits of the section starting here, together with its context, without moving the
// iterator. planBatch and nextSection both use it, so planned and real sections agree.
ScaffoldIter::SectionSpan ScaffoldIter::spanAt(size_t start) const {
    const size_t end = scaffoldsRegions.size();
    const int sid = scaffoldsRegions[start].first;
    const ChordRegion& first = regionAt(start);
    SectionSpan sp;
    // Leading context within the scaffold.
    sp.ctxStart = start;
    while (sp.ctxStart > 0 && sp.lead < SECTION_CONTEXT && scaffoldsRegions[sp.ctxStart - 1].first == sid) {
        sp.ctxStart--;
        sp.lead += regionAt(sp.ctxStart).length();
    }
    // The section: alike regions up to about 1400 columns; the first always joins.
    sp.end = start;
    while (sp.end != batchEndIter) {
        SAFE_ASSERT_TEXT(sp.end != end, "sectionEndIter != scaffoldsRegions.end()");
        const ChordRegion& r = regionAt(sp.end);
        if (isSecondTrack(sp.end) && r.contigNum != INTNULL) sp.secondTrack = true;
        // A section of 900 columns stops before a region of 600, since 1500 exceeds 1399. At 700
        // columns it would still take a region of 2000, being under the 800 minimum.
        if (sp.cols >= kSectionMinCols && sp.cols + r.length() > kSectionMaxCols) break;
        // nextSection describes the whole job by its first region, so a region that differs in
        // contig or target has to start a new section.
        if (r.inContig != first.inContig || r.contigNum != first.contigNum ||
            r.inTargetRegion != first.inTargetRegion || r.targetRegionIdx != first.targetRegionIdx ||
            scaffoldsRegions[sp.end].first != sid)
            break;
        sp.cols += r.length();
        sp.end++;
    }
    // Trailing context.
    sp.ctxEnd = sp.end;
    // Trailing context also stops at the batch's end, because reads beyond it have not been
    // scheduled.
    while (sp.trail < SECTION_CONTEXT && sp.ctxEnd != batchEndIter && sp.ctxEnd != end &&
           scaffoldsRegions[sp.ctxEnd].first == sid)
        sp.trail += regionAt(sp.ctxEnd++).length();
    return sp;
}

void ScaffoldIter::reserveDecodeGroup(size_t group) {
    // Groups vary in size: room for a quarter more, in both sort buffers.
    if (decodeIds_.capacity() < group) decodeIds_.reserve(group + group / 4);
    if (sortTmp_.capacity() < group) sortTmp_.reserve(group + group / 4);
}

// Releases before it decodes, so that the new reads can reuse the room just given up.
void ScaffoldIter::loadSectionReads(const ScaffoldIterJob* job, size_t ctxStart, size_t ctxEnd) {
    // Context starts only grow: a read last used before the oldest unfinished section's start
    // is needed by no section still to come or still out.
    size_t oldest = ctxStart;
    // With the new section's context at 50 and jobs out from 30 and 42, the oldest start is 30: a
    // read last used at 29 can go, one last used at 30 stays.
    for (const auto& f : inFlight_) oldest = std::min(oldest, f.second);
    while (nextRelease_ < releaseOrder_.size() && lastAt_[size_t(releaseOrder_[nextRelease_])] < oldest) {
        if (nextRelease_ + 16 < releaseOrder_.size())
            seqCache->prefetchSlot(batchIds_[size_t(releaseOrder_[nextRelease_ + 16])]);
        if (nextRelease_ + 8 < releaseOrder_.size())
            seqCache->prefetchNode(batchIds_[size_t(releaseOrder_[nextRelease_ + 8])]);
        seqCache->releaseOutputSeq(batchIds_[size_t(releaseOrder_[nextRelease_++])]);
    }

    // Every read first used before firstAt_[nextDecode_] is decoded; decode whole positions.
    const size_t n = batchIds_.size();
    // Earlier groups may have decoded ahead, in which case nothing is read for this section.
    if (nextDecode_ < n && firstAt_[nextDecode_] < ctxEnd) {
        const size_t k = decodeEnd(nextDecode_, ctxEnd);
        reserveDecodeGroup(k - nextDecode_);
        // A copy is sorted because batchIds_ must keep its first-use order, matching firstAt_ and
        // lastAt_ by index.
        decodeIds_.assign(batchIds_.begin() + std::ptrdiff_t(nextDecode_), batchIds_.begin() + std::ptrdiff_t(k));
        sortIds(decodeIds_, sortTmp_, sortCounts_);
        seqCache->readOutputSeqs(decodeIds_.data(), decodeIds_.size());
        batchPeak_ = std::max(batchPeak_, size_t(std::max(0, seqCache->numCached)));
        nextDecode_ = k;
    }
    inFlight_.emplace_back(job, ctxStart);
}

// Passing a job in also hands it back: its earlier entry in inFlight_ is removed, which lets the
// reads it held be released. A job must not be reused while a worker is still on it.
bool ScaffoldIter::nextSection(ScaffoldIterJob* job) {
    // A job handed back is done with its section.
    for (size_t i = 0; i < inFlight_.size(); i++)
        if (inFlight_[i].first == job) {
            inFlight_.erase(inFlight_.begin() + std::ptrdiff_t(i));
            break;
        }
    const size_t end = scaffoldsRegions.size();
    // False covers two cases, the end of the list and the end of the batch; hasMoreReadSections
    // tells the caller whether another batch is to be asked for.
    if (sectionStartIter == end || sectionEndIter == batchEndIter) return false;
    SAFE_ASSERT_TEXT(sectionStartIter != batchEndIter && sectionStartIter != end,
                "sectionStartIter != batchEndIter && sectionStartIter != scaffoldsRegions.end()");
    sectionStartIter = sectionEndIter;
    const int sid = scaffoldsRegions[sectionStartIter].first;
    const Scaffold* s = scaffoldList->getScaffold(sid);
    SAFE_ASSERT_TEXT(s != nullptr, "s != __null");
    const ChordRegion first = regionAt(sectionStartIter);
    const SectionSpan sp = spanAt(sectionStartIter);

    SequenceAnnotator* annot = context->annotator;
    const bool targeted = annot != nullptr && annot->getNumTargetedRegionBases() > 0;
    if (targeted) {
        // Fetched again for each section, since consecutive sections may belong to scaffolds with
        // different references.
        targetRegions.clear();
        extTargetRegions.clear();
        annot->getTargetedRegions(s->refSeqId, targetRegions);
        annot->getExtendedTargetRegions(s->refSeqId, extTargetRegions);
    }

    const size_t ctxStart = sp.ctxStart, ctxEnd = sp.ctxEnd;
    const int lead = sp.lead, secCols = sp.cols, trail = sp.trail;
    job->secondTrack = sp.secondTrack;
    sectionEndIter = sp.end;

    if (onDemand_) loadSectionReads(job, ctxStart, ctxEnd);
    job->regions.clear();
    // Regions are copied into the job, so the trimming below leaves the scaffold's own regions
    // unchanged.
    for (size_t p = ctxStart; p < ctxEnd; p++) job->regions.push_back(regionAt(p));
    // Columns count from the job's first region: a lead of 250 and a section of 900 give 250 to
    // 1150, end exclusive, before trimming.
    job->sectionStartCol = lead;
    job->sectionEndCol = lead + secCols;
    job->scaffoldId = first.scaffoldId;
    job->sectionInContig = first.inContig != 0;
    job->sectionContigNum = first.inContig ? first.contigNum : INTNULL;

    // The batch's last section has no context after it: its rows stop at its end.
    job->batchEnds = sectionEndIter == batchEndIter && sectionEndIter != end;
    if (sectionEndIter == end) {
        job->contigEnds = job->scaffoldIdEnds = true;
    } else {
        // The next region may belong to the following batch. That is no obstacle, as its fields
        // come from the scaffold and need no reads.
        const ChordRegion& next = regionAt(sectionEndIter);
        const bool otherScaffold = scaffoldsRegions[sectionEndIter].first != sid;
        job->contigEnds = next.inContig != first.inContig || next.contigNum != first.contigNum ||
                          (first.contigNum == INTNULL && job->regions.front().contigNum != INTNULL) || otherScaffold;
        job->scaffoldIdEnds = next.inContig != first.inContig || next.scaffoldId != first.scaffoldId || otherScaffold;
    }

    job->otherIdSection = first.inContig && first.otherId > 0;
    job->targetRegion = job->extTargetRegion = nullptr;
    if (targeted) {
        // A negative or too large index leaves the pointer null.
        if (first.targetRegionIdx >= 0 && size_t(first.targetRegionIdx) < targetRegions.size())
            job->targetRegion = targetRegions[size_t(first.targetRegionIdx)];
        if (first.extTgtRegionIdx >= 0 && size_t(first.extTgtRegionIdx) < extTargetRegions.size())
            job->extTargetRegion = extTargetRegions[size_t(first.extTgtRegionIdx)];
    }

    // Context regions keep only their 100 columns next to the section.
    if (lead > 0 && job->regions.front().length() > SECTION_CONTEXT) {
        ChordRegion& r = job->regions.front();
        // Only the outermost region is cut; nearer ones stay whole. Context regions of 300 and 60
        // columns have 200 cut from the first, so the section start moves from 360 to 160 and its
        // end by the same amount.
        const int cut = r.length() - SECTION_CONTEXT;
        // A flipped region runs backwards, so the columns beside the section are those at its
        // startCol. Columns 0 to 300 become 200 to 300 unflipped and 0 to 100 flipped.
        if (!r.flipFlag) r.startCol = r.endCol - SECTION_CONTEXT;
        else r.endCol = r.startCol + SECTION_CONTEXT;
        job->sectionStartCol -= cut;
        job->sectionEndCol -= cut;
    }
    if (trail > 0 && job->regions.back().length() > SECTION_CONTEXT) {
        // Mirror image of the leading case. The section's columns need no shift, because this
        // region lies after them.
        ChordRegion& r = job->regions.back();
        if (!r.flipFlag) r.endCol = r.startCol + SECTION_CONTEXT;
        else r.startCol = r.endCol - SECTION_CONTEXT;
    }
    return sectionStartIter != batchEndIter && sectionStartIter != end;
}

void ScaffoldIter::buildSequentialFile() {
    if (builder) builder->buildSequentialFile(seqIdList);
}

// Stale files have to go before new lists are built, since makeSIOTempFiles takes an existing
// first file as a sign that its group is written. Names are collected and the directory closed
// before anything is unlinked.
void ScaffoldIter::clearTempFiles() {
    const std::string& dir = context->typeDir;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() >= 5 && name.compare(0, 4, ".SIO") == 0) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) unlink((dir + "/" + n).c_str());
}

std::string ScaffoldIter::getSIOTempFilename(int batch) const {
    return context->typeDir + "/.SIO" + std::to_string(batch);
}

uint64_t ScaffoldIter::getSeqIdByteSize(int seqId) const {
    SeqFile* f = seqCache->getSeqFile(seqId);
    uint64_t size = f->getFileByteSize(seqId);
    if (hasQualFile(f)) size += f->getQualByteSize(seqId);
    return size;
}

// Writes the record and then its qualities, which is the length getSeqIdByteSize reports; the
// buffer must hold both. pread takes its own offset and leaves the descriptor's file position
// alone.
void ScaffoldIter::readSeqIdBytes(int seqId, unsigned char* buf, uint64_t bufSize) const {
    SeqFile* f = seqCache->getSeqFile(seqId);
    const uint64_t readSize = f->getFileByteSize(seqId);
    const bool withQual = hasQualFile(f);
    const uint64_t qualSize = withQual ? f->getQualByteSize(seqId) : 0;
    SAFE_ASSERT_TEXT(readSize + qualSize <= bufSize, "readSize + qualSize <= readBufSize");
    FILE* fp = f->getFileFP();
    if (pread(fileno(fp), buf, readSize, off_t(f->getFileByteOffset(seqId))) != ssize_t(readSize))
        die("Error:  Unable to read input data file.\n");
    if (withQual) {
        FILE* qp = f->getQualFileFP();
        if (pread(fileno(qp), buf + readSize, qualSize, off_t(f->getQualByteOffset(seqId))) != ssize_t(qualSize))
            die("Error:  Unable to read data file.\n");
    }
}

// Groups are made strictly in order, each starting where the last one ended and capped at the
// number of lists.
void ScaffoldIter::makeSIOTempFiles(int batch) {
    SAFE_ASSERT_TEXT(batch == sioFileIterEnd, "curIterId == sioFileIterEnd");
    sioFileIterStart = batch;
    sioFileIterEnd = std::min(batch + sioGroupSize, int(seqIdList.size()));
    {
        // Only the group's first file is probed; if it opens, the whole group is taken as present.
        FILE* probe = fopen(getSIOTempFilename(batch).c_str(), "r");
        if (probe != nullptr) {
            fclose(probe);
            return;
        }
    }
    // Beyond the descriptor limit the batches are written in passes; each file gets the same
    // bytes as in one pass.
    const size_t perPass = batchFilesAtOnce(size_t(std::max(0, sioFileIterEnd - sioFileIterStart)));
    // With 1000 batches and 448 files per pass, the passes write 448, 448 and 104 files.
    for (int start = sioFileIterStart; start < sioFileIterEnd; start += int(perPass))
        writeSIOFiles(start, std::min(sioFileIterEnd, start + int(perPass)));
}

void ScaffoldIter::writeSIOFiles(int start, int end) {
    std::vector<FILE*> files;
    files.reserve(size_t(end - start));
    for (int b = start; b < end; b++) {
        const std::string path = getSIOTempFilename(b);
        FILE* f = FileWrite::open(path, "w");
        if (f == nullptr) {
            // errno is saved first, because closing the files already open may overwrite it.
            const int e = errno;
            for (FILE* o : files) fclose(o);
            FileWrite::failOpen(path, ("Error:  Unable to open SIO temporary file:  " + path + "\n").c_str(), e);
        }
        files.push_back(f);
    }
    // Merge the ascending id lists: each read is read once and written to every batch that needs it.
    typedef std::pair<int, int> Next;  // (read id, batch)
    // The smallest pending id is on top. Lists 5, 9 for batch 3 and 5, 7 for batch 4 read id 5
    // once and write it to both, then 7 to batch 4 and 9 to batch 3.
    std::priority_queue<Next, std::vector<Next>, std::greater<Next>> heap;
    std::vector<size_t> cursor(size_t(end - start), 0);
    for (int b = start; b < end; b++)
        if (!seqIdList[size_t(b)].empty()) heap.emplace(seqIdList[size_t(b)][0], b);
    if (ioBuf_.size() < kReadBufInitial) ioBuf_.resize(kReadBufInitial);
    bool ok = true;
    while (!heap.empty()) {
        const int id = heap.top().first;
        SAFE_ASSERT_TEXT(!seqCache->isRefSeq(id), "!seqCache->isRefSeq(nextSeqId)");
        const uint64_t size = getSeqIdByteSize(id);
        // Growing by the full initial size on top keeps slightly longer records from forcing a
        // resize each time.
        if (size > ioBuf_.size()) ioBuf_.resize(size_t(size) + kReadBufInitial);
        readSeqIdBytes(id, ioBuf_.data(), ioBuf_.size());
        // Drains the batches that want this id while its bytes are in the buffer. Each batch then
        // puts its next id on the heap, so the heap holds at most one entry per batch.
        while (!heap.empty() && heap.top().first == id) {
            const int b = heap.top().second;
            heap.pop();
            if (fwrite(ioBuf_.data(), 1, size_t(size), files[size_t(b - start)]) != size_t(size))
                FileWrite::fail(files[size_t(b - start)], "Error:  Unable to write SIO temporary files.\n", errno);
            const std::vector<int>& ids = seqIdList[size_t(b)];
            size_t& c = cursor[size_t(b - start)];
            if (++c < ids.size()) heap.emplace(ids[c], b);
        }
        if (!ok) break;
    }
    for (size_t i = 0; i < files.size(); ++i)
        FileWrite::close(files[i], getSIOTempFilename(start + int(i)), "Error:  Unable to write SIO temporary files.\n");
    if (!ok) die("Error:  Unable to write SIO temporary files.\n");
}

// Fetches the reads of a job's regions, context included, on the calling thread. newComputeSignals
// calls it before queueing the job, so the workers find the reads and their run caches already
// filled. Gaps and reference sequences are skipped.
void ScaffoldIter::loadSectionReads(ChordMatrix* matrix, const ScaffoldIterJob& job) {
    SeqCache* store = matrix->getSeqCache();
    for (const ChordRegion& r : job.regions) {
        if (r.chordId == INTNULL) continue;
        const Chord* c = matrix->getChord(r.chordId);
        if (c == nullptr) continue;
        for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
            const int id = cn->getSeqId();
            if (store->isRefSeq(id)) continue;
            // The same request as the alignment's row set-up; a loaded read is a lookup.
            Sequence* seq = store->getSequence(id, true, true, true, false);
            if (seq != nullptr) seq->getEndNmerBases();  // its run cache
        }
    }
}
