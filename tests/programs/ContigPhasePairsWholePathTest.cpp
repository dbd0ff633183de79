// A de novo project with paired reads through the built engine to the output stop, then the
// scaffolds built again from the saved state and laid against the genome: a random 150 kb genome
// with four copies of a 3 kb repeat, 15x plain reads plus paired reads of 3000 +- 300 bases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "RepeatProject.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

using repeatproject::revComp;

const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";
const int kGenome = 150000, kRepeat = 3000, kCopies = 4;
const int kFragmentMean = 3000, kFragmentSd = 300;

struct PairedRepeatProject : AlignProject {
    explicit PairedRepeatProject(uint64_t seed, int numPairs)
        : AlignProject(false, seed, 1000, 10, readOptions(240)) {
        std::mt19937 rng{static_cast<unsigned>(seed)};
        std::string g = sim.randomSequence(size_t(kGenome));
        const std::string rep = sim.randomSequence(size_t(kRepeat));
        for (int i = 0; i < kCopies; i++) g.replace(size_t(15000 + i * 37500), size_t(kRepeat), rep);

        std::vector<std::pair<std::string, std::string>> inserts;
        std::uniform_int_distribution<int> len(150, 400);
        long long bases = 0;
        for (int i = 0; bases < 15LL * kGenome; i++) {
            const int n = len(rng);
            const int at = std::uniform_int_distribution<int>(0, kGenome - n)(rng);
            std::string in = g.substr(size_t(at), size_t(n));
            if (rng() & 1) in = revComp(in);
            inserts.emplace_back("r" + std::to_string(i), in);
            bases += n;
        }
        // A paired read as the instrument reads a circularised fragment: its end, the linker,
        // its start (both reverse-complemented in the other order on the other strand).
        std::normal_distribution<double> frag(kFragmentMean, kFragmentSd);
        std::uniform_int_distribution<int> half(60, 200);
        for (int i = 0; i < numPairs; i++) {
            const int f = int(std::lround(frag(rng)));
            const int start = std::uniform_int_distribution<int>(0, kGenome - f)(rng);
            const int a = half(rng), b = half(rng);
            const std::string endPart = g.substr(size_t(start + f - a), size_t(a));
            const std::string startPart = g.substr(size_t(start), size_t(b));
            const std::string in = (rng() & 1) ? endPart + FlowSim::kLinker + startPart
                                               : revComp(startPart) + FlowSim::kLinker + revComp(endPart);
            inserts.emplace_back("p" + std::to_string(i), in);
        }
        setGenomeAndReads(g, inserts);
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"}) {
            FILE* out = fopen(fx.typeFile(f).c_str(), "w");
            if (out != nullptr) fclose(out);
        }
        fx.edit([&](Context& c) {
            const std::string link = c.sffDir + "/reads.sff";
            EXPECT_EQ(symlink(sffPath.c_str(), link.c_str()), 0);
            InputFile* f = new InputFile(link, sffPath, "", "", false);
            f->pairedEnd = true;  // as the import marks a file with linkers
            c.readFiles.push_back(f);
        });
    }
};

/// Places sequences on the genome by the votes of k-mers found once in it.
class GenomeIndex {
public:
    explicit GenomeIndex(const std::string& genome) {
        for (size_t i = 0; i + kK <= genome.size(); i++) {
            auto it = index_.emplace(genome.substr(i, kK), int(i));
            if (!it.second) it.first->second = -1;
        }
    }
    /// Start of the sequence's forward reading on the genome and its strand; false when fewer
    /// than a fifth of the sampled k-mers agree.
    bool place(const std::string& seq, int& start, bool& reverse) const {
        std::map<std::pair<int, int>, int> votes;
        int samples = 0;
        for (int strand = 0; strand < 2; strand++) {
            const std::string q = strand == 0 ? seq : revComp(seq);
            for (size_t i = 0; i + kK <= q.size(); i += 8) {
                if (strand == 0) samples++;
                auto it = index_.find(q.substr(i, kK));
                if (it == index_.end() || it->second < 0) continue;
                votes[std::make_pair(strand, (it->second - int(i)) / 16)]++;
            }
        }
        int best = 0;
        for (const auto& v : votes)
            if (v.second > best) {
                best = v.second;
                reverse = v.first.first == 1;
                start = v.first.second * 16;
            }
        if (best * 5 < samples || best < 3) return false;
        // Refine to the first agreeing k-mer.
        const std::string q = reverse ? revComp(seq) : seq;
        for (size_t i = 0; i + kK <= q.size(); i += 8) {
            auto it = index_.find(q.substr(i, kK));
            if (it == index_.end() || it->second < 0 || (it->second - int(i)) / 16 * 16 != start) continue;
            start = it->second - int(i);
            return true;
        }
        return true;
    }

private:
    static constexpr size_t kK = 20;
    std::unordered_map<std::string, int> index_;
};

