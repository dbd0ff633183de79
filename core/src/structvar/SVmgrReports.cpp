// Rearrangement reports and the cluster rows of the structural-variant files.
#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "structvar/SVmgr.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

namespace {

const char* const kSeparator = "\n======================================================================\n";

FILE* openReport(const std::string& path) {
    FILE* f = FileWrite::open(path, "w");
    if (f == nullptr) FileWrite::failOpen(path, ("Unable to open file " + path + ".\n").c_str(), errno);
    return f;
}

void closeReport(FILE* f, const std::string& path) {
    if (f == nullptr) return;
    FileWrite::close(f, path, "Error:  Unable to write output file.\n");
}

const char* confidence(const SVcategoryItem& item) { return item.highConfidence ? "High" : "Low"; }

}  // namespace

// Runs the final preparation once, then writes the category report, the metadata report and the
// cluster rows, in that order. The category report has to come before the metadata: it sorts the
// categories, may change an item's type and stores the read counts that the metadata prints.
void SVmgr::displayRearrangements(FILE* file, bool all, bool metadata, SeqCache* sc) {
    // The flag outlives the call, so a second report reuses the prepared clusters and ignores its
    // own sc here.
    if (!finalized) {
        initFinal(sc);
        finalized = true;
    }
    showCategoryOverviews(all);
    // The metadata holds high-confidence items only, so it belongs to the run with all == false.
    if (metadata && !all) printStructRearrangementMetadata();
    printClusterRows(file, all, metadata);
}

// Walks displayOrder and writes the texts already held by each cluster; nothing is computed here.
// A null file means no rows are wanted, and entries without a cluster are passed over.
void SVmgr::printClusterRows(FILE* file, bool all, bool metadata) {
    if (file == nullptr) return;
    char tag[32];
    for (const displaySVorderElem& e : displayOrder) {
        // Both cluster kinds carry the same texts and flag under unrelated types. Pointers to the
        // members let one piece of code below serve both and set the flag in the cluster itself.
        std::unique_ptr<std::string>*summary, *meta, *detail;
        bool* appended;
        int id;
        if (isPaired(e)) {
            SVfalsePairCluster* c = pairCluster(e);
            if (c == nullptr) continue;
            summary = &c->summaryText, meta = &c->metaText, detail = &c->detailText;
            appended = &c->varIdAppended, id = c->displayId;
        } else {
            SVpointCluster* c = pointCluster(e);
            if (c == nullptr) continue;
            summary = &c->summaryText, meta = &c->metaText, detail = &c->detailText;
            appended = &c->varIdAppended, id = c->displayId;
        }
        // Passing passesLC() is required in both modes; without all, passesHC() is required as
        // well.
        if (!passesLC(e) || (!all && !passesHC(e))) continue;
        // The tag also ends the row with its newline, e.g. "\tvar7x\n" for displayId 7. The texts
        // live on in the cluster, so the flag keeps a second call, for another file or mode, from
        // tagging them again. Both texts are tagged together, whichever is printed now.
        if (!*appended) {
            snprintf(tag, sizeof tag, "\tvar%dx\n", id);
            if (*meta) (*meta)->append(tag);
            if (*summary) (*summary)->append(tag);
            *appended = true;
        }
        if (metadata) {
            if (*meta) fputs((*meta)->c_str(), file);
        } else {
            if (*summary) fputs((*summary)->c_str(), file);
            if (*detail) {
                fputs((*detail)->c_str(), file);
                fputs("\n-----------------------------\n\n", file);
            }
        }
    }
}

