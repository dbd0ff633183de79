/*
 * Hands out integer ids for chords and maps each id to its Chord through pages of atomic pointers
 * that are allocated as the ids grow. addChord fills the slot first and then raises numChords, so
 * a reader that sees an id in range also finds its page. A parallel set of pages holds one lock
 * word per chord. A thread that takes a locking id with setLockingId collects chords through
 * addChordLock or addChord, and gives them all back with releaseLocking.
 */
#include "chords/ChordCache.h"

#include "chords/Chord.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/ThreadLock.h"

threadstatic<ChordCache::LockingId> ChordCache::lockingIdBuf;
threadstatic<std::vector<int>> ChordCache::chordLocksBuf;
threadstatic<ChordCache::NewIdHook> ChordCache::newIdHookBuf;

ChordCache::ChordCache() : numChords(0) {
    // Both top tables have a fixed size and are not reallocated here, so adding a page leaves the
    // addresses of existing slots unchanged.
    pages = static_cast<std::atomic<Chord*>**>(safeMalloc(sizeof(void*) * numPagesAlloc));
    lockPages = static_cast<std::atomic<int>**>(safeMalloc(sizeof(void*) * numPagesAlloc));
    for (int i = 0; i < numPagesAlloc; i++) {
        pages[i] = nullptr;
        lockPages[i] = nullptr;
    }
}

ChordCache::~ChordCache() {
    const int n = getNumChords();
    for (int i = 0; i < n; i++) {
        Chord* c = pages[i / pageSize][i % pageSize].load(std::memory_order_relaxed);
        if (c != nullptr) delete c;
    }
    // Pages are allocated in index order, so the first null page ends the list.
    for (int p = 0; p < numPagesAlloc && pages[p] != nullptr; p++) {
        delete[] pages[p];
        delete[] lockPages[p];
    }
    safeFree(pages);
    safeFree(lockPages);
}

Chord* ChordCache::getChord(int chordId) const {
    SAFE_ASSERT(chordId >= 0 && chordId < numChords);
    if (chordId < 0 || chordId >= getNumChords()) return nullptr;
    return pages[chordId / pageSize][chordId % pageSize].load(std::memory_order_acquire);
}

int ChordCache::addChord(Chord* chord) {
    const NewIdHook& hook = *newIdHookBuf;
    const int slot = hook.reserved != nullptr ? hook.reserved(hook.arg) : INTNULL;
    if (slot != INTNULL) {
        // A reserved id must already lie below numChords and its slot must be empty, so this path
        // neither grows the cache nor takes the mutex.
        SAFE_ASSERT(slot >= 0 && slot < getNumChords() && getChord(slot) == __null);
        pages[slot / pageSize][slot % pageSize].store(chord, std::memory_order_release);
        if (chord != nullptr) chord->setId(slot);
        if (lockingId() != INTNULL) {
            const int holder = addChordLock(slot);
            SAFE_ASSERT(holder == INTNULL);
        }
        return slot;
    }
    if (hook.fn != nullptr) hook.fn(hook.arg);
    ThreadLock lock(mutex);
    const int id = numChords.load(std::memory_order_relaxed);
    const int pageNum = id / pageSize;
    if (pages[pageNum] == nullptr) {
        SAFE_ASSERT(pageNum < numPagesAlloc - 1);
        SAFE_ASSERT(pageNum == 0 || pages[pageNum-1] != __null);
        pages[pageNum] = new std::atomic<Chord*>[pageSize];
        lockPages[pageNum] = new std::atomic<int>[pageSize];
        for (int i = 0; i < pageSize; i++) {
            pages[pageNum][i].store(nullptr, std::memory_order_relaxed);
            lockPages[pageNum][i].store(INTNULL, std::memory_order_relaxed);
        }
    }
    pages[pageNum][id % pageSize].store(chord, std::memory_order_release);
    if (chord != nullptr) chord->setId(id);
    numChords.store(id + 1, std::memory_order_release);
    if (lockingId() != INTNULL) {
        // addChordLock checks the id against numChords, so the count has to be raised before this
        // call.
        const int holder = addChordLock(id);
        SAFE_ASSERT(holder == INTNULL);
    }
    return id;
}

