// Builds a quality lookup table from simulated flowgram reads whose true sequence is known.
//
//   buildQualityTable CLASS OUTPUT [--reads N] [--seed S] [--min-errors E] [--min-count C] [--cap Q]
//   buildQualityTable CLASS TABLE --check [--reads N] [--seed S]
//
// For every called base of the reads it computes the rescoring predictors exactly as the
// rescoring interface does, bins them with the class's bounds and counts bases and errors per
// cell of the bin grid. A cell's quality is -10 log10 of its observed error rate; cells too thin to
// measure are pooled with the cells of the closest smoothed error rate until each pool holds at
// least E errors and C bases, and qualities are capped at Q. The rules (one per cell, dropping any
// rule whose cells the next matching rule already gives the same quality) and their compacted
// grid are written in the lookup table format, then the file is loaded back and checked.
//
// With --check it builds nothing: it rescores held-out reads (another seed) through the rescoring
// interface with TABLE and prints predicted against observed errors per quality band of ten.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "PhredTableReader.h"
#include "QualValProxy.h"
#include "QualityTableSim.h"
#include "SffPredictorParameters.h"
#include "SffRead.h"

namespace {
constexpr int kPredictors = 6;
// Order in which predictors are dropped to smooth a thin cell towards coarser groups: the called
// length explains most, the separation (no phasing in the simulator) least.
const int kImportance[kPredictors] = {3, 5, 0, 1, 4, 2};
constexpr uint64_t kCheckSeedOffset = 1000000;  // held-out reads for --check
constexpr double kPriorErrors = 5.0;  // weight of a coarser group's rate, in errors

struct Settings {
    const QualityTableClass* cls = nullptr;
    std::string output;
    int reads = 60000;
    uint64_t seed = 0;  // 0: the class's training seed
    uint64_t minErrors = 40;
    uint64_t minCount = 1000;
    int cap = 60;
    bool check = false;
};

struct Grid {
    std::vector<std::vector<float>> bounds;
    std::vector<uint64_t> stride;
    uint64_t cells = 1;

    explicit Grid(const QualityTableClass& c) : bounds(c.bounds, c.bounds + kPredictors), stride(kPredictors) {
        for (int p = 0; p < kPredictors; ++p) {
            stride[size_t(p)] = cells;
            cells *= bounds[size_t(p)].size();
        }
    }
    unsigned bin(int p, float v) const {
        const std::vector<float>& b = bounds[size_t(p)];
        const size_t i = size_t(std::lower_bound(b.begin(), b.end(), v) - b.begin());
        return unsigned(std::min(i, b.size() - 1));
    }
    unsigned binOf(uint64_t cell, int p) const {
        return unsigned(cell / stride[size_t(p)] % bounds[size_t(p)].size());
    }
};

[[noreturn]] void usage(const char* msg) {
    if (msg) fprintf(stderr, "Error:  %s\n", msg);
    fprintf(stderr,
            "Usage: buildQualityTable alder|birch|cedar|dogwood OUTPUT [--reads N] [--seed S]\n"
            "                         [--min-errors E] [--min-count C] [--cap Q]\n"
            "       buildQualityTable alder|birch|cedar|dogwood TABLE --check [--reads N] [--seed S]\n");
    exit(2);
}

uint64_t number(const char* text, const char* what) {
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text, &end, 10);
    if (errno || !end || *end || end == text) {
        fprintf(stderr, "Error:  bad %s:  %s\n", what, text);
        exit(2);
    }
    return v;
}

Settings parse(int argc, char** argv) {
    Settings s;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--check") {
            s.check = true;
        } else if (a.rfind("--", 0) == 0) {
            if (i + 1 >= argc) usage("missing value");
            const char* v = argv[++i];
            if (a == "--reads") s.reads = int(std::min<uint64_t>(number(v, "read count"), 10000000));
            else if (a == "--seed") s.seed = number(v, "seed");
            else if (a == "--min-errors") s.minErrors = number(v, "error floor");
            else if (a == "--min-count") s.minCount = number(v, "count floor");
            else if (a == "--cap") s.cap = int(std::min<uint64_t>(number(v, "cap"), 200));
            else usage("unknown option");
        } else {
            pos.push_back(a);
        }
    }
    if (pos.size() != 2) usage(nullptr);
    s.cls = findQualityTableClass(pos[0]);
    if (!s.cls) usage("unknown class");
    s.output = pos[1];
    if (s.seed == 0) s.seed = s.cls->trainSeed + (s.check ? kCheckSeedOffset : 0);
    if (s.reads < 1) usage("no reads");
    return s;
}

