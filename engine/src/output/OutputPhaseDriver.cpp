// The output phase's driver: opening every output, the section pipeline, the per-section
// dispatch of the writers, closing, and the whole-project reports.
#include <chrono>
#include <thread>

#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/OutputContig.h"
#include "output/OutputPhase.h"
#include "output/SectionPipeline.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/Logger.h"

// Sets the mode flags, runs the section pass, writes the reports and commits last. The flags must
// be set first, since generateContigsAndDiffs and the section writers choose their files by them.
// With contigMetricsOnly the section pass is skipped, but the reports and the commit still run.
void OutputPhase::outputScaffolds() {
    const bool mapping = context->isMapping();
    pairOutput = seqCache->getNumPairs() > 0;
    // Read pairs are enough to ask for scaffolds, even without scaffoldFlag. A mapping run writes
    // no scaffolds but keeps its pair output, and isotig output turns both off.
    scaffoldOutput = !mapping && (pairOutput || context->scaffoldFlag);
    isotigOutput = !mapping && context->cDNAMode;
    if (isotigOutput) pairOutput = scaffoldOutput = false;

    context->checkForVelHalt();
    if (context->logger != nullptr) context->logger->print("Generating output...\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    if (!context->contigMetricsOnly) generateContigsAndDiffs();
    if (isotigOutput) writeIsotigsLayout();
    writeReadStatus();
    writeMetrics();
    if (mapping)
        writeMapQC(false);
    else
        writeContigGraph();
    if (mapping && context->cDNAMode) {
        writePerGeneStats();
        // Genome references: the per-gene tables were filled.
        if (context->referenceMode == Context::REFERENCE_GENOME && pairwiseStats != nullptr)
            pairwiseStats->writePerGeneStatsMetadata();
    }
    writePoorLocations();
    commitResultFiles();
}

// Sums the column spans of the regions, skipping null scaffolds: spans 0 to 500 and 100 to 250
// give 500 + 150 = 650. The operands are widened before the subtraction so that the sum is kept in
// 64 bits. Second-track regions are not counted.
int64_t OutputPhase::progressTotal() const {
    int64_t total = 0;
    if (scaffoldList == nullptr) return 0;
    for (const Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        for (const ChordRegion& r : s->regions) total += int64_t(r.endCol) - int64_t(r.startCol);
    }
    return total;
}

// Opens the outputs, passes the sections through the pipeline's hooks, then closes what was
// opened. The tests around the open calls are repeated around the close calls, so a change to one
// must be made to the other.
void OutputPhase::generateContigsAndDiffs() {
    const bool mapping = context->isMapping();
    if (mapping) initRefOffsets();

    openDepthFile();
    openDiffFiles();
    openACEFiles();
    openTagPairAlignFile();
    openStructVarsFile();
    openBamFile();
    openEditMetadataFiles();
    openContigMetadataFiles();
    if (isotigOutput) {
        openIsotigFiles();
    } else {
        openContigFiles();
        if (scaffoldOutput) openScaffoldFiles();
        if (pairOutput) openPairFiles();
    }

    SectionPipeline pipeline(context->numCPU, progressTotal(), context->sqoFlag, context->logger);
    // The hooks capture this iterator by reference, so it has to outlive pipeline.run().
    ScaffoldIter iter(chordMatrix, scaffoldList, !context->sqoFlag,
                      context->useSerialIO ? ScaffoldIter::ReadSequential : ScaffoldIter::ReadRandom);
    SectionPipeline::Hooks hooks;
    hooks.hasMoreReadSections = [&] { return iter.hasMoreReadSections(); };
    hooks.nextReadSection = [&] { iter.nextReadSection(); };
    // Returning false reports that no section is left, and then the job is not prepared. Otherwise
    // its reads and column ids are set up here, ahead of the build hook that makes the alignment.
    hooks.nextSection = [&](ScaffoldIterJob* job) {
        if (!iter.nextSection(job)) return false;
        prepareSectionReads(job);
        reserveColumnIds(job);
        return true;
    };
    hooks.build = [this](ScaffoldIterJob* job) {
        setupAlignmentObject(job);
        buildSectionRowText(job);
    };
    // The writer works on members such as curContig, scaffoldInfo and posMap without a lock, and
    // takes offsets from what earlier sections left there. Calls must therefore come one at a time
    // and in section order.
    hooks.write = [this](ScaffoldIterJob* job) { generateOutputSections(job); };
    hooks.poll = [this] { context->checkForVelHalt(); };
    pipeline.run(hooks);
    // Mapping: the ACE writer closes the last reference's ACE contig.
    if (mapping && scaffoldList != nullptr && !scaffoldList->scaffolds.empty())
        addChordRegionsToACE(int(scaffoldList->scaffolds.size()), nullptr, false, false, INTNULL, nullptr, 0, 0, 0);

    closeTagPairAlignFile();
    closeDepthFile();
    // These are the same two cases in which generateOutputSections calls outputDiffSection.
    if (mapping || context->finishMode) closeDiffFiles();
    closeACEFiles();
    closeEditMetadataFiles();
    closeContigMetadataFiles();
    if (isotigOutput) {
        closeIsotigFiles();
    } else {
        closeContigFiles();
        if (scaffoldOutput) closeScaffoldFiles();
        if (pairOutput) closePairFiles();
    }
    closeStructVarsFile();
    closeBamFile();
    updatePairwiseStats();
    if (context->useSerialIO) iter.clearTempFiles();
}

// Sends one built section to the writers. Sections of a contig arrive in pieces, so the state in
// curContig and scaffoldInfo carries over between calls until the end flags of the job close the
// contig or isotig.
void OutputPhase::generateOutputSections(ScaffoldIterJob* job) {
    // An end column of zero marks a section with nothing to write; its end flags are not acted on
    // either.
    if (job->alignEndCol == 0) return;
    const bool mapping = context->isMapping();
    Alignment* a = job->alignment;
    const int startCol = job->alignStartCol, endCol = job->alignEndCol;
    if (context->alignoutFlag) outputDebugAlignments(a, startCol, endCol);

    // Counts the bases that earlier sections of the same contig, or of the same isotig, have
    // already put out. It stays 0 when a new one begins, and it is read before outputContigSection
    // handles this section.
    int contigOffset = 0;
    if (isotigOutput) {
        if (job->scaffoldId != scaffoldInfo.scaffoldIdx) {
            // A new isotig sets the current name. Number 7 gives isotig00007, while a nonzero
            // isotigStatus names it after the contig of its first region instead.
            const Scaffold* s = scaffoldList->scaffolds.at(size_t(job->scaffoldId));
            SAFE_ASSERT_TEXT(s != nullptr, "s != __null");
            char name[32];
            if (s->isotigStatus != 0)
                snprintf(name, sizeof name, "contig%05d", s->regions.empty() ? INTNULL : s->regions[0].contigNum);
            else
                snprintf(name, sizeof name, "isotig%05d", s->isotigNum);
            curName = name;
        } else {
            contigOffset = scaffoldInfo.scaffoldLen;
        }
    } else if (curContig->number == job->sectionContigNum) {
        contigOffset = int(curContig->consensus.size());
    }

    // An isotig can span several contigs, so its depth and assembly ACE output ends with the
    // scaffold and not with the contig.
    const bool endFlag = isotigOutput ? job->scaffoldIdEnds : job->contigEnds;
    outputContigSection(job->sectionInContig, job->contigEnds, job->otherIdSection, job->sectionContigNum, a,
                        startCol, endCol);
    outputContigMetadataSection(curContig->number, job->sectionInContig, job->contigEnds, job->otherIdSection, a,
                                startCol, endCol);
    if (job->contigEnds) curContig->open = false;

    // Sections flagged otherIdSection have gone through the contig and metadata writers above but
    // skip the position-based writers in this block.
    if (!job->otherIdSection) {
        outputDepthSection(job->sectionInContig, endFlag, !job->fullAlignment, curContig, a, startCol, endCol,
                           contigOffset, job->gcContent);
        int sectionRefId;
        const int numCols = a != nullptr ? a->getNumCols() : 0;
        // One entry per alignment column, also for columns outside startCol to endCol, so the
        // writers can index it by column. A null alignment leaves it empty.
        posMap.resize(size_t(numCols));
        if (mapping) {
            for (int c = 0; c < numCols; c++) posMap[size_t(c)] = a->getReferencePos(c);
            sectionRefId = a != nullptr ? a->getRefSeqId() : INTNULL;
        } else {
            // Numbers the columns by consensus base, where a '-' column takes the number of the
            // next base. For consensus A-CG the first pass gives 1, 2, 2, 3, and base becomes 2 if
            // startCol is 1.
            int pos = 1, base = 1;
            for (int c = 0; c < numCols; c++) {
                if (c == startCol) base = pos;
                posMap[size_t(c)] = pos;
                if (a->getConsensus(c) != '-') pos++;
            }
            // Shifts the numbers so that startCol gets contigOffset + 1. In the example above, an
            // offset of 10 adds 10 - 2 + 1 = 9 and gives 10, 11, 11, 12.
            for (int& p : posMap) p += contigOffset - base + 1;
            sectionRefId = job->sectionContigNum;
        }
        // Sections without a full alignment still go to the ACE writers when ACE or BAM output is
        // on, but they yield no diffs.
        const bool aceOrBam = context->aceMode != 0 || bamOutput;
        if (!mapping) {
            if (job->fullAlignment && context->finishMode)
                outputDiffSection(job->sectionInContig, a, startCol, endCol, job->diffs,
                                  isotigOutput ? scaffoldInfo.scaffoldNum : curContig->number, contigOffset);
            if (job->fullAlignment || aceOrBam)
                addChordRegionsToACEAssy(job->scaffoldId, job->sectionContigNum, job->sectionInContig, endFlag, a,
                                         startCol, endCol, job->aceSegments, job->jobNum, posMap);
        } else if (job->fullAlignment) {
            if (!context->phasebFlag) getMappedReadsRegionInfo(a, job->targetRegion);
            outputDiffSection(job->sectionInContig, a, startCol, endCol, job->diffs, curContig->number, contigOffset);
            addChordRegionsToACE(job->scaffoldId, job->extTargetRegion, job->sectionInContig, job->contigEnds,
                                 job->sectionContigNum, a, startCol, endCol, job->jobNum, job);
        } else if (aceOrBam) {
            addChordRegionsToACE(job->scaffoldId, job->extTargetRegion, job->sectionInContig, job->contigEnds,
                                 job->sectionContigNum, a, startCol, endCol, job->jobNum, job);
        }
        outputTagPairAlignSection(job->sectionInContig, contigOffset, job->sectionContigNum, a, startCol, endCol,
                                  sectionRefId, posMap);
        if (!mapping)
            getAsmReadsRegionInfo(job->sectionInContig, contigOffset, job->sectionContigNum, a, startCol, endCol,
                                  sectionRefId, posMap);
        if (pairOutput)
            outputPairSection(job->sectionInContig, contigOffset, job->sectionContigNum, a, startCol, endCol,
                              sectionRefId, posMap);
        outputStructVarsSection(job->sectionInContig, contigOffset, job->sectionContigNum, a, startCol, endCol,
                                sectionRefId, posMap);
    }
    posMap.clear();

    // A section outside any contig adds its column count to the scaffold as a gap.
    if (!job->sectionInContig) {
        if (scaffoldOutput) outputScaffoldGapSeq(endCol - startCol);
    } else {
        // Sequences are written once per contig, at its last section, when the consensus is
        // complete. The contigIdx test also guards the contigIdx - 1 lookup below.
        if (job->contigEnds && aceStats.contigIdx > 0) {
            if (!job->otherIdSection && !isotigOutput) {
                const int reads = mapping ? aceStats.contigs.at(size_t(aceStats.contigIdx - 1))->numReads
                                          : curContig->numReads;
                outputContigSeq(curContig->number, curContig->consensus, curContig->quals, reads);
            }
            // Second-track contigs get their own sequence record but are left out of the
            // scaffold's sequence.
            if (scaffoldOutput && !job->secondTrack)
                outputScaffoldContigSeq(job->scaffoldId, curContig->number, curContig->consensus, curContig->quals);
            if (isotigOutput) {
                outputIsotigContigSeq(job->scaffoldId, curContig->number, curContig->consensus, curContig->quals);
                // Metadata gathers over all contigs of an isotig and is written at its last
                // section. The buffers may be cleared only afterwards, because
                // outputEditMetadataSection reads contigMetaBuffer and contigChordMeta.
                if (job->scaffoldIdEnds && !job->otherIdSection) {
                    outputContigMetadata(curContig->number, false, a);
                    outputEditMetadataSection();
                    contigChordMeta.clear();
                    contigSeqMetadata.clear();
                    contigMetaBuffer.clear();
                    metaRefStart = INTNULL;
                }
            }
            // These tallies are per contig, so they restart once the contig has been written.
            numQ40Bases = numLowQBases = 0;
            numUndercalls = numOvercalls = numHCUndercalls = numHCOvercalls = 0;
        }
    }
}
