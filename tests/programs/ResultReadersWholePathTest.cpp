// Result files of small assembly and mapping projects run by the built velmor, read back by other
// readers: ACE files in their three written forms (one file, one file a contig, a consed folder)
// and the PHD ball by Biopython, the GUI contig index by a reader here, the BAM flags by samtools.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);
const char kPython[] = "/usr/bin/python3";

// Reads ACE files (argv: mapping flag, PHD ball or "-", then the ACE files): the AS totals are the
// CO count and the sum of the RD counts, each contig has as many RD as AF records and its
// read count, every QA range lies within its read. With a ball, every PHD entry is a read of the
// ACE files and every read but a mapping reference has an entry of the read's bases (or their complement). Prints
// "contigs reads phd-entries".
const char kCheckAce[] = R"PY(
import sys
from Bio.Sequencing import Ace, Phd
mapping, ball, paths = sys.argv[1] == "1", sys.argv[2], sys.argv[3:]
contigs = reads = 0
names = {}
for path in paths:
    with open(path) as h:
        rec = Ace.read(h)
    assert rec.ncontigs == len(rec.contigs), (path, rec.ncontigs, len(rec.contigs))
    assert rec.nreads == sum(c.nreads for c in rec.contigs), (path, rec.nreads)
    for c in rec.contigs:
        assert c.nreads == len(c.reads) == len(c.af), (path, c.name, c.nreads, len(c.reads), len(c.af))
        assert c.nbases == len(c.sequence), (path, c.name)
        for r in c.reads:
            n = r.rd.padded_bases
            assert n == len(r.rd.sequence), (path, r.rd.name)
            qa = r.qa
            assert 1 <= qa.qual_clipping_start <= qa.qual_clipping_end + 1 <= n + 1, (path, r.rd.name, n, vars(qa))
            assert 1 <= qa.align_clipping_start <= qa.align_clipping_end + 1 <= n + 1, (path, r.rd.name, n, vars(qa))
            names[r.rd.name] = r.rd.sequence.replace("*", "").upper()
    contigs += rec.ncontigs
    reads += rec.nreads
assert contigs > 0 and reads > contigs
entries = 0
if ball != "-":
    seen = set()
    with open(ball) as h:
        for p in Phd.parse(h):
            entries += 1
            name = p.file_name.split()[0]
            assert name in names, p.file_name
            seen.add(name)
            # The entry holds the read as called; the ACE read is it or its reverse complement.
            called = str(p.seq).upper()
            rc = called[::-1].translate(str.maketrans("ACGTN", "TGCAN"))
            assert names[name] in (called, rc), (name, called, names[name])
            assert len(p.sites) == len(p.seq)
    missing = [n for n in names if n not in seen and not (mapping and n.endswith(".ref"))]
    assert not missing, missing[:5]
print(contigs, reads, entries)
)PY";