// Writes one block per category: heading, values, read support, member list and separator. A path
// set in this object wins over the one from the project context. Items of low confidence appear
// only with all.
void SVmgr::showCategoryOverviews(bool all) {
    // Reorders the member itself, so later users of categories see this order; equal items keep
    // their places.
    std::stable_sort(categories.begin(), categories.end(), sortCategoriesFn);
    const Context* c = project();
    std::string path = all ? allReportPath : hcReportPath;
    if (path.empty() && c != nullptr) path = all ? c->allStructRearrangementsPath : c->hcStructRearrangementsPath;
    FILE* f = openReport(path);
    for (SVcategoryItem& item : categories) {
        if (!item.highConfidence && !all) continue;
        // A copy of the type as it was on entry: it selects the layout, while item.type may change
        // inside a branch and then selects the name printed.
        const int t = item.type;
        if (t == 2) {
            fprintf(f, "%s\nSubjAccno\tSubjPos\tRegionName\tLength\tConfidence\n", categoryNames[t].c_str());
            char length[16] = "-";
            // Only a positive length is known here and printed with its sign, so 35 gives "+35"
            // and 0 or less leaves "-".
            if (item.eventLength >= 1) snprintf(length, sizeof length, "%+d", item.eventLength);
            fprintf(f, "%s\t%d\t%s\t%s\t%s\n", accnoOf(item.refId1), item.refPos1, item.regionName1.c_str(), length,
                    confidence(item));
            showSupport(f, item);
        } else if (t == 4 || t == 5 || t == 11) {
            if (seqCache != nullptr) {
                const float span = float(std::abs(item.refPos2 - item.refPos1));
                // An event covering more than 90% of its reference becomes type 11. Positions 100
                // and 15500 on a reference of 16000 give 15400 / 16000 = 0.96 and change the type;
                // 100 and 8100 give 0.5 and do not. The change stays in the item, so the metadata
                // shows it too.
                if (span / float(seqCache->getSeqLength(item.refId1)) > 0.9f) item.type = 11;
            }
            fprintf(f, "%s\nSubjAccno\tSubjPos1\tRegionName1\tSubjPos2\tRegionName2\tLength\tConfidence\n",
                    categoryNames[item.type].c_str());
            fprintf(f, "%s\t%d\t%s\t%d\t%s\t%d\t%s\n", accnoOf(item.refId1), item.refPos1, item.regionName1.c_str(),
                    item.refPos2, item.regionName2.c_str(), item.eventLength, confidence(item));
            showSupport(f, item);
        } else if (t == 6) {
            // The two positions lie on different reference entries, refId1 and refId2, so there is
            // no length column.
            fprintf(f, "%s\nSubjAccno1\tSubjPos1\tRegionName1\tSubjAccno2\tsubjPos2\tRegionName2\tConfidence\n",
                    categoryNames[t].c_str());
            fprintf(f, "%s\t%d\t%s\t%s\t%d\t%s\t%s\n", accnoOf(item.refId1), item.refPos1, item.regionName1.c_str(),
                    accnoOf(item.refId2), item.refPos2, item.regionName2.c_str(), confidence(item));
            showSupport(f, item);
        } else if (t >= 7 && t <= 10) {
            // Three positions: refPos1 to refPos2 is the stretch on refId1, and refPos3 on refId3
            // is the place it is related to.
            fprintf(f,
                    "%s\nOrigSubjAccno\tOrigSubjStart\tRegionName1\tOrigSubjEnd\tRegionName2\tToSubjAccno\tToSubjPos"
                    "\tRegionName3\tLength\tConfidence\n",
                    categoryNames[t].c_str());
            fprintf(f, "%s\t%d\t%s\t%d\t%s\t%s\t%d\t%s\t%d\t%s\n", accnoOf(item.refId1), item.refPos1,
                    item.regionName1.c_str(), item.refPos2, item.regionName2.c_str(), accnoOf(item.refId3),
                    item.refPos3, item.regionName3.c_str(), item.eventLength, confidence(item));
            showSupport(f, item);
        } else if (t == 0 || t == 1 || t == 3 || t == 12) {
            // With cDNA mapped to a genome, two sides within the same named region make the item
            // type 12. The test for an empty name is needed because two unnamed regions would also
            // compare equal.
            if (isCdnaGenomeMapping() && !item.regionName1.empty() && item.regionName1 == item.regionName2)
                item.type = 12;
            fprintf(f, "%s\nSubjAccno\tSubjPos1\tRegionName1\tSubjPos2\tRegionName2\tLength\tConfidence\n",
                    categoryNames[item.type].c_str());
            fprintf(f, "%s\t%d\t%s\t%d\t%s\t%d\t%s\n\n", accnoOf(item.refId1), item.refPos1, item.regionName1.c_str(),
                    item.refPos2, item.regionName2.c_str(), item.eventLength, confidence(item));
            showSupport(f, item);
        }
        showVariationList(f, item);
        fputs(kSeparator, f);
    }
    closeReport(f, path);
    // showSupport() indents the context texts in place. Setting this after the whole pass lets the
    // items of this report be indented and keeps a later report from shifting them a second time.
    contextSpacingDone = true;
}

