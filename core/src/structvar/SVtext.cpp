/*
 * Looks up a context flag and accession names for the report rows, with false and "" as fallbacks.
 */
#include "structvar/SVtext.h"

#include "project/Context.h"
#include "readstore/SeqCache.h"

bool SVtext::fdFlag(const SeqCache* sc) {
    return sc != nullptr && sc->getContext() != nullptr && sc->getContext()->fdFlag;
}

// Unlike fdFlag(), this needs a non-null sc.
const char* SVtext::accno(const SeqCache* sc, int refId) {
    const char* a = sc->getAccno(refId);
    return a != nullptr ? a : "";
}