uint64_t be(const std::string& b, size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

struct GuiRecord {
    std::string name, text;
    bool isGap = false;
    int refId = 0, startPos = 0, endPos = 0, unpadded = 0;
    std::vector<std::string> chords;  ///< "id\tstart\tend" of each chord entry
};

/// Walks a ".GuiMetadata" file: the head, then the index at its offset, each entry's record at its
/// offset. Records lie back to back from byte 16 in index order, each of 8 + text + 15 a chord
/// entry bytes; chord entries count positions on from the record's start; the index ends the file.
std::vector<GuiRecord> walkGuiIndex(const std::string& path, bool mapping) {
    std::vector<GuiRecord> out;
    const std::string b = readFileBytes(path);
    EXPECT_GE(b.size(), 20u);
    if (b.size() < 20) return out;
    EXPECT_EQ(be(b, 0, 4), 0x2E677569u);
    EXPECT_EQ(be(b, 4, 4), 3u);
    const uint64_t indexAt = be(b, 8, 8);
    EXPECT_LE(indexAt + 4, b.size());
    if (indexAt + 4 > b.size()) return out;
    const uint64_t count = be(b, indexAt, 4);
    size_t at = size_t(indexAt) + 4;
    uint64_t expectOffset = 16;
    for (uint64_t k = 0; k < count; k++) {
        const size_t entrySize = mapping ? 30 : 17;
        EXPECT_LE(at + entrySize, b.size()) << "entry " << k;
        if (at + entrySize > b.size()) return out;
        GuiRecord r;
        const uint64_t padded = be(b, at, 4);
        r.unpadded = int(be(b, at + 4, 4));
        at += 8;
        if (mapping) {
            r.refId = int(be(b, at, 4));
            r.isGap = b[at + 4] != 0;
            EXPECT_LE(uint8_t(b[at + 4]), 1);
            r.startPos = int(be(b, at + 5, 4));
            r.endPos = int(be(b, at + 9, 4));
            at += 13;
        }
        const uint64_t offset = be(b, at, 8);
        const size_t nameLen = uint8_t(b[at + 8]);
        at += 9;
        EXPECT_LE(at + nameLen, b.size());
        if (at + nameLen > b.size()) return out;
        r.name = b.substr(at, nameLen);
        at += nameLen;
        EXPECT_EQ(offset, expectOffset) << r.name;
        if (offset != expectOffset || offset + 8 > indexAt) return out;
        const uint64_t chords = be(b, size_t(offset), 4);
        EXPECT_EQ(be(b, size_t(offset) + 4, 4), 0u) << r.name;
        const uint64_t size = 8 + padded + 15 * chords;
        EXPECT_LE(offset + size, indexAt) << r.name;
        if (offset + size > indexAt) return out;
        r.text = b.substr(size_t(offset) + 8, size_t(padded));
        // Chord entries: positions run on from the record's start by the stretches' base counts.
        const int start = mapping ? r.startPos : 1;
        int pos = start;
        for (uint64_t c = 0; c < chords; c++) {
            const size_t e = size_t(offset + 8 + padded + 15 * c);
            EXPECT_LE(uint8_t(b[e + 8]), 1) << r.name;
            EXPECT_EQ(int(be(b, e + 9, 4)), pos) << r.name << " chord entry " << c;
            r.chords.push_back(std::to_string(int32_t(be(b, e, 4))) + "\t" + std::to_string(int16_t(be(b, e + 4, 2))) +
                               "\t" + std::to_string(int16_t(be(b, e + 6, 2))));
            pos += int(be(b, e + 13, 2));
        }
        EXPECT_EQ(pos - start, r.unpadded) << r.name;
        expectOffset = offset + size;
        out.push_back(r);
    }
    EXPECT_EQ(expectOffset, indexAt);
    EXPECT_EQ(at, b.size());
    return out;
}

/// The index of a finished run: in assembly every contig of the FASTA file has its record, whose
/// text without pads is the contig; in mapping gap records are numbered from gap00001 and start
/// and end on the reference as their base counts say.
void checkGuiIndex(const std::string& dir, bool mapping) {
    SCOPED_TRACE("GUI index");
    const std::vector<GuiRecord> recs = walkGuiIndex(dir + "/.GuiMetadata", mapping);
    ASSERT_FALSE(recs.empty());
    std::map<std::string, const GuiRecord*> byName;
    for (const GuiRecord& r : recs) EXPECT_TRUE(byName.emplace(r.name, &r).second) << r.name;
    if (!mapping) {
        const std::map<std::string, std::string> contigs = fastaOf(dir + "/JovAllContigs.fna");
        ASSERT_FALSE(contigs.empty());
        for (const auto& c : contigs) {
            auto it = byName.find(c.first);
            ASSERT_NE(it, byName.end()) << c.first;
            std::string text;
            for (char ch : it->second->text)
                if (ch != '-') text += char(toupper(static_cast<unsigned char>(ch)));
            EXPECT_EQ(text, c.second) << c.first;
        }
        return;
    }
    int gaps = 0, contigs = 0;
    for (const GuiRecord& r : recs) {
        if (r.isGap) {
            char name[16];
            snprintf(name, sizeof name, "gap%05d", ++gaps);
            EXPECT_EQ(r.name, name);
            EXPECT_EQ(r.endPos, r.startPos + r.unpadded) << r.name;
        } else {
            contigs++;
            EXPECT_EQ(r.name.compare(0, 6, "contig"), 0) << r.name;
            EXPECT_GE(r.startPos, 1) << r.name;
            EXPECT_GT(r.endPos, r.startPos) << r.name;
            EXPECT_LE(r.endPos, 20001) << r.name;
        }
    }
    EXPECT_GT(contigs, 0);
}

/// samtools flagstat against the pair status rows: every placed end of a pair is a paired record
/// (first or second read by its side), a pair with both ends placed gives two records with the
/// mate mapped (properly paired on one reference, else on different ones), one placed end a
/// singleton.
void checkFlagstat(const std::string& dir) {
    SCOPED_TRACE("flagstat");
    const char samtools[] = "/usr/bin/samtools";
    if (access(samtools, X_OK) != 0) return;
    const std::string bam = dir + "/JovContigs.bam";
    const ChildResult fs = runProgram(samtools, {"flagstat", "-O", "tsv", bam});
    ASSERT_EQ(fs.status, 0) << fs.err;
    std::map<std::string, long> stat;
    for (const std::string& l : lines(fs.out)) {
        const std::vector<std::string> f = fields(l);
        if (f.size() == 3) {
            if (f[1] != "N/A") {
                EXPECT_EQ(f[1], "0") << l;  // no record fails the quality checks
            }
            stat[f[2]] = atol(f[0].c_str());
        }
    }
    long left = 0, right = 0, both = 0, same = 0, one = 0, rows = 0;
    std::map<std::string, long> classes;
    for (const std::string& l : lines(readFileBytes(dir + "/JovPairStatus.txt"))) {
        const std::vector<std::string> f = fields(l);
        if (f.size() < 9 || f[0] == "Template") continue;
        rows++;
        classes[f[1]]++;
        const bool l1 = f[3] != "Unmapped" && f[3] != "Repeat", r1 = f[6] != "Unmapped" && f[6] != "Repeat";
        left += l1;
        right += r1;
        if (l1 && r1) {
            both++;
            same += f[3] == f[6];
        } else if (l1 || r1) {
            one++;
        }
        // The class follows from the placements.
        if (!l1 && !r1) {
            EXPECT_TRUE(f[1] == "BothUnmapped" || f[1] == "MultiplyMapped") << l;
        } else if (l1 && r1) {
            EXPECT_TRUE(f[1] == "TruePair" || f[1] == "FalsePair") << l;
            if (f[1] == "TruePair") {
                EXPECT_EQ(f[3], f[6]) << l;
            }
        }
    }
    ASSERT_GT(rows, 100);
    EXPECT_GT(classes["TruePair"], rows / 2);
    EXPECT_EQ(stat["paired in sequencing"], left + right);
    EXPECT_EQ(stat["read1"], left);
    EXPECT_EQ(stat["read2"], right);
    EXPECT_EQ(stat["with itself and mate mapped"], 2 * both);
    EXPECT_EQ(stat["properly paired"], 2 * same);
    EXPECT_EQ(stat["with mate mapped to a different chr"], 2 * (both - same));
    EXPECT_EQ(stat["singletons"], one);
    // Records are mapped primaries; the unpaired ones are the rest.
    const ChildResult unpaired = runProgram(samtools, {"view", "-c", "-F", "1", bam});
    EXPECT_EQ(stat["total (QC-passed reads + QC-failed reads)"], left + right + atol(unpaired.out.c_str()));
    EXPECT_EQ(stat["mapped"], stat["total (QC-passed reads + QC-failed reads)"]);
    EXPECT_EQ(stat["secondary"], 0);
    EXPECT_EQ(stat["supplementary"], 0);
}

bool haveBiopython() {
    return access(kPython, X_OK) == 0 && runProgram(kPython, {"-c", "from Bio.Sequencing import Ace, Phd"}).status == 0;
}

std::vector<std::string> dirFiles(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(dir + "/" + n);
    }
    closedir(d);
    return out;
}

