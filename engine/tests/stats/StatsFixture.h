#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "align/DiffAlign.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"

// A mapping project with a read store of listed files (no file is opened) and reads appended
// by hand, for the run statistics.
class StatsFixture {
public:
    ProjectFixture fx;
    Context* ctx;
    std::unique_ptr<SeqCache> store;

    explicit StatsFixture(ProjectFixture::Kind kind = ProjectFixture::MAPPING)
        : fx(kind), ctx(new Context(fx.dir(), fx.typeWord(), false)),
          store(new SeqCache(ctx, false)) {}
    ~StatsFixture() {
        store.reset();
        delete ctx;
    }

    /// Appends a FASTA file record; returns its index.
    int addFile(const std::string& path, bool ref = false) {
        InputFile* in = new InputFile(path, InputFile::FASTA_FILE, ref);
        (ref ? ctx->refFiles : ctx->readFiles).push_back(in);
        store->sfmList.push_back(new SeqFile(in, ctx, store->getNumSequences(), false));
        if (ref) ++store->numRefFiles;
        return store->getSeqFileCnt() - 1;
    }
    /// Appends a read of that file; returns its id.
    int addRead(int fileIdx, int length = 100, int flags = 0) {
        store->scmList.push_back(SeqCacheMetadata(length, flags, fileIdx, 1));
        store->errorCounts.push_back(0);
        return store->getNumSequences() - 1;
    }
};

/// An alignment given by its substitution-form rows.
inline void setRows(DiffAlign& a, int queryId, int subjId, int qs, int qe, int ss, int se,
                    const std::string& q, const std::string& s) {
    a.queryId = queryId;
    a.subjId = subjId;
    a.queryStart = qs;
    a.queryEnd = qe;
    a.subjStart = ss;
    a.subjEnd = se;
    a.newStorageFlag = false;
    a.oldStorageFlag = true;
    a.origQalign = q;
    a.origSalign = s;
}
