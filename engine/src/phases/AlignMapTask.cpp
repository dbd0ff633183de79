/*
 * Decides whether a task computed ahead still fits the inputs at hand, by comparing positions,
 * aligned texts and character records in full.
 */
#include "phases/AlignMapTask.h"

#include <cstring>

namespace {

// A CHAR field that can affect the alignment must be compared here, or a stale result would be
// accepted.
bool sameRecord(const CHAR& a, const CHAR& b) {
    return a.chord == b.chord && a.node == b.node && a.c == b.c && a.base == b.base && a.marks1 == b.marks1 &&
           a.marks2 == b.marks2 && a.marks20 == b.marks20 && a.col == b.col && a.mark == b.mark &&
           a.weight == b.weight && a.strong == b.strong && a.free == b.free && a.run == b.run && a.pos == b.pos;
}

bool sameRecords(const std::vector<CHAR>& a, const std::vector<CHAR>& b) {
    if (&a == &b) return true;  // the task's own records, found unchanged by their fill stamp
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); k++)
        if (!sameRecord(a[k], b[k])) return false;
    return true;
}

bool sameText(const stringbuffer& a, const stringbuffer& b) {
    // Checking the lengths first keeps memcmp within both buffers.
    return a.getLen() == b.getLen() && memcmp(a.c_str(), b.c_str(), size_t(a.getLen())) == 0;
}

}  // namespace

bool AlignMapTask::sameInputs(int qs, int qe, const stringbuffer& qal, int ss, int se, const stringbuffer& sal,
                              const std::vector<CHAR>& q, const std::vector<CHAR>& s) const {
    // The cheap integer tests come first, so a moved range is rejected before any text or record
    // is read.
    return qs == qstart && qe == qend && ss == sstart && se == send && sameText(qal, queryalign) &&
           sameText(sal, subjalign) && sameRecords(q, qchars) && sameRecords(s, schars);
}