// Bases and errors per cell over the simulated reads.
void countCells(const Settings& s, const Grid& g, std::vector<uint64_t>& n, std::vector<uint64_t>& e) {
    FlowSim sim = makeQualityTableSim(*s.cls, s.seed);
    n.assign(g.cells, 0);
    e.assign(g.cells, 0);
    std::vector<char> bases;
    std::vector<uint8_t> quals, wrong;
    std::vector<uint16_t> flows, flowIndex;
    std::vector<float> pred;
    for (int i = 0; i < s.reads; ++i) {
        const SimRead r = sim.read();
        const SffEntry& en = r.entry;
        if (en.bases.empty() || en.bases.size() > 32767) continue;
        bases.assign(en.bases.begin(), en.bases.end());
        quals = en.quals;
        flows = en.flowgram;
        flowIndex = en.flowIndex();
        calledBaseErrors(r, wrong);
        // As the rescoring interface sees a read: all bases, clip points covering them.
        SffRead read(&bases, &quals, "fake", &flows, &flowIndex, 1, int16_t(bases.size()));
        for (size_t j = 0; j < bases.size(); ++j) {
            read.GetPredictors(pred, int(j));
            uint64_t cell = 0;
            for (int p = 0; p < kPredictors; ++p) cell += g.bin(p, pred[size_t(p)]) * g.stride[size_t(p)];
            ++n[cell];
            e[cell] += wrong[j];
        }
    }
}

// Error rate of every cell smoothed towards coarser groups (predictors dropped in reverse order
// of importance), so that thin cells can be ranked.
std::vector<double> smoothedRates(const Grid& g, const std::vector<uint64_t>& n, const std::vector<uint64_t>& e) {
    const uint64_t N = std::accumulate(n.begin(), n.end(), uint64_t(0));
    const uint64_t E = std::accumulate(e.begin(), e.end(), uint64_t(0));
    std::vector<double> parent(g.cells, (double(E) + 1) / (double(N) + 2));
    for (int level = 1; level <= kPredictors; ++level) {
        // Key of a cell at this level: its bins of the first `level` predictors in importance order.
        auto key = [&](uint64_t cell) {
            uint64_t k = 0;
            for (int i = 0; i < level; ++i) {
                const int p = kImportance[i];
                k = k * g.bounds[size_t(p)].size() + g.binOf(cell, p);
            }
            return k;
        };
        uint64_t keys = 1;
        for (int i = 0; i < level; ++i) keys *= g.bounds[size_t(kImportance[i])].size();
        std::vector<double> gn(keys, 0), ge(keys, 0);
        for (uint64_t c = 0; c < g.cells; ++c) {
            gn[key(c)] += double(n[c]);
            ge[key(c)] += double(e[c]);
        }
        std::vector<double> rate(g.cells);
        for (uint64_t c = 0; c < g.cells; ++c) {
            const uint64_t k = key(c);
            rate[c] = (ge[k] + kPriorErrors) / (gn[k] + kPriorErrors / parent[c]);
        }
        parent.swap(rate);
    }
    return parent;
}

int phred(double rate, int cap) {
    if (!(rate > 0)) return cap;
    const int q = int(std::lround(-10.0 * std::log10(rate)));
    return std::max(0, std::min(q, cap));
}

// Quality of every cell: cells ranked by smoothed rate are pooled in rank order until each pool
// has the floors of errors and bases; a pool's quality is its observed rate's.
std::vector<int> cellQualities(const Settings& s, const Grid& g, const std::vector<uint64_t>& n,
                               const std::vector<uint64_t>& e, size_t& pools) {
    const std::vector<double> smooth = smoothedRates(g, n, e);
    std::vector<uint64_t> seen;
    for (uint64_t c = 0; c < g.cells; ++c)
        if (n[c] > 0) seen.push_back(c);
    std::stable_sort(seen.begin(), seen.end(), [&](uint64_t a, uint64_t b) { return smooth[a] < smooth[b]; });

    std::vector<std::pair<size_t, size_t>> ranges;  // [first, last) in rank order
    uint64_t pn = 0, pe = 0;
    size_t first = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        pn += n[seen[i]];
        pe += e[seen[i]];
        if (pe >= s.minErrors && pn >= s.minCount) {
            ranges.push_back({first, i + 1});
            first = i + 1;
            pn = pe = 0;
        }
    }
    if (first < seen.size()) {
        if (ranges.empty()) ranges.push_back({first, seen.size()});
        else ranges.back().second = seen.size();  // a thin last pool joins the one before
    }
    pools = ranges.size();

    std::vector<int> q(g.cells);
    for (uint64_t c = 0; c < g.cells; ++c) q[c] = phred(smooth[c], s.cap);  // cells never seen
    for (const auto& r : ranges) {
        uint64_t rn = 0, re = 0;
        for (size_t i = r.first; i < r.second; ++i) {
            rn += n[seen[i]];
            re += e[seen[i]];
        }
        const int pq = phred(double(re) / double(rn), s.cap);
        for (size_t i = r.first; i < r.second; ++i) q[seen[i]] = pq;
    }
    return q;
}

