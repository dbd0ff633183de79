/*
 * Streams FASTA files into the read store as reference or vector entries, one record at a time.
 * Each record takes the next free sequence id, and its metadata, file offsets, accession and bases
 * are stored under that id, so the steps inside a loop depend on their order. The file object
 * joins the file list only after its last record, at the index its entries already carry. For cDNA
 * projects, description lines also settle the shared reference mode, which in turn decides how
 * later accessions are stored.
 */
#include "readstore/SeqCache.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/FastaReader.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "util/Failure.h"
#include "util/Logger.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {
constexpr int kMaxAccnoLength = 50;

// The description of a '>' line: the text after the name.
std::string description(const stringbuffer& descLine) {
    const char* line = descLine.c_str();
    // Only the first blank or tab is dropped, so a second one stays at the front of the result. A
    // line without either gives an empty description.
    const char* blank = strpbrk(line, " \t");
    return blank ? std::string(blank + 1) : std::string();
}

// cDNA projects: the reference mode and the gene name from one description.
void readAnnotations(const std::string& desc, Context* ctx, std::map<int, std::string>& geneNames, int seqId) {
    // The mode is decided once: after a record has set it, later records skip this test. For
    // "type=mRNA; gene=AB1", the text between '=' at 4 and ';' at 9 is "mRNA", which selects
    // REFERENCE_CDNA; another type selects REFERENCE_GENOME. With no ';' the mode stays AUTO.
    if (ctx->referenceMode == Context::REFERENCE_AUTO && desc.find("type=") != std::string::npos) {
        const size_t eq = desc.find('=');
        const size_t semi = desc.find(';', eq + 1);
        if (semi != std::string::npos)
            ctx->referenceMode = desc.compare(eq + 1, semi - eq - 1, "mRNA") == 0 ? Context::REFERENCE_CDNA
                                                                                  : Context::REFERENCE_GENOME;
    }
    const size_t gene = desc.find("gene=");
    if (gene == std::string::npos) return;
    // A gene name alone implies cDNA, but it does not override a mode that the type already set.
    if (ctx->referenceMode == Context::REFERENCE_AUTO) ctx->referenceMode = Context::REFERENCE_CDNA;
    const size_t from = gene + 5;
    const size_t to = desc.find_first_of(" \t", from);
    // "gene=AB1 len=20" stores "AB1"; without a following blank the rest of the text is taken.
    // emplace keeps an existing name for the same id.
    geneNames.emplace(seqId, desc.substr(from, to == std::string::npos ? std::string::npos : to - from));
}

// gi|number|ref|accession.version| -> accession; fewer than four fields -> the first one.
std::string rewriteRefName(const std::string& name) {
    if (name.find('|') == std::string::npos) return name;
    std::vector<std::string> fields;
    split(name.c_str(), '|', fields, false);
    if (fields.size() < 4) return fields.empty() ? std::string() : fields[0];
    // "gi|12|ref|NM_7.3|" has "NM_7.3" as its fourth field and becomes "NM_7". Without a dot, find
    // returns npos and the whole field is kept.
    return fields[3].substr(0, fields[3].find('.'));
}
}  // namespace