/// An assembly (one 20 kb genome) or mapping (references of 20 kb and 10 kb, reads from a copy
/// with a few SNPs) project at 15x, a third of the reads paired; not yet run. With a gap, no read
/// of a mapping project comes from chr1's bases 8001 to 11000.
struct SmallProject {
    TempDir t{"acephd"};
    std::string project;
    bool mapping;
    std::vector<std::string> refs;

    explicit SmallProject(bool map, bool gap = false) : mapping(map) {
        ChildResult r = runProgram(kBin + "/velInit", {"-t", map ? "map" : "asm", "P"}, t.path());
        EXPECT_EQ(r.status, 0) << r.err;
        project = t.file("P");
        FlowSimOptions o;
        o.meanLength = 250;
        o.sdLength = 25;
        o.fragmentMean = 2500;
        o.fragmentSd = 250;
        FlowSim sim(map ? 371 : 372, o);
        refs = {sim.randomSequence(20000)};
        if (map) refs.push_back(sim.randomSequence(10000));
        int total = 0;
        for (size_t k = 0; k < refs.size(); k++) {
            std::string copy = refs[k];
            if (map)
                for (size_t p = 1500; p + 1500 < copy.size(); p += 3000) copy[p] = copy[p] == 'A' ? 'C' : 'A';
            if (map && gap && k == 0) {
                sim.addReference("chr1a", copy.substr(0, 8000));
                sim.addReference("chr1b", copy.substr(11000));
                total += 17000;
                continue;
            }
            sim.addReference("chr" + std::to_string(k + 1), copy);
            total += int(copy.size());
        }
        if (map) {
            const std::string fa = t.file("ref.fa");
            FILE* f = fopen(fa.c_str(), "w");
            for (size_t k = 0; k < refs.size(); k++) {
                fprintf(f, ">chr%zu\n", k + 1);
                for (size_t p = 0; p < refs[k].size(); p += 60) fprintf(f, "%s\n", refs[k].substr(p, 60).c_str());
            }
            fclose(f);
            r = runProgram(kBin + "/velGenome", {project, fa});
            EXPECT_EQ(r.status, 0) << r.err;
        }
        const std::string sff = t.file("reads.sff");
        EXPECT_TRUE(FlowSim::writeSff(sff, sim.reads(int(15.0 * total / 250), 1.0 / 3.0), sim.options()));
        r = runProgram(kBin + "/velImport", {project, sff});
        EXPECT_EQ(r.status, 0) << r.err;
    }

