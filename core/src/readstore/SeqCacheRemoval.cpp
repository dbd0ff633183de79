/*
 * Removes whole read files from the store and supplies sequence descriptions. Removal first builds
 * old-to-new maps for files and sequence ids, then rebuilds the per-sequence lists from them, and
 * finally hands the id map to the pair data and the graph so that all use the same numbering.
 * Descriptions come from a rename table, from transcript annotations or from the sequence file,
 * depending on the project mode.
 */
#include "readstore/SeqCache.h"

#include <set>
#include <string>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/PairedEndInfo.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "util/InputFileStream.h"
#include "util/Util.h"

bool SeqCache::removeSFFFiles(const std::vector<int>& fileIdxs, ChordMatrix* graph,
                              std::map<int, std::pair<int, bool>>& seqIdMap) {
    const std::set<int> removed(fileIdxs.begin(), fileIdxs.end());
    // Maps an old file index to its new index and a kept flag. Removing file 1 of 0, 1, 2 gives 0
    // to (0, true), 1 to (1, false) and 2 to (1, true). When the flag is false the number is still
    // the old one and must not be used as a new index.
    std::map<int, std::pair<int, bool>> fileIndexMap;
    int next = 0;
    for (int i = 0; i < int(sfmList.size()); ++i)
        fileIndexMap[i] = removed.count(i) ? std::make_pair(i, false) : std::make_pair(next++, true);

    // The caller's map is rebuilt from scratch under the same scheme, with surviving ids numbered
    // from 0 without gaps.
    seqIdMap.clear();
    next = 0;
    for (int id = 0; id < int(scmList.size()); ++id) {
        const int fileIdx = scmList[size_t(id)].fileIdx();
        seqIdMap[id] = fileIndexMap[fileIdx].second ? std::make_pair(next++, true) : std::make_pair(id, false);
    }

    // The survivors are collected in new containers and swapped in afterwards, because the loop
    // still reads the old lists by old id.
    std::deque<SeqCacheMetadata> newList;
    std::deque<uint8_t> newErrors;
    StringSet newAccnos;
    int newSeqId = 0, newComplete = 0;
    for (int id = 0; id < int(scmList.size()); ++id) {
        SeqCacheMetadata e = scmList[size_t(id)];
        uint8_t errors = errorCounts[size_t(id)];
        if (e.hasFlag(SeqCacheMetadata::REF_SEQ)) {
            if (!seqIdMap[id].second) continue;
            errors = 0;
        } else {
            if (!seqIdMap[id].second) continue;
            const int fileIdx = e.fileIdx();
            SAFE_ASSERT(fileIndexMap[fileIdx].second);
            // Holds because both loops walk the ids in ascending order and skip the same ones, so
            // appending to newList puts each entry at its mapped id.
            SAFE_ASSERT(seqIdMap[id].first == newSeqId);
            e.setFileIdx(fileIndexMap[fileIdx].first);
        }
        // References count among the complete entries, as the imports count them.
        if (e.hasFlag(SeqCacheMetadata::COMPLETE)) ++newComplete;
        // The accession list may be shorter than scmList; ids past its end have no name to carry
        // over.
        const char* accno = id < accnos.size() ? accnos.get(id) : nullptr;
        if (accno) newAccnos.put(newSeqId, accno, int(strlen(accno)));
        newList.push_back(e);
        newErrors.push_back(errors);
        ++newSeqId;
    }
    scmList.swap(newList);
    errorCounts.swap(newErrors);
    std::swap(accnos.pages, newAccnos.pages);
    std::swap(accnos.pageIds, newAccnos.pageIds);
    std::swap(accnos.offsets, newAccnos.offsets);
    std::swap(accnos.curOffset, newAccnos.curOffset);
    std::swap(accnos.curPageSize, newAccnos.curPageSize);
    numCompleteSeqs = newComplete;

    std::vector<std::string> libraryNames;
    std::vector<SeqFile*> kept;
    int removedEntries = 0;
    for (int i = 0; i < int(sfmList.size()); ++i) {
        SeqFile* f = sfmList[size_t(i)];
        if (fileIndexMap[i].second) {
            // Counts the entries of removed files earlier in the list. With files of 10, 5 and 8
            // entries and the middle one removed, the third moves its first id from 15 to 10. This
            // relies on files being listed in the order of their ids.
            f->firstSeqId -= removedEntries;
            const InputFile* in = f->inputFile;
            // Collects a library name for each surviving paired-end SFF file, with the display
            // name standing in when no library is set.
            if (in && in->isSFFFile() && in->isPairedEnd())
                libraryNames.push_back(in->library.empty() ? in->displayName : in->library);
            kept.push_back(f);
        } else {
            // The entry count has to be read before the file object is deleted.
            removedEntries += f->getNumEntries();
            delete f;
        }
    }
    sfmList.swap(kept);

    // Called last, once the store's own lists already follow the new numbering. The graph is
    // optional, pairInfo is not.
    pairInfo->removeSequences(seqIdMap, libraryNames);
    if (graph) graph->removeSequences(seqIdMap);
    return true;
}