// Rules in cell order, one per cell, minus those whose cells the next matching rule already
// covers with the same quality. A rule matches exactly the cells whose bins are all at or below
// its own, and only cells of lower index, so deciding from the highest cell down is exact. A cell
// the training reads never reached takes the quality of the rule that matches it anyway (when
// there is one), which keeps the table small.
std::vector<uint64_t> ruleCells(const Grid& g, const std::vector<uint64_t>& n, std::vector<int>& q) {
    std::vector<uint64_t> kept;  // descending cell order
    std::vector<unsigned> bins(kPredictors);
    for (uint64_t c = g.cells; c-- > 0;) {
        for (int p = 0; p < kPredictors; ++p) bins[size_t(p)] = g.binOf(c, p);
        int firstMatch = -1;
        for (size_t k = kept.size(); k-- > 0;) {
            bool dominates = true;
            for (int p = 0; p < kPredictors && dominates; ++p) dominates = g.binOf(kept[k], p) >= bins[size_t(p)];
            if (dominates) {
                firstMatch = q[kept[k]];
                break;
            }
        }
        if (n[c] == 0 && firstMatch >= 0) q[c] = firstMatch;
        if (firstMatch != q[c]) kept.push_back(c);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// The predictor parameters the table was made with, for the header line's comment.
std::string parameterText() {
    std::string t = SffPredictorParameters().GetPredictorParameters();
    std::replace(t.begin(), t.end(), '\t', ' ');
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// The shortest text that reads back as the same float.
std::string floatText(float v) {
    char buf[40];
    for (int digits = 6; digits <= 9; ++digits) {
        snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (strtof(buf, nullptr) == v) break;
    }
    return buf;
}

bool writeTable(const Settings& s, const Grid& g, const std::vector<int>& q, const std::vector<uint64_t>& n,
                const std::vector<uint64_t>& rules) {
    PhredTableBase base;
    std::ostringstream text;
    for (uint64_t c : rules) {
        std::vector<float> rule;
        for (int p = 0; p < kPredictors; ++p) {
            const float b = g.bounds[size_t(p)][g.binOf(c, p)];
            rule.push_back(b);
            text << floatText(b) << ' ';
        }
        // The number no lookup reads: the training bases of the cell the rule was made for.
        rule.push_back(float(n[c]));
        rule.push_back(float(q[c]));
        text << n[c] << ' ' << q[c] << '\n';
        base.m_table.push_back(rule);
    }
    PhredTableReader table(base);
    table.Compact();
    std::ofstream out(s.output.c_str(), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << rules.size() << " rules " << kPredictors << " predictors  " << s.cls->name << ", " << s.cls->numFlows
        << " flows, " << s.reads << " simulated reads, seed " << s.seed << "; " << parameterText() << "\n";
    out << text.str();
    table.WriteCompacted(out);
    out.close();
    return bool(out);
}

// Loads the written file and checks that every cell of the training grid looks up its quality.
bool verify(const Settings& s, const Grid& g, const std::vector<int>& q) {
    PhredTableBase::NullPredictorHandler handler;
    PhredTableReader table(s.output, false, &handler);
    std::vector<float> v(kPredictors), w(kPredictors);
    for (uint64_t c = 0; c < g.cells; ++c) {
        for (int p = 0; p < kPredictors; ++p) v[size_t(p)] = g.bounds[size_t(p)][g.binOf(c, p)];
        w = v;
        if (table.CompactLookup(v) != q[c] || table.SlowLookup(w) != q[c]) {
            fprintf(stderr, "Error:  cell %llu does not look up its quality %d\n", (unsigned long long)c, q[c]);
            return false;
        }
    }
    return true;
}

void printBands(const std::vector<double>& bn, const std::vector<double>& bp, const std::vector<double>& be) {
    for (size_t b = 0; b < bn.size(); ++b) {
        if (bn[b] == 0) continue;
        printf("  Q%2zu-%2zu: %11.0f bases  predicted %-9.3g observed %-9.3g (%.0f errors)\n", 10 * b, 10 * b + 9,
               bn[b], bp[b] / bn[b], be[b] / bn[b], be[b]);
    }
}

// Rescores held-out reads with the table through the rescoring interface.
int check(const Settings& s) {
    const int loaded = qualCreateProxy(s.output.c_str());
    if (loaded != 0) {
        fprintf(stderr, "Error:  cannot load %s\n", s.output.c_str());
        return 1;
    }
    FlowSim sim = makeQualityTableSim(*s.cls, s.seed);
    std::vector<double> bn(26, 0), bp(26, 0), be(26, 0);
    std::vector<uint8_t> wrong;
    std::vector<unsigned char> q;
    std::vector<int> flows, idx;
    uint64_t N = 0, E = 0;
    for (int i = 0; i < s.reads; ++i) {
        const SimRead r = sim.read();
        const SffEntry& en = r.entry;
        calledBaseErrors(r, wrong);
        q.assign(en.quals.begin(), en.quals.end());
        flows.assign(en.flowgram.begin(), en.flowgram.end());
        const std::vector<uint16_t> idx16 = en.flowIndex();
        idx.assign(idx16.begin(), idx16.end());
        qualRescoreRead(int(flows.size()), int(q.size()), en.bases.c_str(), q.data(), flows.data(), idx.data());
        for (size_t j = 0; j < q.size(); ++j) {
            const size_t b = std::min<size_t>(q[j] / 10, bn.size() - 1);
            bn[b] += 1;
            bp[b] += std::pow(10.0, -q[j] / 10.0);
            be[b] += wrong[j];
            ++N;
            E += wrong[j];
        }
    }
    qualDeleteProxy();
    printf("%s check of %s: %d held-out reads (seed %llu), %llu bases, %llu errors\n", s.cls->name,
           s.output.c_str(), s.reads, (unsigned long long)s.seed, (unsigned long long)N, (unsigned long long)E);
    printBands(bn, bp, be);
    return 0;
}

// Predicted against observed error per quality band of 10, on the training reads.
void report(const Settings& s, const Grid& g, const std::vector<int>& q, const std::vector<uint64_t>& n,
            const std::vector<uint64_t>& e, size_t pools, size_t rules) {
    const uint64_t N = std::accumulate(n.begin(), n.end(), uint64_t(0));
    const uint64_t E = std::accumulate(e.begin(), e.end(), uint64_t(0));
    uint64_t used = 0;
    for (uint64_t c = 0; c < g.cells; ++c) used += n[c] > 0;
    printf("%s: %d reads, %llu bases, %llu errors (%.3g%%); %llu of %llu cells seen, %zu pools, %zu rules\n",
           s.cls->name, s.reads, (unsigned long long)N, (unsigned long long)E, 100.0 * double(E) / double(N),
           (unsigned long long)used, (unsigned long long)g.cells, pools, rules);
    const int bands = s.cap / 10 + 1;
    std::vector<double> bn(size_t(bands), 0), be(size_t(bands), 0), bp(size_t(bands), 0);
    for (uint64_t c = 0; c < g.cells; ++c) {
        const size_t b = size_t(q[c] / 10);
        bn[b] += double(n[c]);
        be[b] += double(e[c]);
        bp[b] += double(n[c]) * std::pow(10.0, -q[c] / 10.0);
    }
    printBands(bn, bp, be);
}
}  // namespace

int main(int argc, char** argv) {
    const Settings s = parse(argc, argv);
    if (s.check) return check(s);
    const Grid g(*s.cls);
    std::vector<uint64_t> n, e;
    countCells(s, g, n, e);
    size_t pools = 0;
    std::vector<int> q = cellQualities(s, g, n, e, pools);
    const std::vector<uint64_t> rules = ruleCells(g, n, q);
    if (!writeTable(s, g, q, n, rules)) {
        fprintf(stderr, "Error:  cannot write %s:  %s\n", s.output.c_str(), strerror(errno));
        return 1;
    }
    if (!verify(s, g, q)) return 1;
    report(s, g, q, n, e, pools, rules.size());
    return 0;
}
