/*
 * Checks which template name getPairTemplate derives for a read. The name comes from the
 * accession, by rules that depend on the type of the read's file, unless the read was filed under
 * a template in pairInfo. Reads are appended straight to the store by addNamed, without an import.
 */
#include <gtest/gtest.h>

#include <string>

#include "ChordGraphSetup.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/stringbuffer.h"

namespace {

/// A read entry of the given accession in file fileIdx.
int addNamed(SeqCache* store, const std::string& accno, int fileIdx) {
    // The id is the index the new entry is about to get, so it is taken before the push. The
    // entry, its error count and its accession must be added together to stay in step.
    const int id = store->getNumSequences();
    store->scmList.push_back(SeqCacheMetadata(100, SeqCacheMetadata::PAIR_LEFT, fileIdx, 1));
    store->errorCounts.push_back(0);
    store->accnos.put(id, accno.data(), int(accno.size()));
    return id;
}

}  // namespace

TEST(SeqCache, PairTemplateNames) {
    ChordGraphSetup g(false);
    const int sff = int(g.store->sfmList.size());
    g.store->sfmList.push_back(new SeqFile("unused", g.ctx.get(), InputFile::SFF_FILE));
    const int fastq = int(g.store->sfmList.size());
    g.store->sfmList.push_back(new SeqFile("unused", g.ctx.get(), InputFile::FASTQ_FILE));
    struct Case {
        const char* what;
        const char* accno;
        int file;
        const char* want;
    };
    const Case cases[] = {
        {"SFF left half", "E3RD9_left", sff, "E3RD9"},
        {"SFF right half", "E3RD9_right", sff, "E3RD9"},
        {"SFF without a half", "E3RD9", sff, ""},
        {"slash 1", "frag17/1", fastq, "frag17"},
        {"slash 2", "frag17/2", fastq, "frag17"},
        {"no slash digit", "frag17", fastq, "frag17"},
        {"other digit", "frag17/3", fastq, "frag17/3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int id = addNamed(g.store, k.accno, k.file);
        // The old content shows that the buffer is replaced, even when the result is empty.
        stringbuffer out("stale");
        g.store->getPairTemplate(id, out);
        EXPECT_STREQ(out.c_str(), k.want);
    }
    // A read filed under a paired template takes its name.
    const int fwd = addNamed(g.store, "readA/1", fastq), rev = addNamed(g.store, "readB/2", fastq);
    // The accession stems differ, so T9 can come only from the pair information.
    g.store->pairInfo->setSeqInfo(fwd, "T9", 'F', "lib");
    g.store->pairInfo->setSeqInfo(rev, "T9", 'R', "lib");
    stringbuffer out;
    g.store->getPairTemplate(rev, out);
    EXPECT_STREQ(out.c_str(), "T9");
}
