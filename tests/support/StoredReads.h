#pragma once
#include <string>
#include <vector>

struct ChordGraphSetup;

/// Adds the reads, named "r0", "r1", ..., with stored bases to the graph's read store (through
/// a FASTA file in the graph's directory) and sizes the graph's read lists. Returns the id of
/// the first; read k has id first + k.
int addStoredReads(ChordGraphSetup& g, const std::vector<std::string>& reads);
