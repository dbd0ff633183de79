#include "readstore/PairedEndInfo.h"

int PairedEndInfo::getLibraryId(int seqId) const {
    const auto it = seqInfo.find(seqId);
    if (it == seqInfo.end()) return INTNULL;
    return templates[size_t(it->second.first)].libraryId;
}

int PairedEndInfo::getPairOtherId(int seqId) const {
    const auto it = seqInfo.find(seqId);
    if (it != seqInfo.end()) {
        const PairedEndTemplate& t = templates[size_t(it->second.first)];
        if (!t.isPaired) return INTNULL;
        // With several reads on a side, the first one answers.
        return it->second.second == 1 ? t.forwardIds.front() : t.reverseIds.front();
    }
    if (seqId >= 0 && seqId < int(otherIds.size())) return otherIds[size_t(seqId)];
    return INTNULL;
}
