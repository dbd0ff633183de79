#pragma once
// Shared set-ups of the overlap finder tests: projects, read stores and seed tables over
// given sequences, and hand-made alignment records.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "align/DiffAlign.h"
#include "align/DiffAlignBuffer.h"
#include "overlap/Overlapper.h"
#include "overlap/SeedTable.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

namespace overlaptest {

/// A project of the given kind with its read store (references or packed reads) and a seed
/// table over the given sequences. Mapping: the sequences are references 0..n-1 and queries
/// take ids from n on. Assembly: the sequences are reads 0..n-1 (seeds compressed).
struct FinderSetup {
    ProjectFixture proj;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    std::unique_ptr<SeedTable> table;
    std::vector<std::string> seqs;

    explicit FinderSetup(ProjectFixture::Kind kind) : proj(kind) {}

    /// Opens the project after edit (may be empty) changed its settings.
    void open(const std::function<void(Context&)>& edit = nullptr) {
        if (edit) proj.edit(edit);
        ctx.reset(proj.open());
        ctx->numCPU = 2;  // no debug logs
        store.reset(new SeqCache(ctx.get(), false));
    }

    /// The finder reads subject bases from this store.
    void attach(Overlapper& f) const {
        f.useSeqBasesFlag = true;
        f.seqCache = store.get();
    }

    void build(const std::vector<std::string>& s, int mode = 0) {
        seqs = s;
        size_t maxLen = 0;
        uint64_t total = 0;
        for (const std::string& x : s) {
            maxLen = std::max(maxLen, x.size());
            total += x.size();
        }
        const bool mapping = ctx->isMapping() || mode != 0;
        table.reset(new SeedTable(int(s.size()) + 1, int(maxLen), ctx.get(), mode, false, total));
        std::vector<unsigned char> scores(maxLen, 30);
        for (size_t i = 0; i < s.size(); i++) {
            if (mapping) {
                store->velGenomeBases(int(i), int(s[i].size()), s[i].c_str(), true);
                table->addSeeds(int(i), s[i], 1, 0, false, nullptr);
            } else {
                store->packedReads.setSequence(int(i), int(s[i].size()), s[i].c_str(), scores.data());
                table->addSeeds(int(i), stringbuffer(s[i].c_str()), true);
            }
        }
        table->buildTree();
    }
};

/// A record of rows that match exactly over n columns (bases A), with the given coordinates.
inline DiffAlign* exactRecord(DiffAlignBuffer& pool, int queryId, int subjId, int qs, int qe, int ss, int se, int score) {
    DiffAlign* a = pool.newDiffAlign();
    const int n = std::max(std::abs(qe - qs), std::abs(se - ss)) + 1;
    a->_startCompact();
    a->origQalignBuf.append(n, 'A');
    a->origSalignBuf.append(n, 'A');
    a->computeStats();
    a->queryId = queryId;
    a->subjId = subjId;
    a->queryStart = qs;
    a->queryEnd = qe;
    a->subjStart = ss;
    a->subjEnd = se;
    a->dir = qs > qe ? 1 : 0;
    a->score = score;
    return a;
}

}  // namespace overlaptest
