#pragma once
#include <cstdio>

#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

/// Pieces of the structural-variant report rows.
class SVtext {
public:
    static const char* direction(bool forward) { return forward ? "-->" : "<--"; }
    static const char* accno(const SeqCache* sc, int refId) {
        const char* a = sc->getAccno(refId);
        return a != nullptr ? a : "";
    }
    static void tabInt(stringbuffer& b, int v) { b.append('\t').appendInt(v); }
    static void tabText(stringbuffer& b, const char* s) { b.append('\t').append(s); }
    /// A frequency as "%3.2f".
    static void tabFreq(stringbuffer& b, float f) {
        char text[64];
        snprintf(text, sizeof text, "%3.2f", double(f));
        tabText(b, text);
    }
    /// The project's fd switch (off without a read store).
    static bool fdFlag(const SeqCache* sc);
};
