#pragma once
#include <string>
#include <utility>
#include <vector>

class ChordMatrix;

/// Per read position (index p - 1), the (chord id, column) holding the read's base there;
/// (-1, -1) for positions in no chord. length: the read's length.
std::vector<std::pair<int, int>> readColumns(ChordMatrix& matrix, int seqId, int length);

/// Checks that the read's nodes spell its bases (reverse nodes complemented); returns the
/// problems found, empty when every node agrees.
std::string checkReadPath(ChordMatrix& matrix, int seqId, const std::string& bases);

/// The graph's own consistency check, then checkReadPath for reads first, first + 1, ...
std::string checkGraphAndReads(ChordMatrix& matrix, int first, const std::vector<std::string>& reads);
