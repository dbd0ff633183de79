#pragma once
#include <atomic>
#include <vector>

#include "util/ThreadMutex.h"
#include "util/threadstatic.h"

class Chord;

/// The table of all chords: id to chord, new ids, and per id the locking id of the job that
/// holds the chord. Pages of 131072 ids never move, so slots are read without the mutex;
/// the mutex serialises addChord only.
class ChordCache {
public:
    static constexpr int pageSize = 131072;
    static constexpr int numPagesAlloc = 131072;

    std::atomic<int> numChords;
    std::atomic<Chord*>** pages;     ///< per page: the chord slots
    std::atomic<int>** lockPages;    ///< per page: the holder's locking id, INTNULL when free
    ThreadMutex mutex;

    struct LockingId {
        int value = -2;  ///< INTNULL: no job
    };
    static threadstatic<LockingId> lockingIdBuf;
    /// Called on the calling thread by addChord before it takes a new id (none when fn is null):
    /// lets an update that runs beside others take ids in its turn. When reserved is set, it
    /// first gives an id whose empty slot is there already, or INTNULL for the next new id.
    struct NewIdHook {
        void (*fn)(void*) = nullptr;
        void* arg = nullptr;
        int (*reserved)(void*) = nullptr;
    };
    static threadstatic<NewIdHook> newIdHookBuf;
    static threadstatic<std::vector<int>> chordLocksBuf;

    ChordCache();
    ~ChordCache();
    ChordCache(const ChordCache&) = delete;
    ChordCache& operator=(const ChordCache&) = delete;

    int getNumChords() const { return numChords.load(std::memory_order_acquire); }
    Chord* getChord(int chordId) const;
    int addChord(Chord* chord);
    void update(Chord* chord);
    void removeChord(Chord* chord);
    void reset(int count);
    bool canModify(int chordId) const;
    /// The chord's lock slot (INTNULL when free).
    int getLockHolder(int chordId) const;

    static int& lockingId();
    static void setLockingId(int id);
    int addChordLock(int chordId);
    void releaseLocking();
};