// Stores a chord under the id it already carries. With 3 ids in use and a chord of id 5, slots 3,
// 4 and 5 are added empty and slot 5 is then filled.
void ChordCache::update(Chord* chord) {
    const int chordId = chord->getId();
    while (getNumChords() <= chordId) addChord(nullptr);
    SAFE_ASSERT(getChord(chordId) == __null);
    pages[chordId / pageSize][chordId % pageSize].store(chord, std::memory_order_release);
}

// Empties the slot but neither deletes the chord nor lowers numChords; the caller still owns the
// chord.
void ChordCache::removeChord(Chord* chord) {
    const int chordId = chord->getId();
    SAFE_ASSERT(chordId >= 0 && chordId < numChords);
    if (chordId < 0 || chordId >= getNumChords()) return;
    pages[chordId / pageSize][chordId % pageSize].store(nullptr, std::memory_order_release);
}

// Drops the pointers without deleting the chords. Afterwards the ids below count exist as empty
// slots that update() can fill.
void ChordCache::reset(int count) {
    SAFE_ASSERT(count >= 0);
    const int n = getNumChords();
    for (int i = 0; i < n; i++) pages[i / pageSize][i % pageSize].store(nullptr, std::memory_order_relaxed);
    while (getNumChords() < count) addChord(nullptr);
    numChords.store(count, std::memory_order_release);
}

int ChordCache::getLockHolder(int chordId) const {
    SAFE_ASSERT(chordId >= 0 && chordId < numChords);
    if (chordId < 0 || chordId >= getNumChords()) return INTNULL;
    return lockPages[chordId / pageSize][chordId % pageSize].load(std::memory_order_acquire);
}

// Also true for an unlocked chord when the thread has no locking id, since both sides are then
// INTNULL.
bool ChordCache::canModify(int chordId) const { return getLockHolder(chordId) == lockingId(); }

int& ChordCache::lockingId() { return (*lockingIdBuf).value; }

void ChordCache::setLockingId(int id) {
    int& lockingId = ChordCache::lockingId();
    std::vector<int>& chordLocks = *chordLocksBuf;
    SAFE_ASSERT(lockingId == INTNULL && id != INTNULL);
    lockingId = id;
    SAFE_ASSERT(chordLocks.size() == 0);
}

// INTNULL means no conflict: the thread has no locking id, or it holds the chord now. Any other
// value is the id of the holder. A repeated call for a held chord adds no second entry to the
// thread's list.
int ChordCache::addChordLock(int chordId) {
    SAFE_ASSERT(chordId >= 0 && chordId < numChords);
    const int lockingId = ChordCache::lockingId();
    if (lockingId == INTNULL) return INTNULL;
    std::atomic<int>& slot = lockPages[chordId / pageSize][chordId % pageSize];
    const int holder = slot.load(std::memory_order_acquire);
    if (holder == lockingId) return INTNULL;
    if (holder == INTNULL) {
        slot.store(lockingId, std::memory_order_release);
        (*chordLocksBuf).push_back(chordId);
        return INTNULL;
    }
    return holder;
}

// Has to run before the thread calls setLockingId again, which expects no current id and an empty
// list.
void ChordCache::releaseLocking() {
    LockingId& holder = *lockingIdBuf;
    SAFE_ASSERT(!lockingIdBuf.wasNew());
    int& lockingId = holder.value;
    std::vector<int>& chordLocks = *chordLocksBuf;
    if (lockingId != INTNULL) {
        for (int chordId : chordLocks) {
            SAFE_ASSERT(lockPages[chordId / pageSize][chordId % pageSize] == lockingId);
            lockPages[chordId / pageSize][chordId % pageSize].store(INTNULL, std::memory_order_release);
        }
        chordLocks.clear();
        lockingId = INTNULL;
    }
    SAFE_ASSERT(chordLocks.size() == 0);
}
