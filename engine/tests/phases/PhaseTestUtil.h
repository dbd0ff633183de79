#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "align/DiffAlign.h"
#include "util/Logger.h"

// Helpers shared by the align-phase tests.

/// n bases of the repeating "ACGT", starting at the given phase.
inline std::string acgtPattern(int n, int phase = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

/// A logger writing to a temporary file whose text can be read back.
struct LogCapture {
    FILE* f = tmpfile();
    Logger logger{f};
    ~LogCapture() { fclose(f); }
    std::string text() {
        fflush(f);
        std::string out;
        rewind(f);
        for (int c; (c = fgetc(f)) != EOF;) out += char(c);
        return out;
    }
};

/// A compact overlap record with the substitution-form rows q and s (matching 'A's over the
/// query span when q is empty), kept in owned and appended to list.
inline DiffAlign* addOverlap(std::vector<std::unique_ptr<DiffAlign>>& owned, std::vector<DiffAlign*>& list,
                             int query, int subj, int qs, int qe, int ss, int se, std::string q = "",
                             std::string s = "", bool used = true) {
    owned.emplace_back(new DiffAlign());
    DiffAlign* a = owned.back().get();
    if (q.empty()) q = s = std::string(size_t(qe > qs ? qe - qs + 1 : qs - qe + 1), 'A');
    a->_startCompact();
    a->origQalignBuf.append(q.c_str());
    a->origSalignBuf.append(s.c_str());
    a->computeStats();
    a->queryId = query;
    a->subjId = subj;
    a->queryStart = qs;
    a->queryEnd = qe;
    a->subjStart = ss;
    a->subjEnd = se;
    a->used = used;
    list.push_back(a);
    return a;
}
