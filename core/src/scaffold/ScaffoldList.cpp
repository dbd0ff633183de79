/*
 * Owns scaffolds in a vector of slots where a scaffold's id is its slot index, and keeps a
 * per-contig table of end modes beside it. Removal empties a slot instead of erasing it, so the
 * other ids stay valid, and numScaffolds counts the filled slots. getFirst takes a snapshot of the
 * filled slots that getNext then walks.
 */
#include "scaffold/ScaffoldList.h"

#include <algorithm>

#include "util/Failure.h"

ScaffoldList::~ScaffoldList() {
    for (Scaffold* s : scaffolds) delete s;
}

int ScaffoldList::addScaffold(Scaffold* s) {
    scaffolds.push_back(s);
    s->id = int(scaffolds.size()) - 1;
    numScaffolds++;
    return s->id;
}

// The scaffold is not deleted here: the caller has to, since the destructor finds just a null in
// its slot.
void ScaffoldList::removeScaffold(Scaffold* s) {
    Scaffold*& slot = scaffolds.at(size_t(s->id));
    if (slot != nullptr) numScaffolds--;
    slot = nullptr;
}

void ScaffoldList::popScaffold() {
    if (scaffolds.empty()) return;
    if (scaffolds.back() != nullptr) numScaffolds--;
    scaffolds.pop_back();
}

Scaffold* ScaffoldList::getScaffold(int index) const {
    return scaffolds.at(size_t(index));
}

void ScaffoldList::clean(bool deleteScaffolds) {
    for (Scaffold*& s : scaffolds) {
        if (s == nullptr) continue;
        if (deleteScaffolds) delete s;
        s = nullptr;
        numScaffolds--;
    }
    SAFE_ASSERT(numScaffolds == 0);
}

// Longest first, ties by lower slot: lengths 50, 90, 50 in slots 0 to 2 are visited as 1, 0, 2.
Scaffold* ScaffoldList::getFirst(bool sortByLength) {
    order.clear();
    for (size_t i = 0; i < scaffolds.size(); i++)
        if (scaffolds[i] != nullptr) order.emplace_back(int(i), scaffolds[i]->getSeqLen());
    if (sortByLength) {
        std::sort(order.begin(), order.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
    }
    orderPos = 0;
    return getNext();
}

Scaffold* ScaffoldList::getNext() {
    if (orderPos >= int(order.size())) return nullptr;
    return scaffolds.at(size_t(order[size_t(orderPos++)].first));
}

// Contig ids start at 1, so entry 0 is filler; contigs skipped while the table grows read "Other".
void ScaffoldList::setContigEndMode(int contigId, int end, const std::string& mode) {
    SAFE_ASSERT(contigId >= 1);
    SAFE_ASSERT(end == 0 || end == 1);
    while (contigEndModes.size() <= size_t(contigId)) contigEndModes.emplace_back("Other", "Other");
    (end == 0 ? contigEndModes[size_t(contigId)].first : contigEndModes[size_t(contigId)].second) = mode;
}

std::string ScaffoldList::getContigEndMode(int contigId, int end) const {
    SAFE_ASSERT(end == 0 || end == 1);
    if (contigId > 0 && size_t(contigId) < contigEndModes.size())
        return end == 0 ? contigEndModes[size_t(contigId)].first : contigEndModes[size_t(contigId)].second;
    return "Other";
}
