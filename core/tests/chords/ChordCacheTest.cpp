/*
 * Exercises the id-indexed chord store: how ids are given out, how slots are reserved, filled and
 * emptied, and how jobs lock chords. A job is set for the current thread by setLockingId() and
 * ended by releaseLocking(), so the lock tests use extra threads to play a second job or none.
 * Broken preconditions end the process with code 255, which the death tests match by message.
 */
#include "chords/ChordCache.h"

#include <gtest/gtest.h>

#include <thread>

#include "chords/Chord.h"
#include "util/IntNull.h"

namespace {

TEST(ChordCache, PagesAndReservations) {
    ChordCache cache;
    Chord* first = new Chord(true);
    EXPECT_EQ(cache.addChord(first), 0);
    EXPECT_EQ(first->getId(), 0);
    EXPECT_NE(cache.pages[0], nullptr);
    EXPECT_NE(cache.lockPages[0], nullptr);
    EXPECT_EQ(cache.pages[1], nullptr);
    EXPECT_EQ(cache.addChord(nullptr), 1);  // reserved, empty
    EXPECT_EQ(cache.getChord(1), nullptr);
    cache.reset(131072);
    EXPECT_EQ(cache.getChord(0), nullptr);  // emptied, not deleted
    EXPECT_EQ(cache.addChord(nullptr), 131072);
    EXPECT_NE(cache.pages[1], nullptr);
    // The counter can also move back: with the count at 3 the next id is 3, inside the first page
    // again.
    cache.reset(3);
    EXPECT_EQ(cache.getNumChords(), 3);
    EXPECT_EQ(cache.addChord(nullptr), 3);
    // update() files a chord under the id it already carries, here in slot 2, which is reserved
    // and empty.
    first->setId(2);
    cache.update(first);
    EXPECT_EQ(cache.getChord(2), first);
    cache.removeChord(first);
    EXPECT_EQ(cache.getChord(2), nullptr);
    EXPECT_EQ(cache.addChord(nullptr), 4);  // ids are not reused
    delete first;
    Chord* later = new Chord(false);
    later->setId(10);
    cache.update(later);  // reserves 5..9 first
    EXPECT_EQ(cache.getNumChords(), 11);
    EXPECT_EQ(cache.getChord(10), later);
}

// The hook's set-aside slots come first (locked for the job), then new ids after the wait.
TEST(ChordCache, SetAsideIdsFromTheHook) {
    ChordCache cache;
    for (int i = 0; i < 4; i++) cache.addChord(nullptr);
    struct Arg {
        int next, end, waits;
    } arg{1, 3, 0};
    // The hook is reached through a static pointer and here refers to the local arg, so it must be
    // cleared before the test returns.
    ChordCache::NewIdHook& hook = *ChordCache::newIdHookBuf;
    hook.fn = [](void* a) { static_cast<Arg*>(a)->waits++; };
    hook.arg = &arg;
    // Hands out 1 and 2, then INTNULL, which sends addChord() on to the wait and a new id. Slot 3
    // is not offered and stays empty.
    hook.reserved = [](void* a) {
        Arg* r = static_cast<Arg*>(a);
        return r->next < r->end ? r->next++ : INTNULL;
    };
    ChordCache::setLockingId(7);
    Chord* c[3] = {new Chord(true), new Chord(true), new Chord(true)};
    EXPECT_EQ(cache.addChord(c[0]), 1);
    EXPECT_EQ(cache.addChord(c[1]), 2);
    EXPECT_EQ(arg.waits, 0);
    EXPECT_EQ(cache.getNumChords(), 4);
    EXPECT_EQ(cache.addChord(c[2]), 4);
    EXPECT_EQ(arg.waits, 1);
    for (int id : {1, 2, 4}) {
        EXPECT_EQ(cache.getChord(id)->getId(), id);
        EXPECT_EQ(cache.getLockHolder(id), 7);
    }
    EXPECT_EQ(cache.getChord(3), nullptr);
    cache.releaseLocking();
    hook = ChordCache::NewIdHook();
}

TEST(ChordCache, LocksOfTwoJobs) {
    ChordCache cache;
    for (int i = 0; i < 3; i++) cache.addChord(new Chord(true));
    // A new thread starts without a locking id, so it stands for code running outside a job.
    std::thread([&cache] {
        // No job: nothing is taken, exactly the unlocked chords are modifiable.
        EXPECT_EQ(cache.addChordLock(0), INTNULL);
        EXPECT_TRUE(cache.canModify(0));
    }).join();
    // Job 7 on this thread.
    ChordCache::setLockingId(7);
    // INTNULL means no conflict; otherwise the return value is the id of the job that holds the
    // chord.
    EXPECT_EQ(cache.addChordLock(0), INTNULL);
    EXPECT_EQ(cache.addChordLock(0), INTNULL);  // recorded once
    EXPECT_EQ((*ChordCache::chordLocksBuf).size(), 1u);
    const int created = cache.addChord(new Chord(true));  // owned from birth
    EXPECT_EQ(cache.getLockHolder(created), 7);
    EXPECT_TRUE(cache.canModify(0));
    EXPECT_FALSE(cache.canModify(1));  // free, but this thread runs a job
    // Runs as job 9 on a thread of its own. Chord 1 is free and gets locked; chord 0 gives 7 while
    // job 7 holds it and INTNULL once that job has released its locks.
    auto job9 = [&cache](int* conflict) {
        ChordCache::setLockingId(9);
        EXPECT_EQ(cache.addChordLock(1), INTNULL);
        *conflict = cache.addChordLock(0);
        if (*conflict != INTNULL) {
            EXPECT_EQ(cache.getLockHolder(0), 7);  // unchanged
        }
        cache.releaseLocking();
        EXPECT_EQ(cache.getLockHolder(1), INTNULL);
    };
    int conflict = INTNULL;
    std::thread(job9, &conflict).join();
    EXPECT_EQ(conflict, 7);
    cache.releaseLocking();
    EXPECT_EQ(cache.getLockHolder(0), INTNULL);
    EXPECT_EQ(cache.getLockHolder(created), INTNULL);
    std::thread(job9, &conflict).join();
    EXPECT_EQ(conflict, INTNULL);
}

TEST(ChordCacheDeathTest, InternalErrors) {
    // The threadsafe style runs the test again from its start in a new process, so the setup above
    // each death check is repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChordCache cache;
    cache.addChord(new Chord(true));
    EXPECT_EXIT(cache.getChord(1), ::testing::ExitedWithCode(255), "chordId >= 0 && chordId < numChords");
    EXPECT_EXIT(ChordCache::setLockingId(INTNULL), ::testing::ExitedWithCode(255), "lockingId == INTNULL && id != INTNULL");
    // update() refuses a slot that is already filled, so a second chord with id 0 cannot replace
    // the first. GCC and Clang expand NULL to __null, hence the text matched.
    EXPECT_EXIT(
        {
            Chord* c = new Chord(true);
            c->setId(0);
            cache.update(c);
        },
        ::testing::ExitedWithCode(255), "getChord\\(chordId\\) == __null");
}

}  // namespace
