/*
 * Simulates flow sequencing: fragments are drawn from the references, turned into noisy flow
 * signals, and called back into bases with qualities and clip points. read and pairedRead choose
 * the bases, sequence does the flowing and calling, and the static writers put finished reads into
 * files. Every random draw advances one shared generator state, so the order of calls decides the
 * result as much as the seed does. At least one non-empty reference has to be added before reads
 * are drawn.
 */
#include "FlowSim.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

// Equal to its own reverse complement, so pairedRead can insert it unchanged for either strand.
const char* const FlowSim::kLinker = "GTTGGAACCGAAAGGGTTTGAATTCAAACCCTTTCGGTTCCAAC";

namespace {
constexpr int kMaxQual = 40;

char complementOf(char c) {
    switch (c) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    case 'a': return 't';
    case 'c': return 'g';
    case 'g': return 'c';
    case 't': return 'a';
    default: return 'N';
    }
}

// Standard normal distribution function.
double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Phred scale: an error chance of 0.01 gives 20. The floor of 1e-4 avoids the logarithm of zero
// and corresponds to 40.
int qualityOf(double errorProb) {
    errorProb = std::max(errorProb, 1e-4);
    const int q = int(std::lround(-10.0 * std::log10(errorProb)));
    return std::min(std::max(q, 0), kMaxQual);
}

// fclose comes first so that the file is closed even after a failed write; it also reports errors
// from flushing buffered data.
bool closeChecked(FILE* fp, bool ok) { return (fclose(fp) == 0) && ok; }
}  // namespace

int SimRead::clipLeft() const {
    // Clip points are 1-based, so a read with no left clip starts at 1.
    return std::max(1, int(std::max(entry.clipQualLeft, entry.clipAdapterLeft)));
}

// A right clip of 0 means none is set; otherwise the smaller one counts. The result is never below
// clipLeft, so a read clipped away entirely still keeps one base.
int SimRead::clipRight() const {
    int r = int(entry.bases.size());
    if (entry.clipQualRight > 0 && entry.clipQualRight < r) r = entry.clipQualRight;
    if (entry.clipAdapterRight > 0 && entry.clipAdapterRight < r) r = entry.clipAdapterRight;
    return std::max(r, clipLeft());
}

std::string SimRead::clippedBases() const {
    const int l = clipLeft(), r = clipRight();
    if (l > int(entry.bases.size())) return std::string();
    // Turns the inclusive 1-based range into an offset and a length: 5 to 8 takes 4 bases from
    // offset 4.
    return entry.bases.substr(size_t(l - 1), size_t(r - l + 1));
}

// An empty flow order would make the modulo in sequence divide by zero.
FlowSim::FlowSim(uint64_t seed, FlowSimOptions opt) : opt_(std::move(opt)), state_(seed) {
    if (opt_.numFlows <= 0 || opt_.numFlows > 65535 || opt_.flowOrder.empty())
        throw std::invalid_argument("FlowSim: bad flow count or order");
}

// splitmix64: small, fast and the same on every platform.
uint64_t FlowSim::next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits and divides by 2 to the power 53, which gives values from 0 up to but not
// including 1.
double FlowSim::uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

// Marsaglia's polar method yields two values at a time. The second is kept for the next call,
// which then draws nothing from the generator.
double FlowSim::normal() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    double u = 0, v = 0, s = 0;
    do {
        u = 2 * uniform() - 1;
        v = 2 * uniform() - 1;
        s = u * u + v * v;
    } while (s >= 1 || s == 0);
    // Points outside the unit circle were rejected above, and zero too, since its logarithm is not
    // finite.
    const double m = std::sqrt(-2 * std::log(s) / s);
    spare_ = v * m;
    haveSpare_ = true;
    return u * m;
}

std::string FlowSim::randomSequence(size_t n) {
    static const char kBases[] = "ACGT";
    std::string s(n, 'A');
    for (auto& c : s) c = kBases[next() & 3];
    return s;
}

std::string FlowSim::reverseComplement(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (auto& c : r) c = complementOf(c);
    return r;
}

void FlowSim::addReference(const std::string& name, const std::string& seq) {
    refNames_.push_back(name);
    refSeqs_.push_back(seq);
}

// Appends one reference per header line, named by the text up to the first blank. Letters are
// upper-cased and everything else is dropped; sequence before the first header is discarded.
// Returns false when no header was found.
bool FlowSim::loadReferenceFasta(const std::string& path) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line, name, seq;
    bool any = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '>') {
            if (any) addReference(name, seq);
            name = line.substr(1);
            name = name.substr(0, name.find_first_of(" \t\r"));
            seq.clear();
            any = true;
            continue;
        }
        for (char c : line)
            if (std::isalpha(static_cast<unsigned char>(c))) seq.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    }
    if (any) addReference(name, seq);
    return any;
}

