/*
 * Gathers pairs that point to the same two places and reports them as text. add takes a pair that
 * matches the cluster's references, directions and position ranges; mergeCluster and
 * pruneSelfOutliers change the set later. pairIndices holds indices into the pairs vector that
 * callers pass in, so that vector must keep its order while clusters exist. setEffectiveCoords has
 * to run before sorting, summary or the histogram read effPos1 and effPos2.
 */
#include "structvar/SVfalsePairCluster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "structvar/SVtext.h"
#include "util/Failure.h"
#include "util/MathUtils.h"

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

// Takes the side with the higher percentage: 5 of 20 on side 1 and 6 of 30 on side 2 give 25 and
// 20, so side 1 supplies frequency, depth and count. A tie goes to side 1.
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

// Average span beyond the library mean, cut to an int: spans 1300 and 1500 with a mean of 400 give
// 900 and 1100, hence 1000. INT_MAX stands for no distance, as on two references; an empty cluster
// gives 0.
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

// Builds two rows in step: meta holds raw reference ids, sum starts with '>' and holds accno text
// when a read store is given. strandCounts2 and highFreqSide go to meta alone. Each buffer is
// stored once, so call this once per cluster.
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
            // Effective positions 100 and 151 give 50 for forward then reverse, the bases strictly
            // between; other directions give 52, which counts both ends.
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

// The first pair sets references and directions and is taken untested; later ones must match.
// Codes 1 and 2 come from withinRange, 4 to 7 name the field that differs, 8 and 9 an insert size
// that does not fit the cluster's kind. makeClusters acts on code 1, so keep its meaning. A
// refused pair changes nothing.
int SVfalsePairCluster::add(int pairIndex, const SVfalsePair& pair, const std::vector<SVfalsePair>&, SeqCache* sc) {
    // Without a read store the insert-size bounds are not known and not checked.
    const bool bounds = !splitRead && sc != nullptr;
    const int d = std::abs(pair.pos2 - pair.pos1);
    if (!pairIndices.empty()) {
        if (pair.forward1 != forward1) return 4;
        if (pair.forward2 != forward2) return 5;
        if (pair.refId1 != refId1) return 6;
        if (pair.refId2 != refId2) return 7;
        if (bounds) {
            if (shortInsert && d >= sc->getMinTruePairLogThresh(pair.seqId)) return 8;
            if (longInsert && d <= sc->getMaxTruePairLogThresh(pair.seqId)) return 9;
        }
        const int r = withinRange(pair.pos1, pair.pos2);
        if (r != 0) return r;
    } else {
        forward1 = pair.forward1;
        forward2 = pair.forward2;
        refId1 = pair.refId1;
        refId2 = pair.refId2;
    }
    pairIndices.insert(pairIndex);
    minPos1 = std::min(minPos1, pair.pos1);
    maxPos1 = std::max(maxPos1, pair.pos1);
    minPos2 = std::min(minPos2, pair.pos2);
    maxPos2 = std::max(maxPos2, pair.pos2);
    // The first entry stays the founding pair's position; SVfalsePairMgr::unlink uses it as map
    // key, so keep the append order.
    positions1.push_back(pair.pos1);
    positions2.push_back(pair.pos2);
    if (bounds && pair.refId1 == pair.refId2 && pair.forward1 != pair.forward2) {
        if (d < sc->getMinTruePairLogThresh(pair.seqId)) shortInsert = true;
        else if (d > sc->getMaxTruePairLogThresh(pair.seqId)) longInsert = true;
    }
    return addOkay;
}

int SVfalsePairCluster::withinRange(int a, int b) const {
    if (pairIndices.empty()) return 0;
    // 64-bit sums: positions near INT_MAX must not wrap.
    const int64_t w = window, h = window / 2;
    if (splitRead) {
        // Both conditions of a direction must hold, so the range can grow a little past the
        // window. With window 10 and positions 100 to 108, x is out below 95 or above 113.
        const auto out = [w, h](int64_t x, int64_t lo, int64_t hi) {
            return (x < hi - w && x < lo - h) || (x > lo + w && x > hi + h);
        };
        if (out(a, minPos1, maxPos1)) return 1;
        if (out(b, minPos2, maxPos2)) return 2;
        return 0;
    }
    // Side 1 stays left of side 2 only on one reference: positions on two references do not
    // compare, and pairs across references must still cluster.
    if (a < maxPos1 - w || a > minPos1 + w || (refId1 == refId2 && a >= minPos2)) return 1;
    // Same limits as on side 1: with window 100 and positions 1000 to 1060, 960 to 1100 fits, so
    // an add never stretches the range past 100.
    if (b < maxPos2 - w || b > minPos2 + w) return 2;
    return 0;
}