// Prints the members as "3, 7, 12". Each number is an index into displayOrder, and the last one
// ends the line.
void SVmgr::showVariationList(FILE* f, const SVcategoryItem& item) const {
    fputs("\nIndividual Variation IDs: ", f);
    for (size_t i = 0; i < item.members.size(); i++)
        fprintf(f, i + 1 < item.members.size() ? "%d, " : "%d\n", item.members[i].first);
}

// Shifts the line after the first newline by 11 columns, the length of "Consensus: ", which
// showSupport() prints before the first line. The two lines then stay aligned. A text without a
// newline gets the spaces at its start.
void SVmgr::correctContextSpacing(SVcategoryItem& item) const {
    for (std::string* text : {&item.context1, &item.context2, &item.context3}) {
        if (text->empty()) continue;
        const size_t nl = text->find('\n');
        text->insert(nl == std::string::npos ? 0 : nl + 1, 11, ' ');
    }
}

// Adds up the reads for and against the event at each of its up to three positions, prints them
// and stores them in the item for the metadata. Members must refer to existing clusters, as the
// pointers are used unchecked.
void SVmgr::showSupport(FILE* f, SVcategoryItem& item) {
    // Indexed by position number 1 to 3; element 0 stays unused.
    int supporting[4] = {0, 0, 0, 0}, other[4] = {0, 0, 0, 0};
    bool readPairs = false;
    for (const auto& m : item.members) {
        const displaySVorderElem& e = displayOrder[size_t(m.first)];
        // Read-pair clusters add no shotgun counts; they are shown as histograms after the counts.
        if (e.kind == 'r') {
            readPairs = true;
            continue;
        }
        auto sides = item.support.find(m.first);
        if (sides == item.support.end()) continue;
        // Each entry pairs a position number of the item with the side of the cluster that lies
        // there: false takes the first side's counts, true the second's. Point clusters have one
        // side and ignore the flag.
        for (const auto& side : sides->second) {
            if (side.first < 1 || side.first > 3) continue;
            int var, depth;
            if (e.kind == 'c') {
                const SVfalsePairCluster* c = pairCluster(e);
                var = side.second ? c->varCount2 : c->varCount1;
                depth = side.second ? c->depth2 : c->depth1;
            } else {
                const SVpointCluster* c = pointCluster(e);
                var = c->varCount;
                depth = c->depth;
            }
            supporting[side.first] += var;
            // Depth includes the supporting reads. Members with 8 of 20 and 5 of 12 reads at one
            // position give 13 supporting and 12 + 7 = 19 non-supporting.
            other[side.first] += depth - var;
        }
    }
    if (!contextSpacingDone) correctContextSpacing(item);
    // A position without reads is left out, and the counts stored in the item stay as they were.
    if (supporting[1] > 0 || other[1] > 0) {
        if (!item.context1.empty()) fprintf(f, "\nConsensus: %s", item.context1.c_str());
        fprintf(f, "# supporting shotgun reads, pos %d: %d\n", item.refPos1, supporting[1]);
        fprintf(f, "# non-supporting shotgun reads, pos %d: %d\n\n", item.refPos1, other[1]);
        item.supportingShotgunReads1 = supporting[1];
        item.nonSupportingShotgunReads1 = other[1];
    }
    if (supporting[2] > 0 || other[2] > 0) {
        if (!item.context2.empty()) fprintf(f, "Consensus: %s\n", item.context2.c_str());
        fprintf(f, "# supporting shotgun reads, pos %d: %d\n", item.refPos2, supporting[2]);
        fprintf(f, "# non-supporting shotgun reads, pos %d: %d\n\n", item.refPos2, other[2]);
        item.supportingShotgunReads2 = supporting[2];
        item.nonSupportingShotgunReads2 = other[2];
    }
    if (supporting[3] > 0 || other[3] > 0) {
        if (!item.context3.empty()) fprintf(f, "Consensus: %s\n", item.context3.c_str());
        fprintf(f, "# supporting shotgun reads, pos %d: %d\n", item.refPos3, supporting[3]);
        fprintf(f, "# non-supporting shotgun reads, pos %d: %d\n", item.refPos3, other[3]);
        item.supportingShotgunReads3 = supporting[3];
        item.nonSupportingShotgunReads3 = other[3];
    }
    // A second pass, so that the histograms follow all counts.
    if (readPairs)
        for (const auto& m : item.members) {
            const displaySVorderElem& e = displayOrder[size_t(m.first)];
            if (e.kind == 'r') pairCluster(e)->showHistogram(seqCache, f, pairMgr.pairs);
        }
}