    /// Runs velmor with an ACE option on a fresh copy of the project; returns the copy's result
    /// directory ("" on failure).
    std::string run(const std::string& aceOption) { return run(std::vector<std::string>{aceOption}); }
    std::string run(const std::vector<std::string>& options) {
        std::string name = "run";
        for (const std::string& o : options) name += o;
        const std::string copy = t.file(name);
        if (runProgram("/bin/cp", {"-a", project, copy}).status != 0) return "";
        std::vector<std::string> args{"-cpu", "4", "-quiet"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(copy);
        const ChildResult r = runProgram(kBin + "/velmor", args, "", {}, 300000);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        return r.status == 0 ? copy + (mapping ? "/mapping" : "/assembly") : "";
    }
};

struct AceCount {
    int contigs = 0, reads = 0, entries = 0;
};

AceCount checkAce(bool mapping, const std::string& ball, const std::vector<std::string>& files) {
    std::vector<std::string> args{"-c", kCheckAce, mapping ? "1" : "0", ball};
    args.insert(args.end(), files.begin(), files.end());
    const ChildResult py = runProgram(kPython, args, "", {}, 120000);
    AceCount c;
    EXPECT_EQ(py.status, 0) << py.err;
    std::istringstream(py.out) >> c.contigs >> c.reads >> c.entries;
    return c;
}

void checkAllModes(bool mapping) {
    SmallProject p(mapping);
    const std::string name = "JovContigs.ace";

    // Mode 1: one file; the index and the BAM flags on the same run.
    std::string dir = p.run("-ace");
    ASSERT_FALSE(dir.empty());
    checkGuiIndex(dir, mapping);
    if (mapping) checkFlagstat(dir);
    if (!haveBiopython()) return;
    const AceCount one = checkAce(mapping, "-", {dir + "/" + name});
    EXPECT_GT(one.contigs, 0);

    // Mode 2: one file a contig (or reference); together they hold the same contigs and reads.
    dir = p.run("-acedir");
    ASSERT_FALSE(dir.empty());
    const std::vector<std::string> files = dirFiles(dir + "/ace", ".ace");
    EXPECT_EQ(int(files.size()), one.contigs);
    const AceCount two = checkAce(mapping, "-", files);
    EXPECT_EQ(two.contigs, one.contigs);
    EXPECT_EQ(two.reads, one.reads);

    // Mode 4: the consed folder's ACE file and its PHD ball, one entry a read.
    dir = p.run("-consed");
    ASSERT_FALSE(dir.empty());
    const AceCount four =
        checkAce(mapping, dir + "/consed/phdball_dir/phd.ball.1", {dir + "/consed/edit_dir/" + name + ".1"});
    EXPECT_EQ(four.contigs, one.contigs);
    EXPECT_EQ(four.reads, one.reads);
    EXPECT_GT(four.entries, 0);
}

struct EditRecord {
    int number = 0, columns = 0;
    std::string text;
    std::vector<std::string> chords;  ///< "id\tstart\tend"
};

/// The records of an edit index: "number\tcolumns\tchords", the text, one line a chord stretch.
std::vector<EditRecord> readEditIndex(const std::string& path) {
    std::vector<EditRecord> out;
    const std::vector<std::string> l = lines(readFileBytes(path));
    for (size_t i = 0; i < l.size();) {
        const std::vector<std::string> head = fields(l[i]);
        EXPECT_EQ(head.size(), 3u) << "line " << i + 1;
        if (head.size() != 3 || i + 1 >= l.size()) break;
        EditRecord r;
        r.number = atoi(head[0].c_str());
        r.columns = atoi(head[1].c_str());
        r.text = l[i + 1];
        const size_t n = size_t(atoi(head[2].c_str()));
        EXPECT_LE(i + 2 + n, l.size());
        for (size_t k = 0; k < n && i + 2 + k < l.size(); k++) r.chords.push_back(l[i + 2 + k]);
        out.push_back(r);
        i += 2 + n;
    }
    return out;
}

/// A finish-mode run leaves one edit index record for every record of the GUI index, with the same
/// text and chord stretches: in mapping the gaps too, their text the reference.
void checkEditIndex(bool mapping) {
    SmallProject p(mapping, mapping);
    std::vector<std::string> options{"-finish"};
    if (mapping) {
        // The option is for assembly projects; a mapping project takes the setting from its file.
        const std::string xml = p.project + "/mapping/JovMappingProject.xml";
        std::string text = readFileBytes(xml);
        const std::string off = "<finishMode>false</finishMode>";
        ASSERT_NE(text.find(off), std::string::npos);
        text.replace(text.find(off), off.size(), "<finishMode>true</finishMode>");
        FILE* f = fopen(xml.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text.c_str(), f);
        fclose(f);
        options.clear();
    }
    const std::string dir = p.run(options);
    ASSERT_FALSE(dir.empty());
    const std::vector<GuiRecord> gui = walkGuiIndex(dir + "/.GuiMetadata", mapping);
    const std::vector<EditRecord> edits = readEditIndex(dir + "/.EditIndexMetadata");
    ASSERT_EQ(edits.size(), gui.size());
    int gaps = 0;
    for (size_t i = 0; i < gui.size(); i++) {
        SCOPED_TRACE(gui[i].name);
        EXPECT_EQ(edits[i].columns, int(edits[i].text.size()));
        EXPECT_EQ(edits[i].text, gui[i].text);
        EXPECT_EQ(edits[i].chords, gui[i].chords);
        EXPECT_FALSE(gui[i].chords.empty());
        if (gui[i].isGap) {
            gaps++;
            const std::string& ref = p.refs[size_t(gui[i].refId)];
            EXPECT_EQ(ref.substr(size_t(gui[i].startPos - 1), gui[i].text.size()), gui[i].text);
        } else {
            EXPECT_EQ(gui[i].name, "contig" + std::string(5 - std::min<size_t>(5, std::to_string(edits[i].number).size()), '0') +
                                       std::to_string(edits[i].number));
        }
    }
    if (mapping) {
        // The planted gap at least: gap records cover chr1's bases 8101 to 10900 (the reads'
        // ends may reach a little way in).
        EXPECT_GE(gaps, 1);
        int covered = 0;
        for (const GuiRecord& r : gui)
            if (r.isGap && r.refId == 0)
                covered += std::max(0, std::min(r.endPos, 10901) - std::max(r.startPos, 8101));
        EXPECT_EQ(covered, 2800);
    }
}

}  // namespace