std::string FlowSim::nextName() {
    char buf[32];
    snprintf(buf, sizeof buf, "%07d", ++counter_);
    return opt_.namePrefix + buf;
}

// Picks a reference with a chance proportional to its length: with lengths 300 and 100, a pick of
// 320 falls into the second. A length greater than the reference is cut down to it, and the start
// is drawn separately so that the stretch fits.
SimOrigin FlowSim::pickOrigin(int length) {
    uint64_t total = 0;
    for (const auto& s : refSeqs_) total += s.size();
    if (total == 0) throw std::logic_error("FlowSim: no reference");
    uint64_t pick = next() % total;
    SimOrigin o;
    for (size_t i = 0; i < refSeqs_.size(); ++i) {
        if (pick < refSeqs_[i].size()) {
            o.ref = int(i);
            break;
        }
        pick -= refSeqs_[i].size();
    }
    const int refLen = int(refSeqs_[size_t(o.ref)].size());
    o.length = std::min(length, refLen);
    o.start = int(next() % uint64_t(refLen - o.length + 1));
    o.reverse = (next() & 1) != 0;
    return o;
}

std::string FlowSim::originBases(const SimOrigin& o) const {
    std::string s = refSeqs_[size_t(o.ref)].substr(size_t(o.start), size_t(o.length));
    return o.reverse ? reverseComplement(s) : s;
}

// Lets the flows run over key, mid, insert and adapter in turn. Each flow takes the whole run of
// its base from the template, gets a noisy signal for the run's length, and is called from that
// signal alone, so called bases can differ from the insert.
SimRead FlowSim::sequence(const std::string& name, const std::string& insert, const std::string& mid) {
    SimRead r;
    r.insert = insert;
    r.mid = mid;
    SffEntry& e = r.entry;
    e.name = name;
    const std::string prefix = opt_.key + mid;
    // Random bases after the adapter give the remaining flows something to read.
    const std::string flowed = prefix + insert + opt_.adapter + randomSequence(size_t(opt_.numFlows));
    const size_t insertEnd = prefix.size() + insert.size();
    const int nf = opt_.numFlows;
    e.flowgram.resize(size_t(nf));
    r.trueFlowLength.resize(size_t(nf));

    size_t i = 0;
    int lastFlow = 0;
    bool adapterSeen = false;
    for (int f = 0; f < nf; ++f) {
        const char n = opt_.flowOrder[size_t(f) % opt_.flowOrder.size()];
        const size_t runStart = i;
        while (i < flowed.size() && flowed[i] == n) ++i;
        // Zero when the next template base is not the flow's. For TTA, a T flow takes 2 and a
        // following A flow takes 1.
        const int h = int(i - runStart);
        r.trueFlowLength[size_t(f)] = uint8_t(std::min(h, 255));
        // Noise rises linearly with the flow number, so later flows are called less reliably when
        // noiseGrowth is positive.
        const double grow = 1.0 + opt_.noiseGrowth * double(f) / double(nf);
        double s;
        if (h == 0)
            s = std::fabs(opt_.emptyMean + opt_.emptySd * grow * normal());
        else
            s = std::max(0.0, h + (opt_.noiseBase + opt_.noisePerBase * (h - 1)) * grow * normal());
        // Signals are stored in hundredths, 2.07 as 207, and capped to fit 16 bits.
        const long v = std::min(std::lround(s * 100.0), 65535L);
        e.flowgram[size_t(f)] = uint16_t(v);

        // Base calls: the rounded signal; quality from the chance that the run is shorter.
        const int called = std::min(int((v + 50) / 100), 255);
        // Signals are rounded to whole bases: 249 calls two, 250 calls three. The spread used for
        // the qualities follows the called length, not the true one.
        const double sd = (opt_.noiseBase + opt_.noisePerBase * std::max(called - 1, 0)) * grow;
        const double sig = double(v) / 100.0;
        for (int k = 1; k <= called; ++k) {
            e.bases.push_back(n);
            // The first base of a run carries the distance from the last flow that called
            // something, the others 0. If that was flow 3 and this is flow 6, counted from 1, the
            // run starts with 3.
            e.flowIndexInc.push_back(uint8_t(k == 1 ? f + 1 - lastFlow : 0));
            // The k-th base is wrong if the run is really shorter, so its error chance is that of
            // falling below k - 0.5. At a signal of 2.3 the second base lies nearer its limit than
            // the first and never gets a higher quality.
            e.quals.push_back(uint8_t(qualityOf(phi((k - 0.5 - sig) / sd))));
        }
        if (called) lastFlow = f + 1;

        // Adapter clip: the called bases up to the flow that reached the insert's end.
        if (!adapterSeen && i >= insertEnd) {
            adapterSeen = true;
            // The insert's last run may continue into the adapter. If the insert ends in AA and
            // the adapter starts with A, the flow takes 3 and 1 of them belongs to the adapter, so
            // one called base is clipped.
            const int adapterInFlow = int(i - std::max(runStart, insertEnd));
            const int upTo = int(e.bases.size()) - std::min(adapterInFlow, called);
            if (upTo > 0 && upTo < 65536) e.clipAdapterRight = uint16_t(upTo);
        }
    }
    // Counts template bases of the insert that the flows reached, not called bases; 0 if they
    // ended within key or mid.
    r.insertFlowed = int(std::min(i, insertEnd) > prefix.size() ? std::min(i, insertEnd) - prefix.size() : 0);

    // Quality clip: after the key; at the right, drop the tail whose 10-base mean is below 20.
    e.clipQualLeft = uint16_t(std::min<size_t>(opt_.key.size() + 1, e.bases.size()));
    int right = int(e.bases.size());
    // Drops one base at a time and measures the last 10 again: a sum of 190 drops the last base,
    // 200 stops. Near the start of the read the window is shorter and the limit shrinks with it.
    // The loop ends at the left clip at the latest.
    while (right > e.clipQualLeft) {
        const int from = std::max(0, right - 10);
        int sum = 0;
        for (int k = from; k < right; ++k) sum += e.quals[size_t(k)];
        if (sum >= 20 * (right - from)) break;
        --right;
    }
    e.clipQualRight = uint16_t(std::min(right, 65535));
    return r;
}

