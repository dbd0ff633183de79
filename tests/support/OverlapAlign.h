#pragma once
#include <string>

class DiffAlign;

/// Aligns q (reverse-complemented when `reverse`) against s by dynamic programming (match 2,
/// mismatch -3, gap -4) and writes the best alignment into `out` as a pairwise alignment record
/// (compact storage, substitution-form rows, counts recomputed). End gaps are free on both
/// sequences, or only on s when queryGlobal. Subject positions are offset by sOffset (s is a
/// window of a longer sequence). False when nothing aligns.
bool overlapAlign(const std::string& q, int qid, const std::string& s, int sid, int sOffset,
                  bool reverse, bool queryGlobal, DiffAlign& out);
