#pragma once
#include <string>

class ChordMatrix;

/// Walks every chord's node list, every read chain and every edge ring of the graph and checks
/// their invariants: node fields against their chord, column counts and difference log against
/// a recount, chains in ascending read position without overlap, one crossing exactly for
/// every read-contiguous pair on different chord ends (assembly projects), rings and edge lists
/// consistent. Returns the problems found, one a line; empty when the graph is consistent.
std::string checkChordGraph(ChordMatrix& matrix);
