// SeqFile's linker search: finds the paired-end linker in a read and splits the read into its
// left and right tags.
#include "reads/SeqFile.h"

#include <algorithm>
#include <string>
#include <vector>

#include "align/DiffAlign.h"
#include "overlap/Overlapper.h"
#include "overlap/SeedTable.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/stringbuffer.h"

namespace {

/// The search state: the three linkers as references of a private read store, a seed table of
/// the linker mode over them and a forward-only finder reading its subjects from the store.
struct LinkerSearch {
    std::vector<std::string> pairedEndLinkers;
    SeqCache* store;
    SeedTable* table;
    Overlapper* finder;
    stringbuffer linkerquery;
    Overlapper::OverlapLists vvDA;

    explicit LinkerSearch(Context* context) {
        pairedEndLinkers = {"GTTGGAACCGAAAGGGTTTGAATTCAAACCCTTTCGGTTCCAAC",
                            "TCGTATAACTTCGTATAATGTATGCTATACGAAGTTATTACG",
                            "CGTAATAACTTCGTATAGCATACATTATACGAAGTTATACGA"};
        if (pairedEndLinkers[0] != SeqUtil::reverseComplement(pairedEndLinkers[0]))
            safeAssert("pairedEndLinkers[0] == SeqUtil::reverseComplement(pairedEndLinkers[0])", __FILE__, __LINE__,
                       __PRETTY_FUNCTION__);
        if (pairedEndLinkers[1] != SeqUtil::reverseComplement(pairedEndLinkers[2]))
            safeAssert("pairedEndLinkers[1] == SeqUtil::reverseComplement(pairedEndLinkers[2])", __FILE__, __LINE__,
                       __PRETTY_FUNCTION__);
        store = new SeqCache(context, false);
        size_t maxLen = 0;
        for (size_t k = 0; k < pairedEndLinkers.size(); k++) {
            const std::string& l = pairedEndLinkers[k];
            store->velGenomeBases(int(k), int(l.size()), l.c_str(), true);
            maxLen = std::max(maxLen, l.size());
        }
        table = new SeedTable(3, int(maxLen), context, 3, false, 0);
        stringbuffer bases;
        for (int k = 0; k < 3; k++) {
            store->getRefBases(k, bases);
            table->addSeeds(k, bases, 1, 0, false, nullptr);
        }
        table->buildTree();
        finder = new Overlapper(table);
        finder->useSeqBasesFlag = true;
        finder->seqCache = store;
        finder->forwardOnly = true;
    }

    int linkerLength(int subjId) const { return int(pairedEndLinkers[size_t(subjId)].size()); }
};

/// Built by the first call, kept until the process ends (never deleted, so that no exit path
/// tears it down under a late caller).
LinkerSearch& linkerSearch(Context* context) {
    static LinkerSearch* search = new LinkerSearch(context);
    return *search;
}

inline int lowOf(int a, int b) { return std::min(a, b); }
inline int highOf(int a, int b) { return std::max(a, b); }

/// A hit well inside the read that covers part of the linker and touches one of its ends:
/// true when it is good enough to call the read a damaged pair.
bool partialLinkerRejects(int subjId, int o, int m, int sLo, bool cutLinker) {
    const bool cutRule = o > 24 || (o > 19 && m <= 3) || (o > 15 && m <= 2);
    if (subjId == 0) {
        if ((o > 32 && m <= 4) || (o > 25 && m <= 3) || (o > 19 && (sLo == 20 ? m <= 3 : m <= 1)) ||
            (o > 15 && m == 0))
            return true;
    } else {
        if ((o > 34 && m <= 4) || (o > 27 && m <= 1) || (o > 19 && m == 0)) return true;
    }
    return cutLinker && cutRule;
}

}  // namespace

std::pair<int, int> SeqFile::findLinker(const char* bases, int len) {
    if (len < 65) return {-1, -1};
    LinkerSearch& ls = linkerSearch(context);
    const bool cutLinker = context == nullptr || context->cutLinkerFlag;
    ls.linkerquery.assign(bases, bases + len);
    ls.vvDA.clear();
    const bool found = ls.finder->findOverlaps(nullptr, ls.store, 0, ls.linkerquery, ls.vvDA, nullptr);
    if (!found || ls.vvDA.empty()) return {-1, -1};

    // A partial linker inside the read, or a poor whole one.
    {
        const DiffAlign* a = ls.vvDA[0][0];
        const int qLo = lowOf(a->queryStart, a->queryEnd), qHi = highOf(a->queryStart, a->queryEnd);
        const int sLo = lowOf(a->subjStart, a->subjEnd), sHi = highOf(a->subjStart, a->subjEnd);
        const int L = ls.linkerLength(a->subjId);
        const int o = sHi - sLo + 1, m = a->origdiff;
        if (qLo > 14 && qHi <= len - 15 && (sLo > 1 || sHi < L) && (sLo == 1 || sHi == L)) {
            if (partialLinkerRejects(a->subjId, o, m, sLo, cutLinker)) return {-2, -2};
        } else if (cutLinker && sLo == 1 && sHi == L && m > 5) {
            return {-2, -2};
        }
    }

    // A second, comparable linker elsewhere in the read.
    if (ls.vvDA.size() >= 2) {
        const DiffAlign* ref = nullptr;
        for (const auto& list : ls.vvDA) {
            for (const DiffAlign* a : list) {
                const int sLo = lowOf(a->subjStart, a->subjEnd), sHi = highOf(a->subjStart, a->subjEnd);
                if (2 * (sHi - sLo) + 4 < ls.linkerLength(a->subjId)) continue;
                if (ref == nullptr) {
                    ref = a;
                } else if (a->origdiff <= ref->origdiff + 1) {
                    const int qLo = lowOf(a->queryStart, a->queryEnd), qHi = highOf(a->queryStart, a->queryEnd);
                    if (qLo < lowOf(ref->queryStart, ref->queryEnd) - 4 ||
                        qHi > highOf(ref->queryStart, ref->queryEnd) + 4)
                        return {-2, -2};
                }
                break;
            }
        }
    }

    // The whole forward linker with the fewest differences, when it is the only one.
    const DiffAlign* best = nullptr;
    int ties = 0;
    for (size_t x = 0; x < ls.vvDA.size(); x++) {
        if (ls.vvDA[x].size() != 1) safeAssert("vvDA[x].size() == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        const DiffAlign* a = ls.vvDA[x][0];
        if (a->subjStart != 1 || a->subjEnd != ls.linkerLength(a->subjId) || a->queryStart >= a->queryEnd ||
            a->origdiff > 5)
            continue;
        if (best == nullptr || a->diff < best->diff) {
            best = a;
            ties = 1;
        } else if (a->diff == best->diff) {
            ties++;
        }
    }
    if (best == nullptr) return {-1, -1};
    if (ties > 1) return {-2, -2};
    return {best->queryStart - 1, best->queryEnd};
}

std::pair<int, int> SeqFile::parsePairTags(const char* bases, int len, stringbuffer& left, stringbuffer& right) {
    const std::pair<int, int> r = findLinker(bases, len);
    if (r.first < 0) return r;
    const int e = r.second;
    if (r.first > 4)
        left.assign(bases, bases + r.first);
    else
        left.clear();
    if (len - e >= 5)
        right.assign(bases + e, bases + len);
    else
        right.clear();
    return {0, e};
}