// Writes one tab-separated row per high-confidence item, with numeric reference ids where the
// category report shows accessions. The read counts are those showSupport() stored, so the
// category report has to be written first.
void SVmgr::printStructRearrangementMetadata() {
    const Context* c = project();
    std::string path = reportMetadataPath;
    if (path.empty() && c != nullptr) path = c->hcStructRearrangementsMetadataPath;
    FILE* f = openReport(path);
    fputs("Type\tRefId1\tRefPos1\tRegionName1\tSupportingShotgunReads1\tNonSupportingShotgunReads1"
          "\tRefId2\tRefPos2\tRegionName2\tSupportingShotgunReads2\tNonSupportingShotgunReads2"
          "\tRefId3\tRefPos3\tRegionName3\tSupportingShotgunReads3\tNonSupportingShotgunReads3\tLength\tVarIDs\n",
          f);
    for (const SVcategoryItem& item : categories) {
        if (!item.highConfidence) continue;
        fprintf(f, "%s\t", categoryNames[item.type].c_str());
        fprintf(f, "%d\t%d\t%s\t%d\t%d\t", item.refId1, item.refPos1, item.regionName1.c_str(),
                item.supportingShotgunReads1, item.nonSupportingShotgunReads1);
        fprintf(f, "%d\t%d\t%s\t%d\t%d\t", item.refId2, item.refPos2, item.regionName2.c_str(),
                item.supportingShotgunReads2, item.nonSupportingShotgunReads2);
        fprintf(f, "%d\t%d\t%s\t%d\t%d\t", item.refId3, item.refPos3, item.regionName3.c_str(),
                item.supportingShotgunReads3, item.nonSupportingShotgunReads3);
        // Unlike the type 2 rows of the category report, a negative length is printed: -120 gives
        // "-120", 35 gives "+35", and only 0 gives "-".
        if (item.eventLength == 0)
            fputs("-\t", f);
        else
            fprintf(f, "%+d\t", item.eventLength);
        for (size_t i = 0; i < item.members.size(); i++) fprintf(f, i == 0 ? "%d" : ",%d", item.members[i].first);
        fputs("\n", f);
    }
    closeReport(f, path);
}
