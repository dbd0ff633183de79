/*
 * Checks that a pool computing index alignments ahead of time gives what AlignUpdate would compute
 * itself. A task goes through a fixed cycle: acquire, fill, submit, oldest, take, release. take
 * hands out a result only if a thread got to the task and the caller's inputs still equal those
 * stored in it; otherwise it returns false and the caller does the work. The pool's counters tell
 * the outcomes apart: hits for used results, withdrawn for tasks not started, misses for changed
 * inputs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ChordGraphSetup.h"
#include "align/DiffAlign.h"
#include "phases/AlignMapAligner.h"
#include "phases/AlignUpdate.h"

namespace {

// One read's first-pass inputs: a read of n bases outside chords against reference records
// partly in a stand-in chord, with substitutions and a deleted base; rows of the pairwise
// alignment cover both.
struct Inputs {
    int qs = 1, qe = 0, ss = 1, se = 0;
    stringbuffer qal, sal;
    std::vector<CHAR> q, s;
};

// The reference has n bases, 40 to 119, and the read n - 1. The generator is passed by reference
// and moves on, so successive calls give different inputs while a run can be repeated from the
// seed.
Inputs makeInputs(std::mt19937& rng, Chord* chord) {
    static const char kBases[] = "ACGT";
    Inputs in;
    const int n = 40 + int(rng() % 80);
    std::string ref, read;
    for (int i = 0; i < n; i++) ref += kBases[rng() % 4];
    for (int i = 0; i < n; i++) {
        if (i == n / 2) continue;  // the read lacks one base
        read += rng() % 12 == 0 ? kBases[rng() % 4] : ref[size_t(i)];
    }
    auto record = [&](char c, int pos, bool anchored, int col) {
        CHAR r{};
        r.chord = anchored ? chord : nullptr;
        r.node = anchored ? 3 : -2;
        r.c = r.base = c;
        r.marks1 = r.marks2 = r.marks20 = uint8_t(1 << (rng() % 4));
        r.col = uint16_t(col);
        r.strong = anchored ? 1 : 0;
        r.weight = uint8_t(rng() % 3);
        r.run = uint16_t(pos);
        r.pos = pos;
        return r;
    };
    for (size_t i = 0; i < read.size(); i++) in.q.push_back(record(read[i], int(i) + 1, false, 0));
    // Records at indexes 0, 3, 6 and so on stay outside the chord, so the subject mixes anchored
    // and free records. The query records above are all unanchored.
    for (size_t i = 0; i < ref.size(); i++) in.s.push_back(record(ref[i], int(i) + 1, i % 3 != 0, int(i)));
    in.qe = int(read.size());
    in.se = int(ref.size());
    for (int i = 0; i < n; i++) {
        // Both rows are n columns long. For n = 40, column 19 shows read[19], column 20 the gap
        // and column 21 read[20], because the read's index falls one behind after the deleted
        // base.
        in.qal.append(i == n / 2 ? '-' : read[size_t(i < n / 2 ? i : i - 1)]);
        in.sal.append(ref[size_t(i)]);
    }
    return in;
}

// Must be complete before submit, since a pool thread may start on the task from then on. The
// stored inputs are also what take compares with the caller's.
void fill(AlignMapTask& t, int seqId, const Inputs& in) {
    t.seqId = seqId;
    t.qstart = in.qs;
    t.qend = in.qe;
    t.sstart = in.ss;
    t.send = in.se;
    t.queryalign = in.qal;
    t.subjalign = in.sal;
    t.qchars = in.q;
    t.schars = in.s;
}

bool take(AlignMapAligner& pool, AlignMapTask* t, const Inputs& in, std::vector<int>& qi, std::vector<int>& si) {
    return pool.take(t, in.qs, in.qe, in.qal, in.ss, in.se, in.sal, in.q, in.s, qi, si);
}

struct Fixture {
    // Declared before direct, which is built from its matrix; members are initialized in the order
    // of declaration.
    ChordGraphSetup g{false};
    AlignUpdate direct{g.matrix, nullptr};
    Chord* chord = reinterpret_cast<Chord*>(&g);  // compared by identity only
    std::mt19937 rng{38};

    // The reference result, computed on the calling thread: fill the index alignment, then trim
    // it. The vectors are emptied first so that nothing from an earlier use remains in them.
    void expected(const Inputs& in, std::vector<int>& qi, std::vector<int>& si) {
        qi.clear();
        si.clear();
        direct.alignUtil->mapFillIndex(in.qs, in.qe, in.qal, in.ss, in.se, in.sal, in.q, qi, in.s, si);
        direct.trimIndex(in.q, qi, in.s, si, true, true, false);
    }
};

}  // namespace

TEST(AlignMapAligner, ResultsEqualTheUpdatesOwnInSubmissionOrder) {
    Fixture f;
    AlignMapAligner pool(f.g.matrix, 3, 8);
    std::vector<Inputs> inputs;
    // Six rounds, and more (each giving the threads a moment first) until a result was used:
    // on a busy host the threads may start none of a round's tasks before they are taken.
    int rounds = 0;
    for (; rounds < 6 || (pool.hits == 0 && rounds < 200); rounds++) {
        // Fill the window, then take every task back in order.
        for (int k = 0; k < 8; k++) {
            AlignMapTask* t = pool.acquire();
            ASSERT_NE(t, nullptr);
            inputs.push_back(makeInputs(f.rng, f.chord));
            // seqId is the position in inputs. The vector may move its elements as it grows, so
            // the later lookup goes by index and not by a kept pointer.
            fill(*t, int(inputs.size()) - 1, inputs.back());
            pool.submit(t);
        }
        EXPECT_EQ(pool.acquire(), nullptr);  // the window is full
        if (rounds >= 6) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int k = 0; k < 8; k++) {
            AlignMapTask* t = pool.oldest();
            ASSERT_NE(t, nullptr);
            const Inputs& in = inputs[size_t(t->seqId)];
            std::vector<int> qi, si, wantQ, wantS;
            f.expected(in, wantQ, wantS);
            // False here means that no thread had started the task, so there is no result to
            // compare. The totals after the loop make sure that this was not the case for every
            // task.
            if (take(pool, t, in, qi, si)) {
                EXPECT_EQ(qi, wantQ);
                EXPECT_EQ(si, wantS);
                // The text the update would write from that index alignment.
                DiffAlign want;
                f.direct.mapCharAlignToString(in.q, wantQ, in.s, wantS, in.qs >= in.qe ? 1 : 0, want);
                EXPECT_STREQ(t->text.origQalignBuf.c_str(), want.origQalignBuf.c_str());
                EXPECT_STREQ(t->text.origSalignBuf.c_str(), want.origSalignBuf.c_str());
                EXPECT_STREQ(t->text.qalignBuf.c_str(), want.qalignBuf.c_str());
                EXPECT_STREQ(t->text.salignBuf.c_str(), want.salignBuf.c_str());
                EXPECT_EQ(t->text.queryStart, want.queryStart);
                EXPECT_EQ(t->text.subjEnd, want.subjEnd);
                EXPECT_EQ(t->text.score, want.score);
            }
            pool.release(t);
        }
        EXPECT_EQ(pool.oldest(), nullptr);
    }
    // Each of the 8 tasks per round ends as either a hit or a withdrawal. With unchanged inputs a
    // miss would mean that the comparison found a difference where there is none.
    EXPECT_EQ(pool.hits + pool.withdrawn, 8 * rounds);
    EXPECT_EQ(pool.misses, 0);
    EXPECT_GT(pool.hits, 0);
}

TEST(AlignMapAligner, AnyChangedInputIsAMiss) {
    Fixture f;
    const Inputs base = makeInputs(f.rng, f.chord);
    struct Change {
        const char* what;
        std::function<void(Inputs&)> apply;
    } changes[] = {
        {"query start", [](Inputs& in) { in.qs++; }},
        {"query end", [](Inputs& in) { in.qe--; }},
        {"subject start", [](Inputs& in) { in.ss++; }},
        {"subject end", [](Inputs& in) { in.se--; }},
        {"query row", [](Inputs& in) { in.qal[3] = in.qal[3] == 'A' ? 'C' : 'A'; }},
        {"subject row", [](Inputs& in) { in.sal.append('A'); }},
        {"query record count", [](Inputs& in) { in.q.pop_back(); }},
        {"chord", [](Inputs& in) { in.s[1].chord = nullptr; }},
        {"node", [](Inputs& in) { in.s[1].node++; }},
        {"column letter", [](Inputs& in) { in.s[1].c = in.s[1].c == 'A' ? 'C' : 'A'; }},
        {"own base", [](Inputs& in) { in.s[1].base = '-'; }},
        {"marks1", [](Inputs& in) { in.s[1].marks1 ^= 2; }},
        {"marks2", [](Inputs& in) { in.s[1].marks2 ^= 2; }},
        {"marks20", [](Inputs& in) { in.s[1].marks20 ^= 2; }},
        {"column", [](Inputs& in) { in.s[1].col++; }},
        {"display mark", [](Inputs& in) { in.q[0].mark = 1; }},
        {"weight", [](Inputs& in) { in.q[0].weight++; }},
        {"strong", [](Inputs& in) { in.s[1].strong = 0; }},
        {"free", [](Inputs& in) { in.s[1].free = 1; }},
        {"run", [](Inputs& in) { in.q[0].run++; }},
        {"position", [](Inputs& in) { in.q[0].pos = -1; }},
    };
    // No threads: every task stays queued, so a take either withdraws it or finds it stale.
    AlignMapAligner pool(f.g.matrix, 0, 2);
    // The list alters one input at a time. Subject changes use s[1] because index 1 is anchored:
    // clearing its chord or its strong flag is a real change, while s[0] has neither set.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Inputs changed = base;
        c.apply(changed);
        AlignMapTask* t = pool.acquire();
        ASSERT_NE(t, nullptr);
        fill(*t, 0, base);
        EXPECT_TRUE(t->sameInputs(base.qs, base.qe, base.qal, base.ss, base.se, base.sal, base.q, base.s));
        EXPECT_FALSE(t->sameInputs(changed.qs, changed.qe, changed.qal, changed.ss, changed.se, changed.sal,
                                   changed.q, changed.s));
        pool.submit(t);
        std::vector<int> qi, si;
        // The counter keeps growing over the loop, so each round compares with its value just
        // before the take.
        const int64_t misses = pool.misses;
        EXPECT_FALSE(take(pool, t, changed, qi, si));
        EXPECT_EQ(pool.misses, misses + 1);
        // The window holds 2 tasks and the loop runs far more rounds than that, so without the
        // release acquire would soon return null.
        pool.release(t);
    }
    // Unchanged but never started: withdrawn, and the update computes it itself.
    AlignMapTask* t = pool.acquire();
    fill(*t, 0, base);
    pool.submit(t);
    std::vector<int> qi, si;
    EXPECT_FALSE(take(pool, t, base, qi, si));
    EXPECT_EQ(pool.withdrawn, 1);
    pool.release(t);
    EXPECT_EQ(pool.hits, 0);
}