// The caller lends seq and bases as work buffers, and both are overwritten for each record. A null
// chordMatrix means the bases go only into the store.
void SeqCache::addFastaFile(InputFile* file, ChordMatrix* chordMatrix, Sequence* seq, stringbuffer* bases) {
    if (context->logger) context->logger->print("Reading reference file %s...\n", file->displayName.c_str());
    FastaReader reader(file, 0, 0);
    // This is the index seqFile will get at the end, so nothing else may be added to sfmList while
    // the loop runs.
    const int fileIdx = int(sfmList.size());
    SeqFile* seqFile = new SeqFile(file, context, getNumSequences(), false);
    std::vector<std::string> refSeqAccnos;
    refSeqAccnos.reserve(100);
    const bool cdna = context->cDNAMode;
    while (!reader.isEof()) {
        // A new list is needed for each record because refMaskLists keeps the pointer. It stays
        // null when masking is off.
        std::vector<std::pair<int, int>>* masks = nullptr;
        if (context->maskFlag) {
            masks = new std::vector<std::pair<int, int>>();
            masks->reserve(10000);
        }
        seq->clear();
        const uint64_t offset = reader.readNextAndTell(seq, bases, masks, true, false);
        const uint64_t size = reader.offset - offset;
        // Taken before the push to scmList, so it is the index of the entry about to be added.
        const int seqId = getNumSequences();
        const int length = bases->getLen();
        // Must come before the accession is stored: this record's description may switch the mode
        // to REFERENCE_CDNA, which the rewriting below tests.
        if (cdna) readAnnotations(description(reader.lastDescLine), context, refGeneNames, seqId);
        scmList.push_back(SeqCacheMetadata(length, SeqCacheMetadata::REF_SEQ, fileIdx, 1));
        // refMaskLists is indexed by sequence id. Ids that came in without masks are padded with
        // empty lists first; with 3 lists and seqId 5, two are added and the new one lands at
        // index 5.
        if (masks) {
            while (int(refMaskLists.size()) < seqId) refMaskLists.push_back(new std::vector<std::pair<int, int>>());
            if ((int)refMaskLists.size() != seqId)
                safeAssert("(int) refMaskLists.size() == seqId", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            refMaskLists.push_back(masks);
        }
        seqFile->appendFileOffset(offset);
        seqFile->appendFileSize(uint32_t(size));
        const std::string name = seq->accno.c_str();
        // Keeps the name as read, so the duplicate check at the end works on names before any
        // rewriting or shortening.
        refSeqAccnos.push_back(name);
        std::string accno = name;
        if (context->isMapping() && cdna && context->referenceMode == Context::REFERENCE_CDNA)
            accno = rewriteRefName(name);
        accnos.put(seqId, accno.c_str(), std::min(int(accno.size()), kMaxAccnoLength));
        velGenomeBases(seqId, length, bases->c_str(), true);
        if (chordMatrix) chordMatrix->addRefSeq(seqId, bases);
        setSeqComplete(seqId);
        ++seqFile->numReads;
        seqFile->numBases += uint64_t(length);
        seqFile->maxReadLength = std::max(seqFile->maxReadLength, length);
    }
    // No record gave a usable type or gene, so the mode falls back to genome and does not stay
    // undecided.
    if (cdna && context->referenceMode == Context::REFERENCE_AUTO) context->referenceMode = Context::REFERENCE_GENOME;
    seqFile->fileEndOffset = reader.offset;
    sfmList.push_back(seqFile);
    // Gives all entries added above an error count of 0 in one step and leaves earlier counts
    // alone.
    errorCounts.resize(scmList.size(), 0);

    if (refSeqAccnos.empty()) {
        die("Error:  Reference file holds no sequence:  %s\n", file->getPath().c_str());
        return;
    }
    // Sorting puts equal names side by side, so comparing neighbours finds every repeat within
    // this file.
    std::sort(refSeqAccnos.begin(), refSeqAccnos.end());
    for (size_t i = 1; i < refSeqAccnos.size(); ++i)
        if (refSeqAccnos[i] == refSeqAccnos[i - 1])
            die("Error:  Reference sequence accno \"%s\" detected multiple times.\n"
                "        Please check refseq files for duplicate sequences.\n",
                refSeqAccnos[i].c_str());
}

// Works like addFastaFile, but takes the bases from the Sequence object and handles no masks,
// annotations, chord matrix or duplicate names.
void SeqCache::addVectorDatabaseFile(InputFile* file) {
    FastaReader reader(file, 0, 0);
    const int fileIdx = int(sfmList.size());
    SeqFile* seqFile = new SeqFile(file, context, getNumSequences(), false);
    // Both buffers are static and shared by all calls, so calls must not overlap, and each record
    // has to clear what the last one left.
    static Sequence seq;
    static stringbuffer clipped;
    while (!reader.isEof()) {
        seq.clear();
        const uint64_t offset = reader.readNextAndTell(&seq, nullptr, nullptr, true, true);
        const int seqId = getNumSequences();
        const int length = seq.getLength();
        scmList.push_back(SeqCacheMetadata(length, SeqCacheMetadata::REF_SEQ, fileIdx, 0));
        seqFile->appendFileOffset(offset);
        seqFile->appendFileSize(uint32_t(reader.offset - offset));
        accnos.put(seqId, seq.accno.c_str(), std::min(seq.accno.getLen(), kMaxAccnoLength));
        ++seqFile->numReads;
        seqFile->numBases += uint64_t(length);
        seqFile->maxReadLength = std::max(seqFile->maxReadLength, length);
        // Without this, an empty record would store the bases of the record before it, since the
        // copy below is skipped for length 0. Positions are 1-based and inclusive.
        clipped.clear();
        if (length > 0) seq.getSubstring(clipped, 1, length);
        velGenomeBases(seqId, clipped.getLen(), clipped.c_str(), false);
    }
    seqFile->fileEndOffset = reader.offset;
    sfmList.push_back(seqFile);
    errorCounts.resize(scmList.size(), 0);
}
