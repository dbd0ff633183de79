/*
 * Writes one pair as a tab-separated line: accno, the side of the first read as + or -, then
 * reference, position and direction for each side.
 */
#include "structvar/SVfalsePair.h"

#include <cstdio>

#include "structvar/SVtext.h"

void SVfalsePair::display(stringbuffer& out, const SeqCache* sc) const {
    char text[64];
    out.append('\t').append(accno.c_str());
    out.append('\t').append(firstReadOnSide1 ? '+' : '-');
    const int refIds[2] = {refId1, refId2};
    const int positions[2] = {pos1, pos2};
    const bool forwards[2] = {forward1, forward2};
    for (int side = 0; side < 2; side++) {
        out.append('\t');
        if (sc != nullptr) {
            out.append(SVtext::accno(sc, refIds[side]));
        } else {
            out.append("ref_").appendInt(refIds[side]);
        }
        snprintf(text, sizeof text, "\t%10d\t", positions[side]);
        out.append(text).append(SVtext::direction(forwards[side]));
    }
    // The span column exists just for forward then reverse on one reference, so lines differ in
    // column count.
    if (refId1 == refId2 && forward1 && !forward2) SVtext::tabInt(out, pos2 - pos1);
    out.append('\n');
}
