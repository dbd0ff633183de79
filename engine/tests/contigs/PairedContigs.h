#pragma once
#include <memory>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

/// Contig chords covered by two whole reads each, read pairs laid into them by hand, and a
/// contig phase built on the graph (one library, preset unless asked otherwise).
struct PairedContigs {
    using P = HandChordGraph::Piece;
    HandChordGraph h;
    std::vector<Chord*> chords;
    std::unique_ptr<ContigPhase> p;
    PairedEndInfo::PairedEndLibrary* lib = nullptr;

    explicit PairedContigs(bool preset = true, int avg = 500, int maxDist = 1000) {
        addTestReads(*h.g.store, h.g.dir.file("x.fna"), {{"x", "ACGTACGTAC"}});
        PairedEndInfo& pi = *h.g.store->pairInfo;
        const int libId = pi.addLibrary("lib", PairedEndInfo::DEFAULT_LIBRARY);
        h.g.store->sfmList[0]->libraryId = libId;
        lib = &pi.libraries[size_t(libId)];
        lib->userSet = preset;
        lib->userMinDist = 100;
        lib->userMaxDist = maxDist;
        lib->userAvgDist = float(avg);
    }
    ~PairedContigs() {
        if (p) {
            delete p->scaffoldList;
            delete p->threshold;
        }
    }
    /// A chord of len columns covered by two whole reads.
    Chord* contig(int len) {
        chords.push_back(h.chord(HandChordGraph::randomBases(len, unsigned(chords.size() + 1))));
        h.reads(2, {P{chords.back(), 0, len}});
        return chords.back();
    }
    /// A read pair (left, right); returns the left read's id.
    int pair(const P& left, const P& right) {
        const int a = h.read({left});
        const int b = h.read({right});
        SeqCache& c = *h.g.store;
        c.scmList[size_t(a)] = SeqCacheMetadata(left.n, SeqCacheMetadata::PAIR_LEFT, 0, 1);
        c.scmList[size_t(b)] = SeqCacheMetadata(right.n, SeqCacheMetadata::PAIR_RIGHT, 0, 1);
        return a;
    }
    /// Pair from chord i's 3' end (forward left read at column ci) to chord j's 5' end (reverse
    /// right read at column cj), 20 bases each.
    int link(int i, int ci, int j, int cj) {
        return pair(P{chords[size_t(i)], ci, 20}, P{chords[size_t(j)], cj, 20, true});
    }
    void build() {
        EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
    }
    Scaffold* sc(int i) { return p->chordScaffolds[size_t(chords[size_t(i)]->getId())]; }
    int contigNum(int i) const { return chords[size_t(i)]->contigId; }
    static ScaffoldPairList links(const Scaffold* s, int end) {
        return s->pairLinks[end] ? *s->pairLinks[end] : ScaffoldPairList();
    }
};