/// One contig of a scaffold as laid on the genome.
struct Placed {
    int length = 0;     ///< consensus bases
    int before = 0;     ///< scaffold bases (gaps and contigs) since the last placed contig's end
    bool placed = false;
    int start = 0, end = 0;  ///< genome [start, end) when placed
    bool reverse = false;    ///< read reverse on the genome, in scaffold order
};

}  // namespace

TEST(ContigPhasePairsWholePath, ScaffoldsFollowTheGenome) {
    PairedRepeatProject p(53, 4000);
    const ChildResult r = runProgram(kVelmor, {"-cpu", "4", "-quiet", p.fx.dir()}, "", {}, 600000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string progress = readFileBytes(p.fx.typeFile("JovVelmorProgress.txt"));
    ASSERT_NE(progress.find(repeatproject::kFinished), std::string::npos) << progress << r.err;

    std::unique_ptr<AlignProject::Run> run = p.loadState();
    ChordMatrix* m = run->matrix;
    ASSERT_GT(run->store->getNumPairs(), 0);
    ContigPhase phase(run->ctx.get(), m, nullptr);
    std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
    std::unique_ptr<Threshold> threshold(phase.threshold);
    run->store->adjustPairSeqs(m);
    phase.buildAsmScaffolds();

    const GenomeIndex index(p.genome);
    std::vector<std::vector<Placed>> scaffolds;
    for (Scaffold* s : list->scaffolds) {
        if (s == nullptr || s->suppressed) continue;
        std::vector<Placed> contigs;
        int pending = 0;  // bases since the last contig
        std::string seq;
        auto close = [&]() {
            if (seq.empty()) return;
            Placed c;
            c.length = int(seq.size());
            c.before = pending;
            if (c.length >= 500 && index.place(seq, c.start, c.reverse)) {
                c.placed = true;
                c.end = c.start + c.length;
            }
            contigs.push_back(c);
            pending = 0;
            seq.clear();
        };
        int lastContig = INTNULL;
        for (const ChordRegion& reg : s->regions) {
            if (reg.chordId == INTNULL) {
                close();
                pending += reg.length();
                lastContig = INTNULL;
                continue;
            }
            if (reg.contigNum != lastContig) close();
            lastContig = reg.contigNum;
            stringbuffer text;
            m->getChordDetangleConsensus(m->getChord(reg.chordId), text, false, false);
            const std::string c(text.c_str());
            seq += reg.flipFlag ? revComp(c) : c;
        }
        close();
        scaffolds.push_back(contigs);
    }

    // Placed contigs of a scaffold in true order and orientation; the scaffold's bases between
    // two of them within 3 s.d. of the fragments of the true distance.
    int numJoins = 0, numPlaced = 0, worstGap = 0;
    std::vector<std::pair<int, int>> spans;  // genome span of each scaffold
    for (const std::vector<Placed>& contigs : scaffolds) {
        const Placed* last = nullptr;
        int between = 0;
        int lo = kGenome, hi = 0;
        for (const Placed& c : contigs) {
            between += c.before;
            if (!c.placed) {
                between += c.length;
                continue;
            }
            numPlaced++;
            lo = std::min(lo, c.start);
            hi = std::max(hi, c.end);
            if (last != nullptr) {
                numJoins++;
                EXPECT_EQ(c.reverse, last->reverse) << "contig at " << c.start << " after " << last->start;
                const int trueGap = c.reverse ? last->start - c.end : c.start - last->end;
                EXPECT_GE(trueGap, -100) << "contig at " << c.start << " out of order after " << last->start;
                EXPECT_LE(std::abs(between - trueGap), 3 * kFragmentSd)
                    << "gap of " << between << " for " << trueGap << " at " << c.start;
                worstGap = std::max(worstGap, std::abs(between - trueGap));
            }
            last = &c;
            between = 0;
        }
        if (hi > lo) spans.emplace_back(hi - lo, lo);
    }
    EXPECT_GT(numJoins, 0);

    // The five longest scaffolds cover 90% of the genome.
    std::sort(spans.rbegin(), spans.rend());
    std::vector<char> covered(size_t(kGenome), 0);
    for (size_t i = 0; i < spans.size() && i < 5; i++)
        std::fill(covered.begin() + spans[i].second, covered.begin() + spans[i].second + spans[i].first, 1);
    const double share = double(std::count(covered.begin(), covered.end(), 1)) / kGenome;
    EXPECT_GE(share, 0.9);
    printf("scaffolds %zu, placed contigs %d, joins %d, worst gap error %d, five longest cover %.3f\n",
           scaffolds.size(), numPlaced, numJoins, worstGap, share);
}
