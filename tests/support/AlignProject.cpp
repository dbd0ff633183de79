/*
 * Builds a simulated sequencing project on disk, has the engine import it into a chord graph, and
 * scores that graph against the known genome. The constructor or setGenomeAndReads writes the
 * genome and read files; open then imports them, while loadState rebuilds a graph from what an
 * engine run saved. Both hand back a Run whose matrix works on the Run's own context and logger,
 * so the Run must outlive any use of the matrix. The scoring functions only read a matrix:
 * placement follows reference rows, while the two coverage functions ignore them and place
 * consensus text on the genome by votes of shared 16-base words, refined by an edit-distance
 * alignment.
 */
#include "AlignProject.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

// The body runs before the members are destroyed, so the graph and store go while the context and
// logger they were built on still exist. The context holds a bare pointer to the logger and
// therefore goes before it. Deleting store here as well would free it twice.
AlignProject::Run::~Run() {
    delete matrix;  // and with it the store
    ctx.reset();
}

// The spread is a third of the mean in whole numbers, so a mean of 100 gives 33. The upper limit
// of 450 bases is not among these options; the constructor enforces it by cutting longer reads.
FlowSimOptions AlignProject::readOptions(int meanLength) {
    FlowSimOptions o;
    o.meanLength = meanLength;
    o.sdLength = meanLength / 3;
    o.minLength = 30;
    o.numFlows = 1200;
    return o;
}

AlignProject::AlignProject(bool mapping, uint64_t seed, int genomeLength, int numReads, const FlowSimOptions& opt,
                           bool fastqReads)
    : fx(mapping ? ProjectFixture::MAPPING : ProjectFixture::ASSEMBLY), sim(seed, opt), fastq(fastqReads) {
    genome = sim.randomSequence(size_t(genomeLength));
    sim.addReference("genome", genome);
    reads = sim.reads(numReads);
    for (SimRead& r : reads) {
        // A longer insert is sequenced again from its first 450 bases, which replaces the whole
        // read; the origin is therefore copied out beforehand and put back once adjusted.
        if (r.insert.size() <= 450) continue;
        SimOrigin o = r.origin;
        r = sim.sequence(r.entry.name, r.insert.substr(0, 450));
        // A reverse read starts at the right end of its genome interval, so cutting its tail
        // removes the lowest positions: start 100 with length 500 becomes start 150 with length
        // 450. A forward read keeps its start.
        if (o.reverse) o.start += o.length - 450;
        o.length = 450;
        r.origin = o;
    }
    refPath = fx.temp().write("genome.fna", ">genome\n" + genome + "\n");
    sffPath = fx.temp().file(fastq ? "reads.fastq" : "reads.sff");
    if (!(fastq ? FlowSim::writeFastq(sffPath, reads) : FlowSim::writeSff(sffPath, reads, sim.options()))) abort();
}

// Both files are rewritten under their existing names, so the link that open makes stays valid. A
// Run opened earlier keeps its old contents, so call open again afterwards. Inserts are sequenced
// whole here, without the constructor's cut at 450 bases.
void AlignProject::setGenomeAndReads(const std::string& bases,
                                     const std::vector<std::pair<std::string, std::string>>& inserts) {
    genome = bases;
    refPath = fx.temp().write("genome.fna", ">genome\n" + genome + "\n");
    reads.clear();
    for (const auto& in : inserts) reads.push_back(sim.sequence(in.first, in.second));
    if (!(fastq ? FlowSim::writeFastq(sffPath, reads) : FlowSim::writeSff(sffPath, reads, sim.options()))) abort();
}