TEST(ResultReadersWholePath, EditIndexOfAssemblyAndOfMappingWithAGap) {
    {
        SCOPED_TRACE("assembly");
        checkEditIndex(false);
    }
    {
        SCOPED_TRACE("mapping");
        checkEditIndex(true);
    }
}

// The index of a finish-mode run serves the next run's edit file: removing the second of two
// contigs leaves the first alone in the output.
TEST(ResultReadersWholePath, FinishRunThenAnEditRemovesAContig) {
    TempDir t("editrun");
    const std::string project = t.file("A");
    ASSERT_EQ(runProgram(kBin + "/velInit", {"-t", "asm", project}).status, 0);
    FlowSimOptions o;
    o.meanLength = 250;
    o.sdLength = 25;
    FlowSim sim(373, o);
    const std::string genome = sim.randomSequence(12000);
    sim.addReference("left", genome.substr(0, 5000));  // nothing of 5001 to 7000
    sim.addReference("right", genome.substr(7000));
    const std::string sff = t.file("reads.sff");
    ASSERT_TRUE(FlowSim::writeSff(sff, sim.reads(600), sim.options()));
    ASSERT_EQ(runProgram(kBin + "/velImport", {project, sff}).status, 0);
    ChildResult r = runProgram(kBin + "/velmor", {"-quiet", "-finish", project}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dir = project + "/assembly";
    const std::map<std::string, std::string> before = fastaOf(dir + "/JovAllContigs.fna");
    ASSERT_EQ(before.size(), 2u);
    const std::string edits = t.write("edits.txt", "RC 2\n");
    r = runProgram(kBin + "/velmor", {"-quiet", "-edit", edits, project}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string progress = readFileBytes(dir + "/JovVelmorProgress.txt");
    EXPECT_NE(progress.find("Editing alignments...\n"), std::string::npos);
    EXPECT_EQ(progress.find("Incomplete internal data"), std::string::npos);
    const std::map<std::string, std::string> after = fastaOf(dir + "/JovAllContigs.fna");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.begin()->second, before.at("contig00001"));
}

TEST(ResultReadersWholePath, AssemblyAceModesPhdBallAndGuiIndex) { checkAllModes(false); }

TEST(ResultReadersWholePath, MappingAceModesPhdBallGuiIndexAndFlagstat) { checkAllModes(true); }