// Joins the other cluster's pairs into this one and widens the ranges. The other is left
// unchanged, so the caller has to dispose of it. A false return comes before any change.
bool SVfalsePairCluster::mergeCluster(const SVfalsePairCluster& other, const std::vector<SVfalsePair>& pairs) {
    if (splitRead) {
        pairIndices.insert(other.pairIndices.begin(), other.pairIndices.end());
    } else {
        if (forward1 != other.forward1 || forward2 != other.forward2 || refId1 != other.refId1 ||
            refId2 != other.refId2)
            return false;
        if ((shortInsert && !other.shortInsert) || (longInsert && !other.longInsert)) return false;
        // A pair within 2 bases of a member on both sides counts as a repeat and is left out:
        // 1000/1400 keeps out 1001/1402 but not 1001/1403.
        for (int j : other.pairIndices) {
            const SVfalsePair& q = pairs[size_t(j)];
            bool near = false;
            for (int i : pairIndices) {
                const SVfalsePair& p = pairs[size_t(i)];
                if (std::abs(p.pos1 - q.pos1) <= 2 && std::abs(p.pos2 - q.pos2) <= 2) {
                    near = true;
                    break;
                }
            }
            if (!near) pairIndices.insert(j);
        }
    }
    minPos1 = std::min(minPos1, other.minPos1);
    minPos2 = std::min(minPos2, other.minPos2);
    maxPos1 = std::max(maxPos1, other.maxPos1);
    maxPos2 = std::max(maxPos2, other.maxPos2);
    return true;
}

// Drops pairs more than two standard deviations from the mean in pos1, pos2 or span, in a single
// round. Nine pairs at 1000 and one at 1100 have mean 1010 and deviation 30; the last is 90 away
// and goes. True means that pairs were removed and the ranges rebuilt.
bool SVfalsePairCluster::pruneSelfOutliers(const std::vector<SVfalsePair>& pairs) {
    const size_t n = pairIndices.size();
    if (n < 3) return false;
    // Means of pos1, pos2 and distance, truncated; then population deviations around them.
    float sum[3] = {0, 0, 0};
    for (int i : pairIndices) {
        const SVfalsePair& p = pairs[size_t(i)];
        sum[0] += float(p.pos1);
        sum[1] += float(p.pos2);
        sum[2] += float(p.pos2 - p.pos1);
    }
    int mean[3];
    for (int k = 0; k < 3; k++) mean[k] = int(sum[k] / float(n));
    const auto devs = [&mean](const SVfalsePair& p, double* dev) {
        dev[0] = double(p.pos1) - mean[0];
        dev[1] = double(p.pos2) - mean[1];
        dev[2] = double(p.pos2 - p.pos1) - mean[2];
    };
    double sq[3] = {0, 0, 0}, dev[3];
    for (int i : pairIndices) {
        devs(pairs[size_t(i)], dev);
        for (int k = 0; k < 3; k++) sq[k] += dev[k] * dev[k];
    }
    double sd[3];
    for (int k = 0; k < 3; k++) sd[k] = std::sqrt(sq[k] / double(n));
    std::vector<int> outliers;
    for (int i : pairIndices) {
        devs(pairs[size_t(i)], dev);
        for (int k = 0; k < 3; k++) {
            if (std::fabs(dev[k]) > 2 * sd[k]) {
                outliers.push_back(i);
                break;
            }
        }
    }
    if (outliers.empty() || outliers.size() == n) return false;
    // Erased after the scan, which was still walking the set. At least one pair is left, as the
    // check above returns when all are outliers.
    for (int i : outliers) pairIndices.erase(i);
    // The ranges are rebuilt from the remaining pairs. effPos1 and effPos2 keep their old values
    // until setEffectiveCoords runs again.
    minPos1 = minPos2 = INT_MAX;
    maxPos1 = maxPos2 = 0;
    for (int i : pairIndices) {
        const SVfalsePair& p = pairs[size_t(i)];
        minPos1 = std::min(minPos1, p.pos1);
        maxPos1 = std::max(maxPos1, p.pos1);
        minPos2 = std::min(minPos2, p.pos2);
        maxPos2 = std::max(maxPos2, p.pos2);
    }
    return true;
}

void SVfalsePairCluster::setEffectiveCoords() {
    if (splitRead) {
        effPos1 = getMode(positions1);
        effPos2 = getMode(positions2);
    } else {
        // The end of each side that faces the breakpoint.
        effPos1 = forward1 ? maxPos1 : minPos1;
        effPos2 = forward2 ? maxPos2 : minPos2;
    }
}

void SVfalsePairCluster::getSectionSeqIds(int, int, std::vector<int>& seqIds,
                                          const std::vector<SVfalsePair>& pairs) const {
    for (int i : pairIndices) seqIds.push_back(pairs[size_t(i)].seqId);
}

void SVfalsePairCluster::setAvgQueryJump(const std::vector<SVfalsePair>& pairs) {
    if (pairIndices.empty()) return;
    int64_t sum = 0;
    for (int i : pairIndices) sum += pairs[size_t(i)].queryJump;
    avgQueryJump = float(sum) / float(pairIndices.size());
}

