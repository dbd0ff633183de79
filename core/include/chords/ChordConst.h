#pragma once
#include <utility>

/// Most columns of a chord and most columns a chord node spans.
constexpr int MAX_CHORD_LEN = 1000;

/// (chord id, end): end 0 is the chord's 5' end, 1 its 3' end.
typedef std::pair<int, int> ChordEnd;
