/*
 * Turns alignments between a query and a subject into tab-separated PSL lines. fill loads one
 * alignment's counts, coordinates and blocks into members, and format prints those members, so
 * fill has to run first. build does this for a single alignment, while buildPslLine calls fill for
 * each one it keeps, adds up the results in locals and writes them back before formatting.
 */
#include "output/PSLBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "align/DiffAlign.h"
#include "readstore/SeqCache.h"

namespace {

// strchr also finds the terminating zero, so without the first test the end of a text would pass
// as a base.
bool isBase(char c) { return c != '\0' && strchr("atgcnATGCN", c) != nullptr; }

void appendInt(std::string& s, int v) {
    char num[16];
    const int n = snprintf(num, sizeof num, "%d", v);
    s.append(num, size_t(n));
}

char strandOf(const DiffAlign* a) { return a->dir == 0 ? '+' : '-'; }

}  // namespace

// Returns the number of gap runs and their total length: "AC--GT-A" gives 2 and 3. A run lasts
// until the next base letter, so other characters after the '-' are counted too.
std::pair<int, int> PSLBuilder::getInsertData(const char* text) {
    int runs = 0, total = 0;
    for (const char* p = text; *p != '\0';) {
        if (*p != '-') {
            p++;
            continue;
        }
        const char* e = p + 1;
        while (*e != '\0' && !isBase(*e)) e++;
        runs++;
        total += int(e - p);
        p = e;
    }
    return std::make_pair(runs, total);
}

// Cuts the alignment into ungapped blocks, using the query and subject coordinates that fill has
// already set. Query "ACG-TT" over subject "AC-GTT", both starting at 0 on the plus strand, gives
// sizes "2,2," and "0,3," for both start lists.
PSLBuilder::AlignBlockData PSLBuilder::getAlignBlocks(const char* subjText, const char* queryText, char strandChar) const {
    AlignBlockData out;
    // On the minus strand PSL counts block starts from the far end of the query: size 100 and end
    // 30 give 70.
    const int qBase = strandChar == '-' ? query.size - query.end : query.start;
    int qBases = 0, sBases = 0;  // bases before the current column
    for (size_t col = 0; queryText[col] != '\0' && subjText[col] != '\0';) {
        if (queryText[col] == '-' || subjText[col] == '-') {
            if (queryText[col] != '-') qBases++;
            if (subjText[col] != '-') sBases++;
            col++;
            continue;
        }
        const int qAt = qBase + qBases, sAt = subject.start + sBases;
        int len = 0;
        for (; queryText[col] != '\0' && subjText[col] != '\0' && queryText[col] != '-' && subjText[col] != '-'; col++)
            len++;
        qBases += len;
        sBases += len;
        out.blockCount++;
        appendInt(out.blockSizes, len);
        out.blockSizes += ',';
        appendInt(out.qStarts, qAt);
        out.qStarts += ',';
        appendInt(out.tStarts, sAt);
        out.tStarts += ',';
    }
    return out;
}

void PSLBuilder::fill(SeqCache* sc, DiffAlign* a) {
    qText.clear();
    sText.clear();
    a->getAlign(qText, sText);
    matches = a->ident;
    misMatches = a->sub;
    repMatches = 0;
    nCount = 0;
    for (const char* p = qText.c_str(); *p != '\0'; p++)
        if (*p == 'n' || *p == 'N') nCount++;
    // A gap in the subject is an insert in the query and the other way round, so each count comes
    // from the opposite text.
    const std::pair<int, int> qIns = getInsertData(sText.c_str());
    const std::pair<int, int> tIns = getInsertData(qText.c_str());
    query.numInsert = qIns.first;
    query.baseInsert = qIns.second;
    subject.numInsert = tIns.first;
    subject.baseInsert = tIns.second;
    strand = strandOf(a);
    const char* qName = sc->getAccno(a->queryId);
    const char* tName = sc->getAccno(a->subjId);
    query.name = qName != nullptr ? qName : "";
    subject.name = tName != nullptr ? tName : "";
    query.size = sc->getSeqLength(a->queryId);
    subject.size = sc->getSeqLength(a->subjId);
    // Positions 11 to 30 become 10 and 30, zero-based with an exclusive end. A reversed pair gives
    // the same numbers, as the direction is kept in strand.
    query.start = std::min(a->queryStart, a->queryEnd) - 1;
    query.end = std::max(a->queryStart, a->queryEnd);
    subject.start = std::min(a->subjStart, a->subjEnd) - 1;
    subject.end = std::max(a->subjStart, a->subjEnd);
    blocks = getAlignBlocks(sText.c_str(), qText.c_str(), strand);
}

