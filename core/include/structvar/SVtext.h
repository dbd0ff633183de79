#pragma once
#include <cstdio>
#include <string>

#include "util/stringbuffer.h"

class SeqCache;

/// Pieces of the structural-variant report rows.
class SVtext {
public:
    static const char* direction(bool forward) { return forward ? "-->" : "<--"; }
    /// The reference's accession ("" when it has none).
    static const char* accno(const SeqCache* sc, int refId);
    static void tabInt(stringbuffer& b, int v) { b.append('\t').appendInt(v); }
    static void tabText(stringbuffer& b, const char* s) { b.append('\t').append(s); }
    /// One side after its reference: position, direction and region name.
    static void tabSide(stringbuffer& b, int pos, bool forward, const std::string& region) {
        tabInt(b, pos);
        tabText(b, direction(forward));
        tabText(b, region.c_str());
    }
    /// A frequency as "%3.2f".
    static void tabFreq(stringbuffer& b, float f) {
        char text[64];
        snprintf(text, sizeof text, "%3.2f", double(f));
        tabText(b, text);
    }
    /// A side's eight strand counts: the first four to both rows (the summary row only with
    /// fd), the expanded four to the metadata row only.
    static void tabCounts(stringbuffer& meta, stringbuffer& sum, const int* counts, bool fd) {
        for (int k = 0; k < 4; k++) {
            tabInt(meta, counts[k]);
            if (fd) tabInt(sum, counts[k]);
        }
        for (int k = 4; k < 8; k++) tabInt(meta, counts[k]);
    }
    /// The project's fd switch (off without a read store).
    static bool fdFlag(const SeqCache* sc);
};