std::unique_ptr<AlignProject::Run> AlignProject::open(int numCPU, bool keepAll) const {
    std::unique_ptr<Run> run(new Run());
    run->ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
    Context* ctx = run->ctx.get();
    run->logger.reset(new Logger());
    ctx->logger = run->logger.get();
    ctx->numCPU = numCPU;
    if (ctx->isMapping())
        ctx->refFiles.push_back(new InputFile(true, refPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                              InputFile::GENERAL_ACCNO, false));
    if (fastq) {
        ctx->readFiles.push_back(new InputFile(false, sffPath, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                               InputFile::GENERAL_ACCNO, false));
    } else {
        const std::string link = ctx->sffDir + "/reads.sff";
        // The link stays in the project directory, so a second open of the same project finds it
        // and does not try to create it again, which would fail.
        if (access(link.c_str(), F_OK) != 0 && symlink(sffPath.c_str(), link.c_str()) != 0) abort();
        ctx->readFiles.push_back(new InputFile(link, sffPath, "", "", false));
    }
    ctx->readFiles.back()->pairedEnd = pairedEnd;
    // The store takes the context, so the logger, CPU count, file lists and paired-end mark are
    // all set before this point.
    run->store = new SeqCache(ctx, keepAll);
    run->matrix = new ChordMatrix(new ChordCache(), run->store);
    // This call is made on both sides of the import, because the import is handed the matrix
    // itself. loadState imports without a matrix and makes the call once, afterwards.
    run->matrix->constructorPart2();
    run->store->readAndUpdate(run->matrix, false, false);
    run->matrix->constructorPart2();
    return run;
}

// Walks the read's nodes chord by chord and joins their reference spans into one interval. The
// reference and the strand come from the first node that shares a chord with a reference; later
// nodes only widen the interval. When the result is false, out is left untouched.
bool AlignProject::placement(const ChordMatrix* matrix, int seqId, Placement& out) {
    const SeqCache* store = matrix->getSeqCache();
    bool any = false;
    for (ChordNodePtr cn = matrix->getSeqList(seqId); cn.val != uint32_t(INTNULL); cn = cn->getSeqNext()) {
        Chord* c = matrix->getChord(cn->getChordId());
        if (c == nullptr) continue;
        ChordNodePtr ref;
        for (ChordNodePtr r = c->getNodeList(); r.val != uint32_t(INTNULL); r = r->getChordNext())
            if (r->getSeqId() >= 0 && store->isRefSeq(r->getSeqId())) {
                ref = r;
                break;
            }
        if (ref.val == uint32_t(INTNULL)) continue;
        // Reference positions of the node's first and last columns, skipping the reference's
        // gap columns (insertions of reads).
        int pos = ref->getSeqAbsStart() - 1, from = 0, to = 0;
        // End offsets are exclusive, hence the minus one. Example: a reference row starts at base
        // 101 in column 10 and has a gap in column 13; a read over columns 12 to 15 gets from 103,
        // stays at 103 across the gap, and ends with to 105.
        const int first = cn->getChordOffset(), last = cn->getChordEndOffset() - 1;
        for (int col = ref->getChordOffset(); col <= std::min(last, ref->getChordEndOffset() - 1); col++) {
            if (c->getNodeChar(ref, col) != '-') pos++;
            // If the read starts in a gap column before the first reference base, pos is still one
            // short of the row's start, so it is raised to that start.
            if (col == first) from = std::max(pos, ref->getSeqAbsStart());
            if (col == last) to = pos;
        }
        // A read that overhangs the reference row has a first or last column the loop never
        // visits. Its span is clipped to the row's first base here, and to its last base, where
        // pos stopped, on the next line.
        if (first < ref->getChordOffset()) from = ref->getSeqAbsStart();
        if (last >= ref->getChordEndOffset()) to = pos;
        if (!any) {
            out.refId = ref->getSeqId();
            out.start = from;
            out.end = to;
            out.reverse = cn->getSeqStart() < 0;
            any = true;
        } else {
            out.start = std::min(out.start, from);
            out.end = std::max(out.end, to);
        }
    }
    return any;
}

// The import gets no matrix because the chords come from the checkpoint's own file, read last,
// once the store holds the reads they refer to.
std::unique_ptr<AlignProject::Run> AlignProject::loadState() const {
    std::unique_ptr<Run> run(new Run());
    run->ctx.reset(fx.open());
    if (!run->ctx) abort();
    run->logger.reset(new Logger());
    run->ctx->logger = run->logger.get();
    run->store = new SeqCache(run->ctx.get(), false);
    run->matrix = new ChordMatrix(new ChordCache(), run->store);
    run->store->readAndUpdate(nullptr, true, false);
    run->matrix->constructorPart2();
    run->matrix->read(run->ctx->cmmPath);
    return run;
}

