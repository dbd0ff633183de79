#pragma once
// The state of one updateChords call, shared by the files of AlignUpdate.
#include <utility>
#include <vector>

#include "phases/AlignUpdate.h"
#include "util/Timer.h"
#include "util/stringbuffer.h"

/// Per-thread buffers of the alignment update; emptied, never freed.
struct AlignUpdateScratch {
    stringbuffer strbuf, qbuf, sbuf, origqal, origsal, queryalign, subjalign;
    std::vector<CHAR> qchars, schars;
    std::vector<int> qidx, sidx, regionIdx;
    std::vector<AlignUpdate::AlignRegion> regions;
    std::vector<std::pair<ChordNodePtr, std::pair<int, int>>> slist, qlist;
    std::vector<std::pair<int, int>> alignList;
    std::vector<std::pair<int, int>> gapRuns;  ///< (column, count) of inserted gap columns
    bool ready = false;
    void prepare() {
        if (ready) return;
        qchars.reserve(1000);
        schars.reserve(1000);
        qidx.reserve(1000);
        sidx.reserve(1000);
        regions.reserve(100);
        regionIdx.reserve(100);
        alignList.reserve(1000);
        ready = true;
    }
};

/// Starts and stops a named interval when a timer is given.
struct AlignUpdateInterval {
    Timer* timer;
    const char* name;
    AlignUpdateInterval(Timer* t, const char* n) : timer(t), name(n) {
        if (timer) timer->start(name);
    }
    void stop() {
        if (timer) timer->stop(name);
        timer = nullptr;
    }
    ~AlignUpdateInterval() { stop(); }
};

struct AlignUpdate::Pass {
    AlignUpdateScratch& w;
    Sequence* querySeq;
    DiffAlign* align;
    bool stoqOnly, contain, force;
    Timer* timer;
    bool assembly;
    int qid = 0, qstart = 0, qend = 0, sid = 0, sstart = 0, send = 0;
    bool qrev = false, srev = false;
    bool extendAllowed = true, clearFlags = false, removalNeeded = false;
    int regFirstIdx[2] = {-1, -1};  ///< record index range of the region being applied (query, subject)
    int regLastIdx[2] = {-1, -1};
};

