#include "structvar/SVpointCluster.h"

#include "structvar/SVtext.h"

namespace {

/// Sets or extends an owned text.
void appendText(std::unique_ptr<std::string>& text, const stringbuffer& buf) {
    if (!text) text.reset(new std::string());
    text->append(buf.c_str(), size_t(buf.getLen()));
}

}  // namespace

void SVpointCluster::summary(SeqCache* sc) {
    stringbuffer meta, sum;
    meta.appendInt(refId);
    SVtext::tabSide(meta, maxPos, forward, regionName);
    sum.append('>');
    if (sc != nullptr) {
        sum.append(SVtext::accno(sc, refId));
        SVtext::tabSide(sum, effPos, forward, regionName);
    } else {
        sum.append(meta.c_str());
    }
    // A breakpoint has no second side: its position, direction and region print as "?" and "".
    const float f = depth == 0 ? 0.0f : 100.0f * float(varCount) / float(depth);
    for (stringbuffer* b : {&meta, &sum}) {
        b->append("\t?\t?\t?\t");
        SVtext::tabInt(*b, depth);
        SVtext::tabFreq(*b, f);
        b->append("\t-\tPoint");
    }
    SVtext::tabCounts(meta, sum, strandCounts, SVtext::fdFlag(sc));
    meta.append("\t?\t?\t?\t?\t?\t?\t?\t?\t1");
    appendText(metaText, meta);
    appendText(summaryText, sum);
}
