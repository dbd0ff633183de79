#include "phases/AlignUpdate.h"

#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"

AlignUpdate::AlignUpdate(ChordMatrix* m, Logger* l)
    : matrix(m), seqCache(m->getSeqCache()), context(m->getSeqCache()->getContext()),
      alignUtil(new AlignUtil(m, l)), logger(l), mergeCount(0) {
    for (int i = 0; i < 16; i++)
        maskComplement[i] = uint8_t((i & 1) << 3 | (i & 2) << 1 | (i & 4) >> 1 | (i & 8) >> 3);
}

AlignUpdate::~AlignUpdate() { delete alignUtil; }

bool AlignUpdate::isAssembly() const { return context->projectType == 1; }