namespace {

// Any character other than upper-case A, C, G or T becomes N; the length is unchanged.
std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : 'N';
    return r;
}

// Edit distance of q against the best-matching stretch of t (free end gaps in t).
int semiGlobalEdits(const std::string& q, const std::string& t, int& tEnd) {
    // Two rolling rows suffice. The all-zero first row lets q begin anywhere in t at no cost,
    // while cur[0] charges for bases of q left unmatched. For q ACG and t TTACGT the result is 0
    // edits with tEnd 5, an exclusive end. Ties go to the leftmost end, and an empty t costs the
    // whole length of q.
    const size_t m = q.size(), n = t.size();
    std::vector<int> prev(n + 1, 0), cur(n + 1, 0);
    for (size_t i = 1; i <= m; i++) {
        cur[0] = int(i);
        for (size_t j = 1; j <= n; j++) {
            const int sub = prev[j - 1] + (q[i - 1] == t[j - 1] ? 0 : 1);
            cur[j] = std::min(sub, std::min(prev[j], cur[j - 1]) + 1);
        }
        std::swap(prev, cur);
    }
    int best = int(m) + 1;
    tEnd = 0;
    for (size_t j = 0; j <= n; j++)
        if (prev[j] < best) {
            best = prev[j];
            tEnd = int(j);
        }
    return best;
}

}  // namespace

double AlignProject::consensusCoverage(const ChordMatrix* matrix, const std::string& genome, double minIdentity,
                                       int minLength, int& numWorse, double& worstIdentity) {
    const int k = 16;
    std::unordered_map<std::string, std::vector<int>> index;
    // The test adds k to i instead of subtracting it from the unsigned size, which would wrap
    // around for a genome shorter than k.
    for (size_t i = 0; i + k <= genome.size(); i++) index[genome.substr(i, k)].push_back(int(i));
    std::vector<char> covered(genome.size(), 0);
    numWorse = 0;
    worstIdentity = 1.0;
    stringbuffer sb;
    for (int id = 0; id < matrix->getNumChords(); id++) {
        const Chord* c = matrix->getChord(id);
        if (c == nullptr) continue;
        c->getConsensus(sb, 0, c->getLength(), false, false);
        const std::string fwd(sb.c_str(), size_t(sb.getLen()));
        if (int(fwd.size()) < minLength) continue;
        // Best diagonal over both strands.
        std::string best;
        int bestDiag = 0, bestVotes = 0;
        for (const std::string& q : {fwd, revComp(fwd)}) {
            std::unordered_map<int, int> votes;
            // Words are sampled at every fourth base, and each votes for genome position minus own
            // position. A consensus lying at 5000 finds its word from offset 8 at 5008 and votes
            // 5000. An insertion or deletion moves later votes to a neighbouring diagonal. Words
            // with more than four genome copies say little about the place and are passed over.
            for (size_t i = 0; i + k <= q.size(); i += 4) {
                auto it = index.find(q.substr(i, k));
                if (it == index.end() || it->second.size() > 4) continue;
                for (int p : it->second) votes[p - int(i)]++;
            }
            for (auto& v : votes)
                if (v.second > bestVotes) {
                    bestVotes = v.second;
                    bestDiag = v.first;
                    best = q;
                }
        }
        double identity = 0;
        if (bestVotes > 0) {
            // The 30 bases on either side leave room for drift off the diagonal; clamping covers a
            // consensus that overhangs the genome, where the diagonal can be negative.
            const int from = std::max(0, bestDiag - 30);
            const int to = std::min(int(genome.size()), bestDiag + int(best.size()) + 30);
            int tEnd = 0;
            const int edits = semiGlobalEdits(best, genome.substr(size_t(from), size_t(to - from)), tEnd);
            identity = 1.0 - double(edits) / double(best.size());
            if (identity >= minIdentity) {
                const int end = from + tEnd;
                // The alignment yields only the end, so the start is taken as one consensus length
                // before it and is off by the net insertions or deletions.
                const int start = std::max(0, end - int(best.size()));
                for (int p = start; p < end; p++) covered[size_t(p)] = 1;
            }
        }
        // A consensus without any vote keeps identity 0, so it counts as worse and pulls
        // worstIdentity down to 0.
        if (identity < minIdentity) numWorse++;
        worstIdentity = std::min(worstIdentity, identity);
    }
    size_t n = 0;
    for (char c : covered) n += size_t(c);
    return genome.empty() ? 0.0 : double(n) / double(genome.size());
}

