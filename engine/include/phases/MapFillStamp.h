#pragma once
#include <cstdint>
#include <vector>

#include "align/AlignUtil.h"

class AlignUpdate;
class Chord;
class DiffAlign;
class Sequence;

/// What a mapped read's two fills (AlignUpdate::mapFillChars) read of the chord graph, noted
/// when they are built ahead of the read's update: built again later they are the same while
/// the alignment's ends are, the read is in no chord, and every chord the fills visited is
/// unchanged (the same chord under its id, no edit since, no chord destroyed).
class MapFillStamp {
public:
    /// Builds the fills into q and s as mapFillChars does and notes what they read.
    void fill(AlignUpdate& u, Sequence* read, const DiffAlign& align, std::vector<CHAR>& q,
              std::vector<CHAR>& s);
    /// Building the fills for this read and alignment now would give those of the last fill.
    /// Under the test switch VEL_TEST_MAP_CHECK_FILLS it builds them and stops on a difference
    /// from q and s, the fills noted.
    bool unchanged(AlignUpdate& u, Sequence* read, const DiffAlign& align, const std::vector<CHAR>& q,
                   const std::vector<CHAR>& s) const;

    /// Fills found unchanged, and those built again, by unchanged (main thread only).
    static int64_t reused, rebuilt;

private:
    struct Seen {
        const Chord* chord;
        int id;
        uint64_t changes;
    };
    bool valid_ = false;
    const Sequence* read_ = nullptr;
    int readId_ = 0, refId_ = 0;
    int qs_ = 0, qe_ = 0, ss_ = 0, se_ = 0;
    bool keepStart_ = false, keepEnd_ = false;
    uint64_t removals_ = 0;
    std::vector<Seen> seen_;  ///< the chords the reference fill visited, in visiting order

    bool _same(const AlignUpdate& u, const Sequence* read, const DiffAlign& align) const;
};