// Tests the log spans of each library against that library's abMean and abStdDev and multiplies
// the p values. Libraries are kept apart because each has its own insert sizes. One library with a
// single pair makes the whole product NaN, which isHCcluster treats as a failure. sc must not be
// null.
float SVfalsePairCluster::getPval(SeqCache* sc, const std::vector<SVfalsePair>& pairs) const {
    std::map<int, std::vector<float>> byLibrary;
    for (int i : pairIndices) {
        const SVfalsePair& p = pairs[size_t(i)];
        // The log needs a span above 0; addFP drops pairs with equal positions.
        byLibrary[sc->getLibraryId(p.seqId)].push_back(std::log(float(std::abs(p.pos2 - p.pos1))));
    }
    float product = 1.0f;
    for (auto& entry : byLibrary) {
        const int libId = entry.first;
        SAFE_ASSERT(libId >= 0 && libId < int(sc->pairInfo->logLibraries.size()));
        if (libId < 0 || libId >= int(sc->pairInfo->logLibraries.size())) continue;
        PairedEndLogLibrary& lib = sc->pairInfo->logLibraries[size_t(libId)];
        if (!lib.calculated) lib.calculateAll();
        // One pair leaves no degree of freedom: no p value.
        if (entry.second.size() < 2) {
            product *= std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        float p = 1.0f;
        MathUtils::oneSampleTTest(entry.second, lib.abMean, lib.abStdDev, p);
        product *= p;
    }
    return product;
}

void SVfalsePairCluster::display(stringbuffer& out, const SeqCache* sc, const std::vector<SVfalsePair>& pairs) const {
    for (int i : pairIndices) pairs[size_t(i)].display(out, sc);
    out.append('\n');
}

// Prints a header and, on one reference, how far the spans deviate from their library means. Up to
// ten pairs are listed singly; more are counted in ten bins. Split reads print nothing.
void SVfalsePairCluster::showHistogram(SeqCache* sc, FILE* f, const std::vector<SVfalsePair>& pairs) const {
    if (splitRead) return;
    const char* orientation = forward1 ? (forward2 ? "inverted, 5' to 5'" : "forward, 5' to 3'")
                                       : (forward2 ? "reverse, 3' to 5'" : "inverted, 3' to 3'");
    fprintf(f, "\n%d mate pairs %s, coverage = %d, frequency = %2.2f\n", int(pairIndices.size()), orientation,
            freqCount, double(frequency));
    const bool twoRefs = refId1 != refId2;
    fputs("From ", f);
    if (twoRefs) fprintf(f, "refAccno %s, ", SVtext::accno(sc, refId1));
    if (!regionName1.empty()) fprintf(f, "region %s, ", regionName1.c_str());
    fprintf(f, "position %d to ", effPos1);
    if (twoRefs) fprintf(f, "refAccno %s, ", SVtext::accno(sc, refId2));
    if (!regionName2.empty() && regionName2 != regionName1) fprintf(f, "region %s, ", regionName2.c_str());
    fprintf(f, "position %d\n", effPos2);
    if (twoRefs || pairIndices.empty()) return;

    std::vector<int> devs;
    devs.reserve(pairIndices.size());
    for (int i : pairIndices) {
        const SVfalsePair& p = pairs[size_t(i)];
        const int libId = sc->getLibraryId(p.seqId);
        SAFE_ASSERT(libId >= 0 && libId < int(sc->pairInfo->logLibraries.size()));
        const int mean = libId >= 0 && libId < int(sc->pairInfo->logLibraries.size())
                             ? sc->pairInfo->logLibraries[size_t(libId)].getMeanABBaseDist()
                             : 0;
        devs.push_back(p.pos2 - p.pos1 - mean);
    }
    std::sort(devs.begin(), devs.end());
    if (devs.size() <= 10) {
        for (int d : devs) fprintf(f, "%+d\n", d);
        return;
    }
    const int lo = devs.front();
    // Rounded up so that ten bins cover the range: -50 to 150 gives width 20. Equal deviations
    // would give 0 and a division by zero below, hence the minimum of 1.
    int w = int(std::ceil(double(int64_t(devs.back()) - lo) / 10.0));
    if (w == 0) w = 1;
    int bins[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The largest value can land on the upper edge, here (150 + 50) / 20 = 10, and goes into the
    // last bin.
    for (int d : devs) bins[std::min(9, int((int64_t(d) - lo) / w))]++;
    for (int k = 0; k < 10; k++) fprintf(f, "%+d\t%d\n", lo + k * w, bins[k]);
    fputs("\n", f);
}

// Strict order for sorting: null clusters last, then reference and position of side 1, then of
// side 2; on a tie reverse comes before forward. The neighbour scan in SVfalsePairMgr stops early
// on the strength of the first two keys.
bool displaySortFn(const SVfalsePairCluster* a, const SVfalsePairCluster* b) {
    if (a == nullptr || b == nullptr) return a != nullptr && b == nullptr;
    if (a->refId1 != b->refId1) return a->refId1 < b->refId1;
    if (a->effPos1 != b->effPos1) return a->effPos1 < b->effPos1;
    if (a->refId2 != b->refId2) return a->refId2 < b->refId2;
    if (a->effPos2 != b->effPos2) return a->effPos2 < b->effPos2;
    if (a->forward1 != b->forward1) return !a->forward1;
    if (a->forward2 != b->forward2) return !a->forward2;
    return false;
}
