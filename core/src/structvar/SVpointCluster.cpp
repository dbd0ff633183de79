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
    SVtext::tabInt(meta, maxPos);
    SVtext::tabText(meta, SVtext::direction(forward));
    SVtext::tabText(meta, regionName.c_str());
    sum.append('>');
    if (sc != nullptr) {
        sum.append(SVtext::accno(sc, refId));
        SVtext::tabInt(sum, effPos);
        SVtext::tabText(sum, SVtext::direction(forward));
        SVtext::tabText(sum, regionName.c_str());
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
    const bool fd = SVtext::fdFlag(sc);
    for (int k = 0; k < 4; k++) {
        SVtext::tabInt(meta, strandCounts[k]);
        if (fd) SVtext::tabInt(sum, strandCounts[k]);
    }
    for (int k = 4; k < 8; k++) SVtext::tabInt(meta, strandCounts[k]);
    meta.append("\t?\t?\t?\t?\t?\t?\t?\t?\t1");
    appendText(metaText, meta);
    appendText(summaryText, sum);
}