// PSL readers go by position, so the order of these 21 fields must not change.
std::string PSLBuilder::format() const {
    std::string s;
    s.reserve(128 + query.name.size() + subject.name.size() + blocks.blockSizes.size() * 3);
    auto num = [&s](int v) {
        appendInt(s, v);
        s += '\t';
    };
    num(matches);
    num(misMatches);
    num(repMatches);
    num(nCount);
    num(query.numInsert);
    num(query.baseInsert);
    num(subject.numInsert);
    num(subject.baseInsert);
    s += strand;
    s += '\t';
    s += query.name;
    s += '\t';
    num(query.size);
    num(query.start);
    num(query.end);
    s += subject.name;
    s += '\t';
    num(subject.size);
    num(subject.start);
    num(subject.end);
    num(blocks.blockCount);
    s += blocks.blockSizes;
    s += '\t';
    s += blocks.qStarts;
    s += '\t';
    s += blocks.tStarts;
    s += '\n';
    return s;
}

std::string PSLBuilder::build(SeqCache* sc, DiffAlign* align) {
    fill(sc, align);
    return format();
}

bool PSLBuilder::DiffAlignCmp(const DiffAlign* a, const DiffAlign* b) {
    return std::min(a->subjStart, a->subjEnd) < std::min(b->subjStart, b->subjEnd);
}

// The vector is a copy, so the caller's list keeps its order and content. Nulls are removed before
// sorting because DiffAlignCmp dereferences its arguments. If nothing is left, the result is an
// empty string.
std::string PSLBuilder::buildPslLine(SeqCache* sc, std::vector<DiffAlign*> aligns) {
    aligns.erase(std::remove(aligns.begin(), aligns.end(), nullptr), aligns.end());
    if (aligns.empty()) return std::string();
    std::stable_sort(aligns.begin(), aligns.end(), DiffAlignCmp);
    // One line has one strand: the alignment lowest on the subject decides it, and those on the
    // other strand are dropped.
    const char first = strandOf(aligns.front());
    aligns.erase(std::remove_if(aligns.begin(), aligns.end(), [first](const DiffAlign* a) { return strandOf(a) != first; }),
                 aligns.end());

    int sumMatches = 0, sumMis = 0, sumRep = 0, sumN = 0;
    PSLSeqData q, t;
    AlignBlockData all;
    q.start = t.start = 0;
    for (size_t i = 0; i < aligns.size(); i++) {
        fill(sc, aligns[i]);
        sumMatches += matches;
        sumMis += misMatches;
        sumRep += repMatches;
        sumN += nCount;
        q.numInsert += query.numInsert;
        q.baseInsert += query.baseInsert;
        t.numInsert += subject.numInsert;
        t.baseInsert += subject.baseInsert;
        // The order is by subject, so query ranges can come in any order and need min and max,
        // while the first alignment already has the lowest subject start.
        q.start = i == 0 ? query.start : std::min(q.start, query.start);
        q.end = i == 0 ? query.end : std::max(q.end, query.end);
        if (i == 0) t.start = subject.start;
        all.blockCount += blocks.blockCount;
        all.blockSizes += blocks.blockSizes;
        all.qStarts += blocks.qStarts;
        all.tStarts += blocks.tStarts;
    }
    // Names, sizes, strand and the subject end: the last alignment's (fill left them).
    matches = sumMatches;
    misMatches = sumMis;
    repMatches = sumRep;
    nCount = sumN;
    q.name = query.name;
    q.size = query.size;
    t.name = subject.name;
    t.size = subject.size;
    t.end = subject.end;
    // fill has overwritten these members on each pass, so the totals go in only now, for format to
    // print.
    query = q;
    subject = t;
    blocks = all;
    return format();
}
