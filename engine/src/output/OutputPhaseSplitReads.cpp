/*
 * Turns reads that map in several pieces into structural variant evidence and clusters it.
 * openStructVarsFile opens the three reports, writes their headers and then calls
 * feedSplitReadEvidence, which takes the mapped segments of each read, has
 * collectSplitReadEvidence derive breakpoints and segment pairs, and stores them in the point and
 * split pair managers. Clustering starts once the evidence of all reads is in, because both
 * managers are given the total.
 */
#include "output/OutputPhase.h"

#include <cerrno>
#include <algorithm>

#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "structvar/SVmgr.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/stringbuffer.h"

namespace {

int lowReadPos(const MappedSegment& s) { return std::min(s.readPosAtStart, s.readPosAtEnd); }
int highReadPos(const MappedSegment& s) { return std::max(s.readPosAtStart, s.readPosAtEnd); }

}  // namespace

int OutputPhase::splitReadMinMatch() const { return context->overlapMinMatchLength; }

void OutputPhase::collectSplitReadEvidence(int seqId, int readLength, int minMatch,
                                           const std::vector<MappedSegment>& segs, std::vector<SplitReadPoint>& points,
                                           std::vector<SplitReadPair>& pairs) {
    // Breakpoints: a segment end followed by at least minMatch unaligned read bases. The left
    // rest is the first read position itself, the right rest one less than the bases after.
    for (const MappedSegment& s : segs) {
        // For a read of length 400 mapped at positions 0 to 249 with minMatch 40, the left rest is
        // 0 and the right rest 400 - 249 - 1 = 150, so only the right end becomes a point, with
        // bothRests false.
        const int leftRest = lowReadPos(s);
        const int rightRest = readLength - highReadPos(s) - 1;
        SplitReadPoint p;
        p.refId = s.refIndex;
        p.seqId = seqId;
        if (leftRest >= minMatch) {
            p.pos = s.forward ? s.refStart : s.refEnd;
            // side is true exactly when pos is the segment's refEnd, for the points here and for
            // both sides of the pairs below. Strand matters because a reverse segment meets its
            // left rest at refEnd.
            p.side = !s.forward;
            p.bothRests = rightRest >= minMatch;
            points.push_back(p);
        }
        if (rightRest >= minMatch) {
            p.pos = s.forward ? s.refEnd : s.refStart;
            p.side = s.forward;
            p.bothRests = leftRest >= minMatch;
            points.push_back(p);
        }
    }
    // Segment pairs: the two ends that meet at each junction, unless they continue each other.
    for (size_t k = 1; k < segs.size(); k++) {
        const MappedSegment& a = segs[k - 1];
        const MappedSegment& b = segs[k];
        const bool sameRef = a.refIndex == b.refIndex;
        // Ends too far apart on the read do not form one junction: with a ending at 100, b may
        // start at 120 but not at 121. Segments on the same reference and strand are exempt from
        // this limit.
        if (highReadPos(a) + 20 < lowReadPos(b) && (!sameRef || a.forward != b.forward)) continue;
        const bool aFirst = lowReadPos(a) < lowReadPos(b);
        const MappedSegment& first = aFirst ? a : b;
        const MappedSegment& second = aFirst ? b : a;
        // Negative when the segments share read bases: a first segment up to 120 and a second from
        // 110 give -11.
        const int gap = sameRef ? lowReadPos(second) - highReadPos(first) - 1 : 0;
        const int p1 = first.forward ? first.refEnd : first.refStart;
        const int p2 = second.forward ? second.refStart : second.refEnd;
        // A jump of up to 49 reference positions either way counts as the same alignment going on:
        // from 1000 to 1040 is dropped, to 1050 is kept.
        if (sameRef && first.forward == second.forward && p2 - p1 >= -49 && p2 - p1 <= 49) continue;
        SplitReadPair pr;
        pr.refId1 = first.refIndex;
        pr.pos1 = p1;
        pr.side1 = first.forward;
        pr.refId2 = second.refIndex;
        pr.pos2 = p2;
        pr.side2 = !second.forward;
        pr.seqId = seqId;
        pr.gap = gap;
        pairs.push_back(pr);
    }
}

void OutputPhase::feedSplitReadEvidence(SVmgr* mgr) {
    if (chordMeta.empty()) initRefOffsets();
    SVfalsePairMgr& pairMgr = mgr->splitPairMgr;
    SVpointMgr& pointMgr = mgr->pointMgr;
    const int minMatch = splitReadMinMatch();
    std::vector<MappedSegment> segs;
    std::vector<SplitReadPoint> points;
    std::vector<SplitReadPair> pairs;
    const stringbuffer noName;
    const int numSeqs = seqCache->getNumSequences();
    for (int id = 0; id < numSeqs; id++) {
        segs.clear();
        if (!getSeqMappedSegments(id, segs)) continue;
        points.clear();
        pairs.clear();
        collectSplitReadEvidence(id, seqCache->getSeqLength(id), minMatch, segs, points, pairs);
        for (const SplitReadPoint& p : points) pointMgr.points.emplace_back(p.refId, p.pos, p.side, p.bothRests, id);
        for (const SplitReadPair& p : pairs)
            pairMgr.addFP(p.refId1, p.pos1, p.side1, p.refId2, p.pos2, p.side2, id, noName, false, p.gap);
    }

    const int numPairs = int(pairMgr.pairs.size());
    // Both managers get this sum of pairs and points, so it is taken after the loop and set before
    // either one clusters.
    const int evidence = numPairs + int(pointMgr.points.size());
    pairMgr.evidenceCount = evidence;
    pairMgr.clusterWindow = 10;
    pairMgr.mergeWindow = 0;
    pairMgr.ctx = mgr->ctx;
    pairMgr.makeClusters(nullptr);
    pairMgr.setEffectiveCoords();
    pairMgr.buildInfoIndex();
    pointMgr.evidenceCount = evidence;
    pointMgr.splitPairCount = numPairs;
    pointMgr.ctx = mgr->ctx;
    pointMgr.makeClusters();
}

void OutputPhase::openStructVarsFile() {
    if (!svEnabled || svMgr == nullptr || !context->isMapping() || context->phasebFlag) return;
    if (chordMeta.empty()) initRefOffsets();
    auto openReport = [this](const std::string& path) {
        AtomicFile* f = results.tryAdd(path);
        // The next line dereferences f, so this relies on failOpen not returning.
        if (f == nullptr) FileWrite::failOpen(path, ("Error:  Unable to open file: " + path + ".\n").c_str(), errno);
        return f->file();
    };
    structVarAllFile = openReport(context->allStructVarsPath);
    structVarHCFile = openReport(context->hcStructVarsPath);
    structVarMetadataFile = openReport(context->hcStructVarsMetadataPath);
    outputStructVarHeader(structVarHCFile, true);
    outputStructVarHeader(structVarAllFile, true);
    outputStructVarHeader(structVarMetadataFile, false);
    // Has to run before any section is output, since outputStructVarsSection looks up the clusters
    // made here.
    feedSplitReadEvidence(svMgr.get());
}
