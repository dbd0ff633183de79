/*
 * Fills a score matrix and a matching move matrix for the query in aligned orientation, picks the
 * best end cell on the border and walks the moves back into two gapped rows. Coordinates are taken
 * after gap columns are trimmed from both ends, so the reported ranges begin and end on a base of
 * both sequences. The caller's record is touched only after the last check for an empty alignment,
 * so a false return leaves it as it was.
 */
#include "OverlapAlign.h"

#include <vector>

#include "FlowSim.h"
#include "align/DiffAlign.h"

bool overlapAlign(const std::string& q0, int qid, const std::string& s, int sid, int sOffset,
                  bool reverse, bool queryGlobal, DiffAlign& out) {
    const std::string q = reverse ? FlowSim::reverseComplement(q0) : q0;
    const int n = int(q.size()), m = int(s.size());
    const int W = m + 1;
    std::vector<int> H(size_t(n + 1) * size_t(W), 0);
    std::vector<char> T(size_t(n + 1) * size_t(W), 0);  // 1 diag, 2 up (query gap in s), 3 left
    for (int i = 1; i <= n; i++) {
        // With queryGlobal, query bases ahead of the subject cost 4 each, so three of them start
        // at -12; the zeros in row 0 leave leading subject bases free.
        H[size_t(i) * W] = queryGlobal ? -4 * i : 0;
        T[size_t(i) * W] = 2;
    }
    for (int j = 1; j <= m; j++) T[size_t(j)] = 3;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= m; j++) {
            const int d = H[size_t(i - 1) * W + size_t(j - 1)] + (q[size_t(i - 1)] == s[size_t(j - 1)] ? 2 : -3);
            const int u = H[size_t(i - 1) * W + size_t(j)] - 4;
            const int l = H[size_t(i) * W + size_t(j - 1)] - 4;
            int best = d;
            char t = 1;
            // The strict comparisons keep the diagonal on a tie, and prefer up over left.
            if (u > best) best = u, t = 2;
            if (l > best) best = l, t = 3;
            H[size_t(i) * W + size_t(j)] = best;
            T[size_t(i) * W + size_t(j)] = t;
        }
    // Best end: last row (query used up) or, with free query ends, last column.
    int bi = n, bj = 0, bs = H[size_t(n) * W];
    for (int j = 1; j <= m; j++)
        if (H[size_t(n) * W + size_t(j)] > bs) bs = H[size_t(n) * W + size_t(j)], bi = n, bj = j;
    if (!queryGlobal)
        for (int i = 1; i <= n; i++)
            if (H[size_t(i) * W + size_t(m)] > bs) bs = H[size_t(i) * W + size_t(m)], bi = i, bj = m;
    std::string qr, sr;
    int i = bi, j = bj;
    while (i > 0 && j > 0) {
        if (!queryGlobal && H[size_t(i) * W + size_t(j)] == 0 && T[size_t(i) * W + size_t(j)] != 1) break;
        const char t = T[size_t(i) * W + size_t(j)];
        if (t == 1) {
            qr += q[size_t(i - 1)], sr += s[size_t(j - 1)], i--, j--;
        } else if (t == 2) {
            qr += q[size_t(i - 1)], sr += '-', i--;
        } else {
            qr += '-', sr += s[size_t(j - 1)], j--;
        }
        if (!queryGlobal && (i == 0 || j == 0)) break;
    }
    while (queryGlobal && i > 0) qr += q[size_t(i - 1)], sr += '-', i--;
    if (qr.empty()) return false;
    // Drop end columns with a gap.
    std::string a(qr.rbegin(), qr.rend()), b(sr.rbegin(), sr.rend());
    int qFirst = i + 1, sFirst = j + 1;  // 1-based, in aligned orientation
    // The start moves only for the row that has a base in the dropped column. Columns dropped at
    // the far end need no such step, since the lengths are counted afterwards.
    while (!a.empty() && (a[0] == '-' || b[0] == '-')) {
        if (a[0] != '-') qFirst++;
        if (b[0] != '-') sFirst++;
        a.erase(0, 1), b.erase(0, 1);
    }
    while (!a.empty() && (a.back() == '-' || b.back() == '-')) a.pop_back(), b.pop_back();
    if (a.empty()) return false;
    int qLen = 0, sLen = 0;
    for (size_t k = 0; k < a.size(); k++) {
        if (a[k] != '-') qLen++;
        if (b[k] != '-') sLen++;
    }
    out.clear();
    out._startCompact();
    out.origQalignBuf.append(a.c_str());
    out.origSalignBuf.append(b.c_str());
    out.queryId = qid;
    out.subjId = sid;
    out.dir = reverse ? 1 : 0;
    // Positions go back to the strand of q0, so start is not below end: with n 100, qFirst 11 and
    // qLen 50, aligned 11..60 becomes 90..41.
    if (reverse) {
        out.queryStart = n - qFirst + 1;
        out.queryEnd = n - (qFirst + qLen - 1) + 1;
    } else {
        out.queryStart = qFirst;
        out.queryEnd = qFirst + qLen - 1;
    }
    out.subjStart = sOffset + sFirst;
    out.subjEnd = sOffset + sFirst + sLen - 1;
    out.computeStats();
    // Taken from the matrix, so end gaps charged under queryGlobal still count although their
    // columns were trimmed.
    out.score = bs;
    return true;
}
