#include "consensus/Alignment.h"

#include "util/Failure.h"

std::atomic<int32_t> Alignment::uniqueIdCounter{0};

Alignment::Alignment()
    : numRows(0), numCols(0), cells(nullptr), trueCells(nullptr), trueCellCaps(nullptr), numTrueRows(0),
      seqCache(nullptr), signalMode(0), nodeSeqBuf(128) {
    for (QuickSignalBin& b : quickSignalBins) b = QuickSignalBin{0, 0, 0, 0, 0, 0, 0};
}

Alignment::~Alignment() {
    for (int r = 0; r < numTrueRows; r++) safeFree(trueCells[r]);
    safeFree(trueCells);
    safeFree(trueCellCaps);
    safeFree(cells);
}
