#pragma once
#include <cstdio>
#include <string>

class Chord;
class ChordMatrix;

// Debug dumps of the chord graph. Each does nothing when the file is null.

/// One read's path through the chords, optionally with each node's differences.
void printSeqOneLine(const char* label, ChordMatrix* matrix, int seqId, FILE* file, bool withDiffs);
/// A chord's head line, with its edges and read flows when asked.
void printChord(ChordMatrix* matrix, Chord* chord, FILE* file, bool listSpaceCols, bool headOnly, bool withEdges);
/// The chord's head and, unless brief, its consensus and reverse complement.
void printChordSummary(ChordMatrix* matrix, Chord* chord, FILE* file, bool brief, std::string text);
/// The chord's head and its multiple alignment (per-thread Alignment).
void printChordAndAlign(ChordMatrix* matrix, Chord* chord, FILE* file, bool listSpaceCols, bool loadReads,
                        int startCol, int endCol);
/// Every chord with its alignment into the file; returns the result of closing it.
int printAllChords(ChordMatrix* matrix, std::string path);
/// The chord's neighbourhood two edges deep on both sides.
void printEdges(ChordMatrix* matrix, Chord* chord, FILE* file);