namespace {

/// The chord end across the only edge at (chord, end) when that end has one edge too.
bool linkedEnd(const ChordMatrix* matrix, const Chord* c, int end, ChordEnd& out) {
    // Requiring a single edge on both sides makes the link mutual, so walking back and walking
    // forward follow the same joins. A chord linked to itself is refused. The value in out is
    // meaningful only when the result is true.
    if (c->getNumEdges(end) != 1) return false;
    out = c->getEdge(end, 0)->getOtherEnd(ChordEnd(c->getId(), end));
    const Chord* o = matrix->getChord(out.first);
    return o != nullptr && o != c && o->getNumEdges(out.second) == 1;
}

}  // namespace

AlignProject::ChainFigures AlignProject::chainCoverage(const ChordMatrix* matrix, const std::string& genome,
                                                       double minIdentity, int minLength) {
    const int k = 16, window = 2000;
    std::unordered_map<std::string, std::vector<int>> index;
    for (size_t i = 0; i + k <= genome.size(); i++) index[genome.substr(i, k)].push_back(int(i));
    ChainFigures out;
    std::vector<char> covered(genome.size(), 0), done(size_t(matrix->getNumChords()), 0);
    long long edits = 0, placed = 0;
    stringbuffer sb;
    for (int id = 0; id < matrix->getNumChords(); id++) {
        const Chord* c = matrix->getChord(id);
        if (c == nullptr || done[size_t(id)]) continue;
        // Walk back to the chain's first chord (a cycle starts anywhere).
        const Chord* head = c;
        int headEnd = 0;  // the end at which the chain enters head
        // The step limit and the test against id end the walk on a cycle. The neighbour is touched
        // at prev.second, so the chain enters it at the opposite end: a link to its end 1 means it
        // is entered at end 0.
        for (int steps = 0; steps < matrix->getNumChords(); steps++) {
            ChordEnd prev;
            if (!linkedEnd(matrix, head, headEnd, prev) || prev.first == id) break;
            head = matrix->getChord(prev.first);
            headEnd = 1 - prev.second;
        }
        std::string cons;
        std::vector<int> ids;
        const Chord* cur = head;
        int entered = headEnd;
        // Marking chords as done puts each in one chain only and stops the walk when a cycle
        // closes.
        while (cur != nullptr && !done[size_t(cur->getId())]) {
            done[size_t(cur->getId())] = 1;
            ids.push_back(cur->getId());
            sb.clear();
            cur->getConsensus(sb, 0, cur->getLength(), false, false);
            std::string piece(sb.c_str(), size_t(sb.getLen()));
            // A chord entered at end 1 is traversed backwards, so its consensus is turned to the
            // chain's direction before being appended.
            cons += entered == 0 ? piece : revComp(piece);
            ChordEnd next;
            if (!linkedEnd(matrix, cur, 1 - entered, next)) break;
            cur = matrix->getChord(next.first);
            entered = next.second;
        }
        // From here on lengths, consensi, chords and spans each gain one entry per chain, so one
        // index serves all four. Spans may stay empty for a chain.
        if (int(cons.size()) < minLength) continue;
        out.lengths.push_back(int(cons.size()));
        out.consensi.push_back(cons);
        out.chords.push_back(ids);
        out.spans.emplace_back();
        // The last uniquely placed window, and the chain bases since its end: a window that
        // cannot be placed once (a repeat, or too few votes) is bridged, not forgotten.
        int lastStart = -1, lastEnd = -1, skipped = 0;
        bool lastReverse = false, misjoined = false;
        // A chain of 4500 bases gives windows of 2000, 2000 and 500; a last piece under 50 bases
        // is ignored.
        for (size_t w = 0; w < cons.size(); w += window) {
            const std::string fwd = cons.substr(w, std::min(size_t(window), cons.size() - w));
            if (int(fwd.size()) < 50) continue;
            // Votes per (strand, diagonal); k-mers of a repeat vote for each of its copies.
            std::map<std::pair<int, int>, int> votes;
            for (int strand = 0; strand < 2; strand++) {
                const std::string q = strand == 0 ? fwd : revComp(fwd);
                for (size_t i = 0; i + k <= q.size(); i += 4) {
                    auto it = index.find(q.substr(i, k));
                    if (it == index.end() || it->second.size() > 8) continue;
                    for (int p : it->second) votes[std::make_pair(strand, p - int(i))]++;
                }
            }
            // A window is placed once when its best diagonal has at least 3 votes and the
            // runner-up less than half as many: 40 against 19 qualifies, 40 against 20 does not,
            // and then both diagonals are aligned.
            int bestVotes = 0, secondVotes = 0;
            for (const auto& v : votes) {
                if (v.second > bestVotes) {
                    secondVotes = bestVotes;
                    bestVotes = v.second;
                } else if (v.second > secondVotes) {
                    secondVotes = v.second;
                }
            }
            // Every copy a window matches is covered; only a window placed once shows where its
            // chain runs.
            const bool unique = bestVotes >= 3 && secondVotes * 2 < bestVotes;
            bool first = true;
            for (const auto& v : votes) {
                if (bestVotes < 3 || v.second * 2 < bestVotes || (unique && v.second != bestVotes)) continue;
                const std::string q = v.first.first == 0 ? fwd : revComp(fwd);
                const int diag = v.first.second;
                const int from = std::max(0, diag - 30);
                const int to = std::min(int(genome.size()), diag + int(q.size()) + 30);
                if (to <= from) continue;
                int tEnd = 0;
                const int e = semiGlobalEdits(q, genome.substr(size_t(from), size_t(to - from)), tEnd);
                // Only the first diagonal aligned enters the overall identity, so a repeat window
                // is weighed once however many copies it covers.
                if (first) {
                    edits += e;
                    placed += long(q.size());
                    first = false;
                }
                const int end = from + tEnd, start = std::max(0, end - int(q.size()));
                if (unique) {
                    // Where the window lies shows where the chain runs, however well it matches:
                    // next to the last placed window, on its strand, past the bases between them.
                    const bool reverse = v.first.first == 1;
                    // The tolerance grows by one base for every 20 bridged, so 2000 skipped bases
                    // allow 200.
                    const int slack = 100 + skipped / 20;
                    // With the last window at 10000 to 12000 and 2000 bases skipped, a forward
                    // chain should resume with a start near 14000. A reverse chain runs down the
                    // genome, so its next window should end near 8000.
                    if (lastStart >= 0 &&
                        (reverse != lastReverse || (reverse ? std::abs(end - (lastStart - skipped)) > slack
                                                            : std::abs(start - (lastEnd + skipped)) > slack)))
                        misjoined = true;
                    lastStart = start;
                    lastEnd = end;
                    lastReverse = reverse;
                    skipped = 0;
                }
                // This filter comes after the identity sums and the position check, so a poorly
                // matching window still counts in both and only loses its coverage and span.
                if (1.0 - double(e) / double(q.size()) < minIdentity) continue;
                for (int p = start; p < end; p++) covered[size_t(p)] = 1;
                out.spans.back().emplace_back(start, end);
            }
            if (!unique) skipped += int(fwd.size());
        }
        // A chain counts once, however many of its windows lie apart.
        if (misjoined) {
            out.misjoins++;
            out.misjoined.push_back(int(out.lengths.size()) - 1);
        }
    }
    size_t n = 0;
    for (char c : covered) n += size_t(c);
    out.coverage = genome.empty() ? 0.0 : double(n) / double(genome.size());
    // With nothing placed, identity reads 1, so it has to be judged together with coverage.
    out.identity = placed == 0 ? 1.0 : 1.0 - double(edits) / double(placed);
    return out;
}
