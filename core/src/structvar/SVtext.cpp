#include "structvar/SVtext.h"

#include "project/Context.h"

bool SVtext::fdFlag(const SeqCache* sc) {
    return sc != nullptr && sc->getContext() != nullptr && sc->getContext()->fdFlag;
}
