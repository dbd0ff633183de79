/*
 * Follows the linked list of a read's nodes through the chord graph, in one function to map read
 * positions to chord columns and in another to compare the bases a node spells with the read. A
 * negative start marks a reverse node in both.
 */
#include "ReadColumns.h"

#include <cstdlib>

#include "ChordGraphChecker.h"
#include "FlowSim.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "util/stringbuffer.h"

std::vector<std::pair<int, int>> readColumns(ChordMatrix& matrix, int seqId, int length) {
    std::vector<std::pair<int, int>> out(size_t(length), std::make_pair(-1, -1));
    for (ChordNodePtr cn = matrix.getSeqList(seqId); cn != nullptr; cn = cn->getSeqNext()) {
        Chord* chord = matrix.getChord(cn->getChordId());
        const bool fwd = cn->getSeqStart() >= 0;
        // On a reverse node the columns run down the read: a start of -50 puts its first base at
        // 50 and the next at 49.
        int pos = std::abs(cn->getSeqStart());
        for (int c = cn->getChordOffset(); c < cn->getChordEndOffset(); c++) {
            // A gap uses up a column but no read position, so pos stays.
            if (chord->getNodeChar(cn, c) == '-') continue;
            if (pos >= 1 && pos <= length) out[size_t(pos - 1)] = std::make_pair(chord->getId(), c);
            pos += fwd ? 1 : -1;
        }
    }
    return out;
}

std::string checkReadPath(ChordMatrix& matrix, int seqId, const std::string& bases) {
    std::string problems;
    for (ChordNodePtr cn = matrix.getSeqList(seqId); cn != nullptr; cn = cn->getSeqNext()) {
        Chord* chord = matrix.getChord(cn->getChordId());
        stringbuffer sb;
        chord->getNodeSequence(cn, sb, false);
        const int lo = cn->getSeqAbsStart(), hi = cn->getSeqAbsEnd();
        // A range outside the read gives an empty expectation, so a node with bases is reported
        // instead of substr being called out of range.
        std::string want = lo >= 1 && hi <= int(bases.size()) ? bases.substr(size_t(lo - 1), size_t(hi - lo + 1)) : "";
        if (cn->getSeqStart() < 0) want = FlowSim::reverseComplement(want);
        if (want != sb.c_str())
            problems += "read " + std::to_string(seqId) + " " + std::to_string(lo) + ".." + std::to_string(hi) +
                        " in chord " + std::to_string(chord->getId()) + " reads " + sb.c_str() + " not " + want + "\n";
    }
    return problems;
}

std::string checkGraphAndReads(ChordMatrix& matrix, int first, const std::vector<std::string>& reads) {
    std::string p = checkChordGraph(matrix);
    for (size_t i = 0; i < reads.size(); i++) p += checkReadPath(matrix, first + int(i), reads[i]);
    return p;
}