// Reads tab-separated lines of old name, new name and optional description. Lines with fewer than
// two fields are skipped, and a repeated old name replaces the earlier entry.
void SeqCache::buildSeqRenameTable(const std::string& path) {
    InputFileStream in;
    in.open(path, std::ios_base::in);
    std::string line;
    std::vector<std::string> fields;
    while (std::getline(in.stream(), line)) {
        fields.clear();
        split(line.c_str(), '\t', fields, false);
        if (fields.size() < 2) continue;
        RenameInfo& info = renameMap[fields[0]];
        info.newName = fields[1];
        // Stored as empty when the third field is absent, which getSequenceDescription treats as
        // having no renamed description.
        info.description = fields.size() > 2 ? fields[2] : std::string();
    }
}

std::string SeqCache::getSequenceDescription(int seqId) {
    const char* own = seqId < accnos.size() ? accnos.get(seqId) : _getAccno(seqId);
    const std::string accno = own ? own : "";
    const bool ref = isRefSeq(seqId);
    // Applies to references only, and leaves out untouched when it returns false, so a caller can
    // keep a description it already has.
    auto renamed = [&](std::string& out) {
        if (!ref) return false;
        const auto it = renameMap.find(accno);
        if (it == renameMap.end() || it->second.description.empty()) return false;
        out = it->second.description;
        return true;
    };
    std::string description;
    if (context->cDNAMode && context->isMapping()) {
        SequenceAnnotator* annotator = context->annotator;
        if (!annotator) return description;
        if (seqId < int(annotator->seqList.size())) {
            const int length = getSeqLength(seqId);
            const AnnotatedRegion* hit = nullptr;
            int hits = 0;
            // A transcript counts if it overlaps 1..length. Its description is used only when
            // exactly one does; with two or more the choice would be ambiguous and the text stays
            // empty.
            for (const AnnotatedRegion* r : annotator->getAnnotatedSequence(seqId)->transcriptList)
                if (int(r->start) <= length && int(r->end) >= 1) {
                    hit = r;
                    ++hits;
                }
            if (hits == 1) description = hit->getGeneAnnotation(AnnotatedRegion::TX_DESCRIPTION);
        }
        // Runs after the annotation lookup so that a description from the rename table replaces
        // the transcript's.
        renamed(description);
        return description;
    }
    // Asking the table first avoids reading the record from its file when a renamed description
    // exists.
    if (renamed(description)) return description;
    Sequence seq;
    uint16_t clip = uint16_t(scmList[size_t(seqId)].clipOffset());
    SeqFile* file = getSeqFile(seqId);
    file->readSequence(&seq, seqId, getSeqLength(seqId), clip, false, false, false, false, false, false, true);
    // A record without annotation yields an empty description.
    if (seq.annot) description = seq.annot->description;
    return description;
}
