#pragma once
#include <vector>

#include "align/AlignUtil.h"
#include "align/DiffAlign.h"
#include "phases/MapFillStamp.h"
#include "util/stringbuffer.h"

/// The first-pass character alignment of one mapped read, computed ahead of the read's update:
/// a copy of every input of the index alignment as the update builds them, and its result.
struct AlignMapTask {
    enum State { FREE, QUEUED, RUNNING, DONE, WITHDRAWN };
    int state = FREE;  ///< guarded by the aligner pool's mutex
    int seqId = -1;    ///< the read
    int qstart = 0, qend = 0, sstart = 0, send = 0;
    stringbuffer queryalign, subjalign;  ///< rows of the read's pairwise alignment
    std::vector<CHAR> qchars, schars;
    MapFillStamp fillStamp;  ///< what building qchars and schars read
    std::vector<int> qidx, sidx;  ///< the trimmed index alignment, once DONE
    /// The index alignment as text (mapCharAlignToString into a cleared record), once DONE.
    DiffAlign text;

    /// Every input equals the given one (records field by field).
    bool sameInputs(int qs, int qe, const stringbuffer& qal, int ss, int se, const stringbuffer& sal,
                    const std::vector<CHAR>& q, const std::vector<CHAR>& s) const;
};