SimRead FlowSim::read(const std::string& mid) {
    const int len = std::max(opt_.minLength, int(std::lround(opt_.meanLength + opt_.sdLength * normal())));
    const SimOrigin o = pickOrigin(len);
    SimRead r = sequence(nextName(), originBases(o), mid);
    r.origin = o;
    return r;
}

// Joins the two ends of a longer fragment around the linker. The drawn length includes the linker;
// what remains is divided between the halves.
SimRead FlowSim::pairedRead(const std::string& mid) {
    const int linkerLen = int(std::char_traits<char>::length(kLinker));
    const int len = std::max(opt_.minLength + linkerLen,
                             int(std::lround(opt_.meanLength + opt_.sdLength * normal())));
    const int halves = len - linkerLen;
    int a = halves / 2;
    // Keeps at least 20 bases on each side: with 100 to divide, a is 20 to 80. With 40 or fewer
    // the split is even.
    if (halves > 40) a = 20 + int(next() % uint64_t(halves - 40 + 1));
    const int b = halves - a;
    // A fragment at least as long as the read keeps the two halves from overlapping, unless the
    // reference itself is shorter.
    const int frag = std::max(len, int(std::lround(opt_.fragmentMean + opt_.fragmentSd * normal())));
    SimOrigin f = pickOrigin(frag);
    // The read crosses the circularised fragment's junction: its end, the linker, its start.
    SimOrigin endPart{f.ref, f.start + f.length - std::min(a, f.length), std::min(a, f.length), false};
    SimOrigin startPart{f.ref, f.start, std::min(b, f.length), false};
    SimRead r;
    std::string insert;
    SimOrigin h0, h1;
    // Reading the other strand reverses the order as well as the bases: the complement of end,
    // linker, start is start, linker, end, each half reverse-complemented.
    if (!f.reverse) {
        h0 = endPart;
        h1 = startPart;
    } else {
        h0 = startPart;
        h1 = endPart;
        h0.reverse = h1.reverse = true;
    }
    insert = originBases(h0) + kLinker + originBases(h1);
    r = sequence(nextName(), insert, mid);
    // sequence returns a fresh SimRead, so the pair's fields have to be set after it.
    r.paired = true;
    r.halves[0] = h0;
    r.halves[1] = h1;
    // Counted from 0 within the insert, without key and mid.
    r.linkerStart = h0.length;
    r.origin = f;
    return r;
}

std::vector<SimRead> FlowSim::reads(int n, double pairedFraction, const std::string& mid) {
    std::vector<SimRead> out;
    out.reserve(size_t(std::max(n, 0)));
    // The draw is below 1, so a fraction of 0 gives no pairs and 1 gives pairs throughout.
    for (int i = 0; i < n; ++i) out.push_back(uniform() < pairedFraction ? pairedRead(mid) : read(mid));
    return out;
}

// Flow count, order and key are taken from opt, so pass the options the reads were simulated with.
// The index is added after the last read and before finish.
bool FlowSim::writeSff(const std::string& path, const std::vector<SimRead>& reads, const FlowSimOptions& opt,
                       const std::string& manifest) {
    SffWriter w(opt.numFlows, opt.flowOrder, opt.key);
    if (!w.open(path)) return false;
    for (const auto& r : reads) w.add(r.entry);
    if (!manifest.empty()) w.addIndex(manifest);
    return w.finish();
}

