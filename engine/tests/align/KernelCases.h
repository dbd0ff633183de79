// Cases for the alignment kernels' comparison tests: random character vectors and the
// positions' classes.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "align/AlignUtil.h"

/// A vector drawn from `genome` with substitutions, insertions (a draw below `insertBelow` of
/// 100 doubles a position) and deletions: chord columns of two chords, gap columns ('*'; all of
/// them when `allGaps`), strong, free and 'N' positions, weights (all 255 when `heavy`), marks and
/// homopolymer run ids, some runs broken by a position without one. With `neverEmpty` a vector
/// drawn from a non-empty genome keeps at least one position.
inline std::vector<CHAR> randomMapChars(std::mt19937& rng, const std::string& genome, Chord* chordA,
                                        Chord* chordB, bool allGaps, bool heavy, int insertBelow,
                                        bool neverEmpty) {
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    static const char kBases[] = "ACGT";
    std::vector<CHAR> v;
    int pos = 1, run = 0;
    char last = 0;
    for (char g : genome) {
        const int e = pick(100);
        if (e < 4) continue;  // deletion
        for (int x = 0, copies = e < insertBelow ? 2 : 1; x < copies; x++) {
            CHAR ch{};
            const int kind = pick(10);
            ch.chord = kind < 3 ? chordA : kind < 5 ? chordB : nullptr;
            ch.node = ch.chord ? pick(5) : -2;
            ch.c = allGaps ? '*' : pick(25) == 0 ? 'N' : pick(12) == 0 ? '*' : pick(10) == 0 ? kBases[pick(4)] : g;
            ch.base = ch.c == '*' ? '-' : ch.c;
            ch.marks1 = ch.c == 'N' ? 15 : (uint8_t)(pick(16) | (pick(3) ? 1 << pick(4) : 0));
            ch.marks2 = (uint8_t)(ch.marks1 & pick(16));
            ch.marks20 = (uint8_t)(ch.marks2 & pick(16));
            ch.col = (uint16_t)pick(50);
            ch.weight = heavy ? 255 : (uint8_t)(pick(6) == 0 ? pick(256) : pick(3));
            ch.strong = pick(3) == 0;
            ch.free = pick(15) == 0;
            ch.pos = ch.c == '*' || pick(20) == 0 ? -1 : pos++;
            if (ch.c != last) run++;
            last = ch.c;
            ch.run = (uint16_t)(pick(6) == 0 ? 0 : run);
            v.push_back(ch);
        }
    }
    if (neverEmpty && v.empty() && !genome.empty())
        v.push_back(CHAR{nullptr, -2, 'A', 'A', 1, 1, 1, 0, 0, 0, 0, 0, 1, 1});
    return v;
}

/// A position's class and gap cost as the programmes see them (mapping: a strong position's
/// gap costs 5 alike).
inline void referenceClass(const CHAR& ch, bool mapping, int& c, int& g) {
    if (ch.c == 'N') {
        c = 4;
        g = 0;
    } else if (ch.free) {
        c = 0;
        g = 0;
    } else if (ch.strong) {
        c = 1;
        g = mapping ? -5 : (ch.pos == -1 ? -5 : -6);
    } else if (ch.pos == -1) {
        c = 5;
        g = 0;
    } else if (ch.chord != nullptr) {
        c = 3;
        g = -3;
    } else {
        c = 2;
        g = -4;
    }
}
