#include "structvar/SVfalsePairCluster.h"

#include <cstdio>

#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "structvar/SVtext.h"
#include "util/Failure.h"

void SVfalsePairCluster::addMetaBuf(const stringbuffer& buf) {
    if (metaText) {
        safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    metaText.reset(new std::string(buf.c_str(), size_t(buf.getLen())));
}

void SVfalsePairCluster::addSummaryBuf(const stringbuffer& buf) {
    if (summaryText) {
        safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    summaryText.reset(new std::string(buf.c_str(), size_t(buf.getLen())));
}

void SVfalsePairCluster::computeFinalFrequency() {
    // A side with depth 0 gives NaN, so the comparison goes to side 2.
    const float f1 = 100.0f * float(varCount1) / float(depth1);
    const float f2 = 100.0f * float(varCount2) / float(depth2);
    if (f1 >= f2) {
        frequency = f1;
        freqDepth = depth1;
        freqCount = varCount1;
        highFreqSide = 1;
    } else {
        frequency = f2;
        freqDepth = depth2;
        freqCount = varCount2;
        highFreqSide = 2;
    }
    finalFreqDone = true;
}

int SVfalsePairCluster::determineDistance(SeqCache* sc, const std::vector<SVfalsePair>& pairs) const {
    if (sc == nullptr) {
        safeAssert("sc != __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return INT_MAX;
    }
    if (refId1 != refId2) return INT_MAX;
    if (pairIndices.empty()) return 0;
    float sum = 0;
    for (int i : pairIndices) {
        const SVfalsePair& p = pairs[size_t(i)];
        const int libId = sc->getLibraryId(p.seqId);
        SAFE_ASSERT(libId >= 0 && libId < int(sc->pairInfo->logLibraries.size()));
        sum += float(p.pos2 - p.pos1 - sc->pairInfo->logLibraries[size_t(libId)].getMeanABBaseDist());
    }
    return int(sum / float(pairIndices.size()));
}

void SVfalsePairCluster::summary(SeqCache* sc, DepthMap*, const std::vector<SVfalsePair>* pairs) {
    if (splitRead && !finalFreqDone) computeFinalFrequency();
    stringbuffer meta, sum;
    meta.appendInt(refId1);
    SVtext::tabSide(meta, effPos1, forward1, regionName1);
    SVtext::tabInt(meta, refId2);
    sum.append('>');
    if (sc != nullptr) {
        sum.append(SVtext::accno(sc, refId1));
        SVtext::tabSide(sum, effPos1, forward1, regionName1);
        SVtext::tabText(sum, SVtext::accno(sc, refId2));
    } else {
        sum.append(meta.c_str());
    }

    char deviation[32] = "-";
    if (refId1 == refId2) {
        int d;
        if (splitRead) {
            d = forward1 && !forward2 ? effPos2 - effPos1 - 1 : effPos2 - effPos1 + 1;
        } else if (forward1 && !forward2) {
            SAFE_ASSERT(pairs != nullptr);
            distance = pairs != nullptr ? determineDistance(sc, *pairs) : distance;
            d = distance;
        } else {
            d = effPos2 - effPos1 - 1;
        }
        snprintf(deviation, sizeof deviation, "%d", d);
    }
    const bool fd = SVtext::fdFlag(sc);
    for (stringbuffer* b : {&meta, &sum}) {
        SVtext::tabSide(*b, effPos2, forward2, regionName2);
        SVtext::tabInt(*b, freqDepth);
        SVtext::tabFreq(*b, frequency);
        SVtext::tabText(*b, deviation);
        SVtext::tabText(*b, splitRead ? "Point" : "Region");
    }
    SVtext::tabCounts(meta, sum, strandCounts1, fd);
    for (int k = 0; k < 8; k++) SVtext::tabInt(meta, strandCounts2[k]);
    SVtext::tabInt(meta, highFreqSide);
    addMetaBuf(meta);
    addSummaryBuf(sum);
}
