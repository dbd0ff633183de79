#pragma once

/// A run of hits of one subject on nearly one diagonal, in the strand's sorted hit list.
struct HitWindow {
    int firstHit;  ///< index of its first hit
    int numHits;
    int subjId;
};
