#include "util/OrderedRing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FnThread.h"
#include "util/Thread.h"

namespace {

struct Rec {
    int64_t order = -1;
    size_t stagesRun = 0;  ///< stages that have run the record since it was filled
    std::vector<int64_t> payload;  ///< reused: its capacity stays with the slot
};

// Records come out in the order they went in for any ring size and wake-up batch, with random
// pauses on every side, taken one by one or in runs; with several stages each runs every record
// in order after the stage before it and before the record is filled again; a drain returns
// only once the last stage has run every record published.
TEST(OrderedRing, ReadOrderUnderRandomDelaysAndDrains) {
    struct Case {
        size_t size, batch;
        unsigned producerPauseUs, consumerPauseUs;
        size_t held;  ///< records the producer fills before it publishes the oldest
        size_t stages;
        size_t takeMax;  ///< records a consumer takes at once
    } cases[] = {{1, 1, 0, 30, 1, 1, 1},    {3, 2, 20, 20, 1, 1, 1},    {8, 32, 30, 0, 1, 1, 1},
                 {64, 16, 5, 40, 1, 1, 1},  {256, 32, 0, 0, 1, 1, 1},   {3, 2, 20, 20, 3, 1, 1},
                 {64, 16, 5, 40, 40, 1, 1}, {256, 32, 0, 0, 100, 1, 1}, {1, 1, 0, 30, 1, 2, 1},
                 {3, 2, 20, 20, 3, 2, 1},   {64, 16, 5, 40, 40, 3, 1},  {256, 32, 0, 5, 100, 2, 1},
                 {1, 1, 0, 30, 1, 2, 4},    {3, 2, 20, 20, 3, 3, 2},    {64, 16, 5, 40, 40, 4, 16},
                 {256, 32, 0, 0, 100, 4, 32}, {256, 8, 30, 0, 1, 2, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " batch " + std::to_string(c.batch) + " held " +
                     std::to_string(c.held) + " stages " + std::to_string(c.stages) + " take " +
                     std::to_string(c.takeMax));
        OrderedRing<Rec> ring(c.size, c.batch, c.stages);
        std::vector<int64_t> seen;
        std::atomic<int64_t> done{0};
        std::atomic<bool> payloadOk{true};
        std::vector<std::unique_ptr<FnThread>> consumers;
        for (size_t st = 0; st < c.stages; st++) {
            consumers.emplace_back(new FnThread([&, st] {
                std::minstd_rand rng(7 + unsigned(st));
                int64_t expect = 0;
                std::vector<Rec*> recs(c.takeMax);
                for (;;) {
                    size_t n = 1;
                    if (c.takeMax == 1)
                        n = (recs[0] = ring.take(st)) != nullptr ? 1 : 0;
                    else
                        n = ring.take(st, recs.data(), c.takeMax);
                    if (n == 0) break;
                    if (n > c.takeMax) payloadOk = false;
                    for (size_t k = 0; k < n; k++) {
                        Rec* r = recs[k];
                        if (c.consumerPauseUs > 0 && rng() % 4 == 0) usleep(useconds_t(rng() % c.consumerPauseUs));
                        if (r->order != expect++ || r->stagesRun != st) payloadOk = false;
                        r->stagesRun++;
                        if (r->payload.size() != size_t(r->order % 5) ||
                            (!r->payload.empty() && r->payload.back() != r->order))
                            payloadOk = false;
                        if (st + 1 == c.stages) {
                            seen.push_back(r->order);
                            done.store(r->order + 1);
                        }
                    }
                    ring.release(st, n);
                }
            }));
            consumers.back()->start();
        }
        std::minstd_rand rng(11);
        const int64_t n = 3000;
        size_t held = 0;
        for (int64_t i = 0; i < n; i++) {
            Rec& r = ring.acquire();
            r.order = i;
            r.stagesRun = 0;
            r.payload.assign(size_t(i % 5), i);
            if (++held == c.held) {
                ring.publish();
                held--;
            }
            if (c.producerPauseUs > 0 && rng() % 8 == 0) usleep(useconds_t(rng() % c.producerPauseUs));
            if (i % 701 == 0) {
                for (; held > 0; held--) ring.publish();
                ring.drain();
                EXPECT_EQ(done.load(), i + 1);
            }
        }
        for (; held > 0; held--) ring.publish();
        ring.drain();
        EXPECT_EQ(done.load(), n);
        ring.drain();  // nothing left: returns at once
        ring.close();
        for (auto& th : consumers) th->join();
        ASSERT_EQ(seen.size(), size_t(n));
        for (int64_t i = 0; i < n; i++)
            if (seen[size_t(i)] != i) {
                ADD_FAILURE() << "record " << seen[size_t(i)] << " at place " << i;
                break;
            }
        EXPECT_TRUE(payloadOk);
    }
}

// A close ends the consumer only after every record published before it, also when fewer than
// a wake-up batch wait; a ring closed empty ends it at once.
TEST(OrderedRing, CloseRunsWhatIsLeftThenEnds) {
    for (size_t stages : {1, 2})
        for (int left : {0, 1, 5}) {
            SCOPED_TRACE(std::to_string(stages) + " stages, " + std::to_string(left) + " left");
            OrderedRing<Rec> ring(16, 8, stages);
            std::vector<int64_t> seen;
            std::vector<std::unique_ptr<FnThread>> consumers;
            for (size_t st = 0; st < stages; st++) {
                consumers.emplace_back(new FnThread([&, st] {
                    while (Rec* r = ring.take(st)) {
                        if (st + 1 == stages) seen.push_back(r->order);
                        ring.release(st);
                    }
                }));
                consumers.back()->start();
            }
            for (int i = 0; i < left; i++) {
                ring.acquire().order = i;
                ring.publish();
            }
            usleep(2000);  // the consumers sleep: fewer than a batch wait
            ring.close();
            for (auto& th : consumers) th->join();
            ASSERT_EQ(seen.size(), size_t(left));
            for (int i = 0; i < left; i++) EXPECT_EQ(seen[size_t(i)], i);
        }
}

}  // namespace
