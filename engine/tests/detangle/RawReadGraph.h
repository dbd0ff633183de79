#pragma once
#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "SeqCacheSetup.h"
#include "SffWriter.h"
#include "StoredReads.h"
#include "TempDir.h"
#include "project/InputFile.h"
#include "readstore/SeqCacheMetadata.h"

// Reads with bases beyond their trimmed region, laid by hand into chords: SFF reads (key
// "TCAG", exact flows) and FASTA reads. The trimmed region of read k is its first trimmed[k]
// bases after the key (SFF) or from its start (FASTA).
struct RawReadGraph : DetangleFixture {
    static constexpr int KEY = 4;

    /// An SFF entry of key + bases with one flow per homopolymer run (order TACG).
    static SffEntry sffEntry(const std::string& name, const std::string& insert) {
        SffEntry e;
        e.name = name;
        e.bases = "TCAG" + insert;
        e.quals.assign(e.bases.size(), 30);
        e.flowgram.assign(800, 0);
        const char* order = "TACG";
        int flow = 0, last = 0;  // next flow to look at (0-based), previous base's flow (1-based)
        for (size_t i = 0; i < e.bases.size(); i++) {
            if (i > 0 && e.bases[i] == e.bases[i - 1]) {
                e.flowIndexInc.push_back(0);
                e.flowgram[size_t(last - 1)] += 100;
                continue;
            }
            while (order[flow % 4] != e.bases[i]) flow++;
            e.flowIndexInc.push_back(uint8_t(flow + 1 - last));
            last = flow + 1;
            e.flowgram[size_t(flow)] = 100;
            flow++;
        }
        e.clipQualLeft = KEY + 1;
        e.clipQualRight = uint16_t(e.bases.size());
        return e;
    }

    /// SFF reads (bases after the key) with their trimmed lengths; the first id.
    int sffReads(const std::vector<std::string>& inserts, const std::vector<int>& trimmed, int flags = 0) {
        SffWriter w(800);
        for (size_t i = 0; i < inserts.size(); i++) w.add(sffEntry("s" + std::to_string(i), inserts[i]));
        const std::string path = h.g.dir.path() + "/reads" + std::to_string(h.g.store->getSeqFileCnt()) + ".sff";
        FILE* f = fopen(path.c_str(), "wb");
        const std::string& bytes = w.bytes();
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        const int first = h.g.store->getNumSequences();
        addTestFile(*h.g.store, new InputFile(path, path, "", "", false), flags);
        h.g.matrix->constructorPart2();
        for (size_t i = 0; i < inserts.size(); i++) setTrim(first + int(i), KEY + 1, trimmed[i]);
        return first;
    }
    /// FASTA reads with their trimmed lengths; the first id.
    int fastaReads(const std::vector<std::string>& reads, const std::vector<int>& trimmed) {
        const int first = addStoredReads(h.g, reads);
        for (size_t i = 0; i < reads.size(); i++) setTrim(first + int(i), 1, trimmed[i]);
        return first;
    }
    void setTrim(int id, int start, int length) {
        SeqCacheMetadata& e = h.g.store->scmList[size_t(id)];
        e.setClipOffset(start);
        e.length = length;
    }
    /// Lays trimmed positions from .. from + n - 1 of the read on columns col .. col + n - 1.
    void lay(int id, Chord* c, int col, int n, int from = 1) {
        stringbuffer t;
        c->getColChars(t, col, n);
        EXPECT_TRUE(h.g.matrix->addSeqToChord(c, col, n, id, from, from + n, t));
    }
    int trimmedLength(int id) { return h.g.store->getSeqLength(id); }
    /// The read's last node.
    ChordNodePtr lastNode(int id) {
        ChordNodePtr n = h.g.matrix->getSeqList(id);
        while (n != nullptr && n->getSeqNext() != nullptr) n = n->getSeqNext();
        return n;
    }
};