// Writes 60 bases or 20 qualities per line. Untrimmed records carry the clip range in their header
// instead. A write error does not stop the loop; it is remembered and returned after both files
// are closed.
bool FlowSim::writeFasta(const std::string& path, const std::string& qualPath, const std::vector<SimRead>& reads,
                         bool trimmed) {
    FILE* fa = fopen(path.c_str(), "w");
    if (!fa) return false;
    FILE* qf = nullptr;
    if (!qualPath.empty() && !(qf = fopen(qualPath.c_str(), "w"))) {
        fclose(fa);
        return false;
    }
    bool ok = true;
    for (const auto& r : reads) {
        const SffEntry& e = r.entry;
        size_t from = 0, to = e.bases.size();
        if (trimmed) {
            // Turns the 1-based inclusive clip into a half-open range: 5 to 8 becomes 4 to 8.
            from = size_t(r.clipLeft() - 1);
            to = std::max(from, size_t(r.clipRight()));
            to = std::min(to, e.bases.size());
        }
        if (trimmed)
            ok &= fprintf(fa, ">%s\n", e.name.c_str()) > 0;
        else
            ok &= fprintf(fa, ">%s trim=%d-%d\n", e.name.c_str(), r.clipLeft(), r.clipRight()) > 0;
        for (size_t p = from; p < to; p += 60)
            ok &= fprintf(fa, "%s\n", e.bases.substr(p, std::min<size_t>(60, to - p)).c_str()) > 0;
        if (qf) {
            ok &= fprintf(qf, ">%s\n", e.name.c_str()) > 0;
            for (size_t p = from; p < to; p += 20) {
                for (size_t k = p; k < std::min(to, p + 20); ++k)
                    ok &= fprintf(qf, k == p ? "%d" : " %d", int(e.quals[k])) > 0;
                ok &= fputc('\n', qf) != EOF;
            }
        }
    }
    ok = closeChecked(fa, ok);
    if (qf) ok = closeChecked(qf, ok);
    return ok;
}

bool FlowSim::writeFastq(const std::string& path, const std::vector<SimRead>& reads, bool phred64, bool trimmed) {
    FILE* fq = fopen(path.c_str(), "w");
    if (!fq) return false;
    bool ok = true;
    const int base = phred64 ? 64 : 33;
    std::string q;
    for (const auto& r : reads) {
        const SffEntry& e = r.entry;
        size_t from = 0, to = e.bases.size();
        if (trimmed) {
            from = size_t(r.clipLeft() - 1);
            to = std::min(std::max(from, size_t(r.clipRight())), e.bases.size());
        }
        q.clear();
        // Quality is capped so that the character never passes 126, the last printable one: at
        // most 93 with base 33 and 62 with base 64.
        for (size_t k = from; k < to; ++k) q.push_back(char(base + std::min<int>(e.quals[k], 126 - base)));
        ok &= fprintf(fq, "@%s\n%s\n+\n%s\n", e.name.c_str(), e.bases.substr(from, to - from).c_str(), q.c_str()) > 0;
    }
    return closeChecked(fq, ok);
}

bool FlowSim::writeTruth(const std::string& path, const std::vector<SimRead>& reads) const {
    FILE* fp = fopen(path.c_str(), "w");
    if (!fp) return false;
    bool ok = fprintf(fp, "#name\tpaired\tref\tstart\tlength\tstrand\tref2\tstart2\tlength2\tstrand2\tlinker\tmid\n") > 0;
    auto refName = [&](int i) { return i >= 0 ? refNames_[size_t(i)].c_str() : "-"; };
    for (const auto& r : reads) {
        // An unpaired read puts its origin into the first set of columns and placeholders into the
        // second. For a pair, the two halves are written in read order, not the whole fragment.
        const SimOrigin& a = r.paired ? r.halves[0] : r.origin;
        const SimOrigin& b = r.halves[1];
        ok &= fprintf(fp, "%s\t%d\t%s\t%d\t%d\t%c\t%s\t%d\t%d\t%c\t%d\t%s\n", r.entry.name.c_str(), r.paired ? 1 : 0,
                      refName(a.ref), a.start, a.length, a.reverse ? '-' : '+', r.paired ? refName(b.ref) : "-",
                      r.paired ? b.start : 0, r.paired ? b.length : 0, r.paired ? (b.reverse ? '-' : '+') : '.',
                      r.linkerStart, r.mid.empty() ? "-" : r.mid.c_str()) > 0;
    }
    return closeChecked(fp, ok);
}
