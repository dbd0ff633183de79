/*
 * Holds up to four quality tables in one process-wide proxy and uses them to replace the quality
 * scores of a read. The create functions resolve and check the paths, then hand them to setReader;
 * qualRescoreRead picks a table by the number of flows, lets SffRead compute the predictors of
 * each base and looks them up. Slot 0 is the fallback for the other three. Creation has to come
 * before rescoring, and qualDeleteProxy frees the proxy with its tables.
 */
#include "QualValProxy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "PhredTableReader.h"
#include "SffRead.h"

// Null until a create call has passed its path checks, and null again after qualDeleteProxy.
QualValProxy* qualProxyPtr = nullptr;

namespace {
const char* const kTableNames[4] = {"qualityScoreLookup_dogwood.dat", "qualityScoreLookup_cedar.dat",
                                    "qualityScoreLookup_birch.dat", "qualityScoreLookup_alder.dat"};

// The installation directory: the parent of the directory holding the executable.
std::string installationBase() {
    char buf[10000];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "/opt/Jov";
    std::string s(buf, size_t(n));
    if (!s.empty() && s.back() == '/') s.pop_back();
    // Drops the file name, then its directory: /a/b/bin/tool becomes /a/b/bin and then /a/b.
    for (int level = 0; level < 2 && !s.empty(); ++level) {
        const size_t slash = s.rfind('/');
        s.erase(slash == std::string::npos ? 0 : slash);
    }
    return s;
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool empty(const char* path) { return path == nullptr || *path == '\0'; }

// Loads one table; null (after a report) when its file cannot be opened.
PhredTableReader* loadTable(const char* path) {
    PhredTableBase::NullPredictorHandler handler;
    // Only the int thrown for an unopened file arrives here; a damaged table ends the process
    // inside the constructor.
    try {
        return new PhredTableReader(path ? path : "", false, &handler);
    } catch (int) {
        std::cerr << "Warning:  Cannot open quality lookup table:  " << (path ? path : "") << std::endl;
        return nullptr;
    }
}

// The slot lookupQV uses for a read of numFlows flows (slot 0 when the preferred one is empty).
int slotFor(const QualValProxy& proxy, int numFlows) {
    // The limits have to agree with the useSlot flags in qualRescoreRead: 249 flows prefer slot 3,
    // 250 slot 2, 550 slot 1 and 950 slot 0.
    int slot = 0;
    if (numFlows <= 249) slot = 3;
    else if (numFlows <= 549) slot = 2;
    else if (numFlows <= 949) slot = 1;
    return proxy.readers[slot] ? slot : 0;
}

// Per-thread copies of the read being rescored; capacity is kept between reads.
struct RescoreScratch {
    std::vector<char> bases;
    std::vector<uint8_t> quals;
    std::vector<uint16_t> flows, flowIndex;
    std::vector<float> predictors;
};
thread_local RescoreScratch tlScratch;
}  // namespace

QualValProxy::QualValProxy() : readers{nullptr, nullptr, nullptr, nullptr} {}

QualValProxy::~QualValProxy() { deleteReader(); }

// Returns 1 on success and 0 on failure. The new first table is loaded before the old one is
// deleted, so a failure there leaves all four slots as they were. A later failure returns with
// that slot empty and the slots before it already replaced.
int QualValProxy::setReader(const char* path0, const char* path1, const char* path2, const char* path3) {
    PhredTableReader* first = loadTable(path0);
    if (!first) return 0;
    delete readers[0];
    readers[0] = first;
    const char* rest[3] = {path1, path2, path3};
    for (int i = 1; i < 4; ++i) {
        delete readers[i];
        readers[i] = nullptr;
        if (!empty(rest[i - 1])) {
            readers[i] = loadTable(rest[i - 1]);
            if (!readers[i]) return 0;
        }
    }
    return 1;
}

// The highest flagged slot that holds a table wins, otherwise slot 0. Without any usable table the
// score is 0.
int QualValProxy::lookupQV(std::vector<float>& values, bool useSlot1, bool useSlot2, bool useSlot3) {
    PhredTableReader* table = readers[0];
    if (useSlot3 && readers[3]) table = readers[3];
    else if (useSlot2 && readers[2]) table = readers[2];
    else if (useSlot1 && readers[1]) table = readers[1];
    return table ? table->CompactLookup(values) : 0;
}

void QualValProxy::deleteReader() {
    for (PhredTableReader*& r : readers) {
        delete r;
        r = nullptr;
    }
}

// Returns 0 when the table is loaded, 1 when it exists but cannot be opened and -1 when the path
// does not exist. An empty or null path selects the installed default tables.
int qualCreateProxy(const char* path) {
    if (empty(path)) return qualCreateProxy2("", "", "", "");
    if (!exists(path)) return -1;
    if (!qualProxyPtr) qualProxyPtr = new QualValProxy();
    return qualProxyPtr->setReader(path, nullptr, nullptr, nullptr) ? 0 : 1;
}

int qualCreateProxy2(const char* path0, const char* path1, const char* path2, const char* path3) {
    std::string paths[4];
    // The first path decides for all four: when it is empty, the other arguments are ignored and
    // the defaults are used.
    if (!empty(path0)) {
        const char* given[4] = {path0, path1, path2, path3};
        for (int i = 0; i < 4; ++i) paths[i] = empty(given[i]) ? "" : given[i];
    } else {
        const std::string base = installationBase();
        for (int i = 0; i < 4; ++i) paths[i] = base + "/config/" + kTableNames[i];
    }
    // All paths are checked before the proxy is touched, so a missing file leaves the tables in
    // use unchanged.
    if (!exists(paths[0].c_str())) return -1;
    for (int i = 1; i < 4; ++i)
        if (!paths[i].empty() && !exists(paths[i].c_str())) return -1;
    if (!qualProxyPtr) qualProxyPtr = new QualValProxy();
    return qualProxyPtr->setReader(paths[0].c_str(), paths[1].c_str(), paths[2].c_str(), paths[3].c_str()) ? 0 : 1;
}

void qualRescoreRead(int numFlows, int numBases, const char* bases, unsigned char* quals, const int* flowgram,
                     const int* flowIndex) {
    QualValProxy* proxy = qualProxyPtr;
    if (!proxy) return;
    const int slot = slotFor(*proxy, numFlows);
    if (!proxy->readers[slot]) return;
    // The predictors need at least one base and one flow, clip points that fit 16 bits and, per
    // base, a flow of the read at or after the previous base's flow; other reads keep their scores.
    if (numBases <= 0 || numFlows <= 0 || numBases > INT16_MAX || numFlows > UINT16_MAX || !bases || !quals ||
        !flowgram || !flowIndex)
        return;
    // Flow indexes count from 1, hence the starting value. 1, 1, 3 is accepted, since several
    // bases may share a flow; 3, 2 is not.
    for (int j = 0, prev = 1; j < numBases; ++j) {
        if (flowIndex[j] < prev || flowIndex[j] > numFlows) return;
        prev = flowIndex[j];
    }

    RescoreScratch& s = tlScratch;
    // The read works on copies because quals is overwritten base by base below. SffRead receives
    // pointers to these vectors, so they have to stay alive as long as it does.
    s.bases.assign(bases, bases + numBases);
    s.quals.assign(quals, quals + numBases);
    s.flows.resize(size_t(numFlows));
    for (int i = 0; i < numFlows; ++i) s.flows[size_t(i)] = uint16_t(flowgram[i]);
    s.flowIndex.resize(size_t(numBases));
    for (int j = 0; j < numBases; ++j) s.flowIndex[size_t(j)] = uint16_t(flowIndex[j]);
    // The clip points count from 1 and include both ends, so 1 and numBases keep the whole read.
    SffRead read(&s.bases, &s.quals, "fake", &s.flows, &s.flowIndex, 1, int16_t(numBases));

    const bool useSlot3 = numFlows <= 249;
    const bool useSlot2 = numFlows >= 250 && numFlows <= 549;
    const bool useSlot1 = numFlows >= 550 && numFlows <= 949;
    for (int j = 0; j < numBases; ++j) {
        // An uncalled base scores 0 without a table lookup.
        if (bases[j] == 'N') {
            quals[j] = 0;
            continue;
        }
        read.GetPredictors(s.predictors, j);
        quals[j] = uint8_t(proxy->lookupQV(s.predictors, useSlot1, useSlot2, useSlot3));
    }
}

int qualDeleteProxy() {
    delete qualProxyPtr;
    qualProxyPtr = nullptr;
    return 0;
}
