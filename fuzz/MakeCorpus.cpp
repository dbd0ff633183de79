// Writes the seed corpus of every fuzz target: make_corpus <corpus dir>. SFF, FASTA, quality and
// FASTQ seeds come from the read simulator and the SFF writer of the tests; the others are small
// files of the kinds the readers meet. The output is committed under fuzz/corpus/.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "project/Context.h"
#include "FlowSim.h"
#include "project/InputFile.h"
#include "project/MIDInfo.h"
#include "PhredTableReader.h"
#include "SffWriter.h"
#include "util/XMLnode.h"

namespace {

// Set by main() before the seed functions run; put() and tmpFile() build their paths from it, so
// neither may be called earlier.
std::string outDir;

void put(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string dir = outDir + "/" + target;
    // Fails with EEXIST from a target's second seed on, which needs no handling. If the directory
    // is still missing afterwards, the stream below cannot open and the check after it ends the
    // program.
    mkdir(dir.c_str(), 0755);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out << bytes;
    if (!out) {
        fprintf(stderr, "make_corpus: cannot write %s/%s\n", dir.c_str(), name.c_str());
        exit(1);
    }
}

// Returns the file's bytes, NULs included. A file that cannot be opened gives an empty string, not
// an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Scratch path directly under the corpus directory, outside the targets' own directories. Callers
// delete what they create there.
std::string tmpFile(const std::string& name) { return outDir + "/.make_corpus." + name; }

// Small reads: few flows keep the seeds short, so that the fuzzer mutates them quickly.
FlowSimOptions smallReads() {
    FlowSimOptions o;
    o.numFlows = 48;
    o.meanLength = 30;
    o.sdLength = 6;
    o.minLength = 12;
    o.adapter = "CTGAGACTGC";
    return o;
}

void sffSeeds() {
    FlowSim sim(11, smallReads());
    sim.addReference("ref", sim.randomSequence(400));
    const std::vector<SimRead> reads = sim.reads(3);
    const std::string path = tmpFile("sff");
    FlowSim::writeSff(path, reads, sim.options());
    put("sff", "three_reads.sff", slurp(path));
    // Writes the same reads to the same path, now with a manifest, so put() must have taken the
    // first result before this call.
    FlowSim::writeSff(path, reads, sim.options(),
                      "<manifest><qualityScoreVersion>1.1.03</qualityScoreVersion></manifest>");
    put("sff", "index_at_end.sff", slurp(path));
    remove(path.c_str());

    SffWriter mid(16);
    mid.add(SffWriter::idealEntry("r1", "TACGGA", 16));
    // Adding the index between two reads places it mid-file, so a reader has to step over it to
    // reach r2.
    mid.addIndex("<m/>");
    SffEntry clipped = SffWriter::idealEntry("r2", "TTACCGTA", 16);
    // SFF clip points are 1-based and inclusive: 2 to 6 keeps TACCG of TTACCGTA. The adapter clip
    // at 8 is the last base and does not narrow this.
    clipped.clipQualLeft = 2;
    clipped.clipQualRight = 6;
    clipped.clipAdapterRight = 8;
    mid.add(clipped);
    put("sff", "index_between.sff", mid.bytes());
    put("sff", "one_read.sff", SffWriter::oneRead(SffWriter::idealEntry("E1", "TCAGGT", 8), 8));
}

// The simulator supplies the regular forms, literal strings the irregular ones. Scratch files are
// reused, so a seed has to be taken before the next write replaces them.
void textSeeds() {
    FlowSim sim(12, smallReads());
    sim.addReference("ref", sim.randomSequence(400));
    const std::vector<SimRead> reads = sim.reads(3);
    const std::string fa = tmpFile("fna"), qual = tmpFile("qual"), fq = tmpFile("fastq");

    FlowSim::writeFasta(fa, qual, reads, true);
    // One seed carries two files, sequences then qualities, divided by a NUL byte. Appending the
    // literal "\0" would add nothing, hence the one-character string.
    put("fasta", "trimmed_with_qual", slurp(fa) + std::string(1, '\0') + slurp(qual));
    put("sniff", "fasta", slurp(fa));
    FlowSim::writeFasta(fa, qual, reads, false);
    put("fasta", "trim_annotations_with_qual", slurp(fa) + std::string(1, '\0') + slurp(qual));
    put("fasta", "annotations_no_qual",
        ">r1 trim=2-9 dir=rev template=t1 library=L1 scf=a.scf phd=a.phd scfpoints=12\n"
        "acgtNNacGGTtaa\nACGT\n>r2 dir=x\n\n>r3\nTTTT\n");
    // The text has a NUL in its middle, so it is kept as an array: sizeof counts past that NUL,
    // and the minus one drops the closing terminator. A string built from the pointer alone would
    // end before the qualities.
    static const char beforeFirst[] = "; note\n\n>r1 trim=0-0\nAC-GT 12\n\0>r1\n40 9 37 5\n";
    put("fasta", "lines_before_first_entry", std::string(beforeFirst, sizeof beforeFirst - 1));

    FlowSim::writeFastq(fq, reads, false, true);
    put("fastq", "phred33", slurp(fq));
    put("sniff", "fastq", slurp(fq));
    FlowSim::writeFastq(fq, reads, true, false);
    put("fastq", "phred64_untrimmed", slurp(fq));
    // FASTQ lets the line after the bases repeat the read name or be a bare plus; this seed has
    // both.
    put("fastq", "sra_instrument_names",
        "@SRR012345.1 FXYZ12301ABCDE length=8\nACGTACGT\n+SRR012345.1\nIIIIIIII\n"
        "@SRR012345.2 FXYZ12301ABCDF length=4\nTTGA\n+\nII5I\n");
    // The last quality line has no newline, so the input ends in the middle of a line.
    put("fastq", "illumina_names", "@EAS1:6:73:941:1973#0/1\nACGTN\n+\n#####\n@EAS1:6:73:941:1974#0/2\nGG\n+\nhh");
    put("sniff", "color_space", "@SRR000001.1 x\nT0123012301230123012301\n+\n!!!!!!!!!!!!!!!!!!!!!!\n");
    put("sniff", "illumina", "@EAS1:6:73:941:1973#0/1\nACGTN\n+\nhhhhh\n");
    remove(fa.c_str());
    remove(qual.c_str());
    remove(fq.c_str());
}

void xmlSeeds() {
    // The tree has a leaf with a value, a nested group, a node without a value and a value with
    // blanks at both ends.
    XMLnode* top = new XMLnode("Top");
    top->addChild(new XMLnode("One", "1"));
    XMLnode* group = new XMLnode("Group");
    group->addChild(new XMLnode("Two", "2"));
    top->addChild(group);
    top->addChild(new XMLnode("Nil"));
    top->addChild(new XMLnode("Leaf", "  spaced value "));
    const std::string path = tmpFile("xml");
    writeXMLFile(path, top);
    deleteTree(top);
    put("xml", "tree.xml", slurp(path));
    remove(path.c_str());
    // Adds a header, a comment with an element inside it, text running over two lines and a
    // self-closed element.
    put("xml", "comment_and_header.xml",
        "<?xml version=\"1.0\"?>\n<!-- a comment <Gone>x</Gone> -->\n<A>\n  <B>x\n   y</B>\n  <C/>\n</A>\n");
}

void optcfgSeeds() {
    // Mixes complete settings with options lacking their value, a number with a letter before it,
    // an unknown option, repeated options and a nested optcfg line.
    put("optcfg", "good_and_bad_lines",
        "# engine options\n\ncpu 4\nminlen 20 # note\nminlen\nvt\nvt 3\nno_such_option 1\noptcfg x.cfg\n"
        "minlen x4\nminlen 99\nfe a\nfe b\n");
    put("optcfg", "exclusive", "bam\nnobam\n  ar\tat\n");
}

// Replaces what lies between the first open and the first close and keeps both markers: with "["
// and "]", "[old]" becomes "[new]". The text is left alone if a marker is missing or the first
// close comes before the first open.
void replaceBetween(std::string& text, const std::string& open, const std::string& close, const std::string& with) {
    const size_t from = text.find(open);
    const size_t to = text.find(close);
    if (from != std::string::npos && to != std::string::npos && to > from)
        text.replace(from + open.size(), to - from - open.size(), with);
}

// A project file as the project commands write it: references, read files of the three kinds
// (one multiplexed) and a few settings.
void projectSeeds() {
    const std::string dir = tmpFile("project");
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/mapping").c_str(), 0755);
    {
        Context ctx(dir, "mapping", false);
        ctx.minimumReadLength = 30;
        ctx.cDNAMode = true;
        ctx.targetedRegionFile = "chr1:100-200";
        ctx.refFiles.push_back(new InputFile("/data/ref.fna", InputFile::FASTA_FILE, true));
        // Set by hand to the number of reference files pushed; readSetCount below matches the
        // three read files in the same way.
        ctx.refSetCount = 1;
        InputFile* sff = new InputFile(ctx.sffDir + "/R1.sff", "/data/R1.sff", "R_2009_01_01", "1", false);
        sff->pairedEnd = true;
        sff->library = "lib1";
        MIDInfo mid;
        mid.name = "MID1";
        mid.nameKey = "MID1";
        mid.seq = "ACGAGTGCGT";
        mid.numErrors = 2;
        sff->midScheme = "GSMIDs";
        sff->midList.push_back(mid);
        sff->multiplexed = true;
        ctx.readFiles.push_back(sff);
        InputFile* fq = new InputFile(false, "/data/SRR012345_1.fastq", InputFile::FASTQ_FILE,
                                      InputFile::ILLUMINA_SCORES, InputFile::SRAJOV_ACCNO, false);
        fq->rescore = true;
        fq->rescoreConfigFile = "/data/rescore.cfg";
        ctx.readFiles.push_back(fq);
        ctx.readFiles.push_back(new InputFile(false, "/data/reads.fna", InputFile::FASTA_FILE,
                                              InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, true));
        ctx.readSetCount = 3;
        // Fixed on the object before serialize(); the modification date can be fixed only in the
        // finished text.
        ctx.dateCreated = "Thu Jan  1 10:00:00 2009";
        ctx.serialize();
        // The directory and the time of writing vary; fixed texts keep the seed the same.
        std::string xml = slurp(ctx.projectXMLPath);
        replaceBetween(xml, "<ProjectDirectory>", "</ProjectDirectory>", "/data/proj");
        replaceBetween(xml, "<dateModified>", "</dateModified>", "Fri Jan  2 11:00:00 2009");
        put("project", "project.xml", xml);
        // rmdir() takes empty directories only, so the project file goes first, then mapping, then
        // its parent.
        remove(ctx.projectXMLPath.c_str());
    }
    rmdir((dir + "/mapping").c_str());
    rmdir(dir.c_str());
    put("project", "empty_root.xml", "<TrelvanProject>\n</TrelvanProject>\n");
}

// A two-predictor table of three rules with the compacted grid the library derives from them.
void qualTableSeeds() {
    const std::string rules = "3 rules 2 predictors\n1.5 10 0 12\n3 20 0 25.5\n3 40 0 33\n";
    std::istringstream in(rules);
    PhredTableBase base;
    base.ReadPhredTable(in, nullptr);
    PhredTableReader table(base);
    // The grid is computed here and printed next. The seed is the rule text followed by that grid,
    // so the two parts agree.
    table.Compact();
    std::ostringstream block;
    table.WriteCompacted(block);
    put("qualtable", "two_predictors.tbl", rules + block.str());
    put("qualtable", "one_predictor.tbl", "2 rules 1 predictor\n0.5 0 20\n9 0 30\nDN\n");
}

// Joins columns with tabs and ends the line. An empty column keeps its separator, which the padded
// SNP line below relies on.
std::string tabs(const std::vector<std::string>& cols) {
    std::string s;
    for (size_t i = 0; i < cols.size(); ++i) s += (i ? "\t" : "") + cols[i];
    return s + "\n";
}

void annotationSeeds() {
    const std::string nul(1, '\0');
    // Sixteen columns, the first being the UCSC bin. Exon lists pair up by position: 100,600 with
    // 300,900 gives 100-300 and 600-900, matching the count 2. In the second line the coding start
    // and end are both 200, the UCSC form for a transcript without a coding region.
    const std::string withBin =
        tabs({"585", "NM_000014", "chr1", "-", "100", "900", "120", "850", "2", "100,600,", "300,900,", "0",
              "A2M", "cmpl", "cmpl", "0,2,"}) +
        tabs({"586", "NR_024540", "chr2", "+", "10", "200", "200", "200", "1", "10,", "200,", "0", "WASH7P",
              "unk", "unk", "-1,"});
    // The same layout less the bin: fifteen columns, accession first.
    const std::string noBin = tabs({"NM_000015", "chr1", "+", "1000", "2000", "1100", "1900", "1", "1000,",
                                    "2000,", "0", "NAT2", "cmpl", "cmpl", "1,"});
    // The accession in column three ties these lines to the gene tables, and 1234 and 1235 in
    // column six tie them to the product names.
    const std::string refLink =
        tabs({"A2M", "alpha-2-macroglobulin precursor", "NM_000014", "NP_000005", "2", "1234", "2", "0"}) +
        tabs({"NAT2", "arylamine N-acetyltransferase 2", "NM_000015", "NP_000006", "10", "1235", "10", "0"});
    const std::string productName = "1234\talpha-2-macroglobulin isoform a precursor\n"
                                    "1235\tprotein X transcript variant 2\n# note\n";
    put("gene", "with_bin_column", withBin);
    put("gene", "without_bin_column", noBin);
    put("gene", "cdna_descriptions_and_targets",
        withBin + nul + refLink + nul + productName + nul + "chr1\t50\t700\tamplicon1\n");

    // The vector is edited between lines, so a later line inherits the columns not reassigned. The
    // first SNP spans one base, 1000 to 1001; the second starts and ends at 50, the zero-length
    // form of an insertion in UCSC tables.
    std::vector<std::string> snp = {"585", "chr1", "1000", "1001", "rs1", "0", "-", "A", "A", "A/G",
                                     "genomic", "single", "unknown", "0", "0", "unknown", "exact", "1"};
    std::string snps = tabs(snp);
    snp[1] = "chr2";
    snp[2] = "50";
    snp[3] = "50";
    snp[6] = "+";
    snp[9] = "-/T,x";
    snps += tabs(snp);
    // Eighteen columns become 26, so the third line repeats the second and ends in eight tabs.
    snp.resize(26, "");
    snps += tabs(snp);
    put("snp", "three_snps", snps);
    // The target on chr1 takes in the first SNP and neither of the two on chr2.
    put("snp", "with_targets", snps + nul + "chr1:900-1100\n");

    put("region", "string", "chr1:100-200");
    // The accession itself contains a colon, so the split has to be at the last one.
    put("region", "colon_in_accession", "chrUn:abc:5-9");
    // Combines tab columns after leading blanks, a range whose start is above its end, GFF lines
    // without and with the ninth column, and a line that fits none of these.
    put("region", "file_forms",
        "# targets\n  chr2\t5\t50\tamplicon1\nchr1:300-250\n"
        "chr1\tNGS\tprimary_target_region\t10\t90\t.\t+\t.\n"
        "chr1\tNGS\tcapture_target\t10\t90\t.\t+\t.\tID=x\nbad line\n");

    put("transcript", "reflink_and_products", refLink + nul + productName);
}

// Big-endian whatever the machine's byte order: be32(258) is the bytes 0, 0, 1, 2. The braces
// select the character-list constructor, so zero bytes are kept.
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
// Keeps the low 16 bits; a larger value loses its upper part.
std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }

/// One seq-map-info record: count, flags, accession and `count` entries.
std::string seqMapRecord(int count, int flags, const std::string& accno, uint32_t subjStart) {
    // One byte per field limits the accession to 255 characters. An entry takes 4 + 2 + 2 + 4 + 2
    // + 2 = 16 bytes, so a record for r1 with one entry has 3 + 2 + 16 = 21.
    std::string r{char(count), char(flags), char(accno.size())};
    r += accno;
    for (int k = 0; k < count; ++k)
        r += be32(uint32_t(k)) + be16(1) + be16(60) + be32(subjStart + 100 * k) + be16(60) + be16(58);
    return r;
}

void seqMapInfoSeeds() {
    const std::string head = be32(0x2E6F7666) + be32(1);
    put("seqmapinfo", "header_only", head);
    put("seqmapinfo", "three_reads",
        head + seqMapRecord(3, 0x41, "r1", 1000) + seqMapRecord(0, 0x02, "r2", 0) +
            seqMapRecord(1, 0x80, "r3", 20));
    put("seqmapinfo", "unknown_and_short_reads",
        head + seqMapRecord(2, 0x10, "zz", 5) + seqMapRecord(1, 0, "s1", 7) + seqMapRecord(2, 0x20, "r2", 9));
    // Files this system never writes: each ends with the format message.
    const std::string one = seqMapRecord(1, 0, "r1", 1);
    put("seqmapinfo", "version_two", be32(0x2E6F7666) + be32(2) + one);
    put("seqmapinfo", "count_above_three", head + seqMapRecord(4, 0, "r1", 1));
    put("seqmapinfo", "empty_accession", head + seqMapRecord(0, 0, "", 0));
    // Cuts five of the record's 21 bytes, leaving its one entry with 11 of 16.
    put("seqmapinfo", "truncated_entry", head + one.substr(0, one.size() - 5));
    put("seqmapinfo", "read_in_two_records", head + one + seqMapRecord(0, 0, "r1", 0));
}

std::string be64(uint64_t v) { return be32(uint32_t(v >> 32)) + be32(uint32_t(v)); }

// Hand-made state files beside those of the real run (fuzz/state_seeds.sh): the older chord
// graph layouts, paired libraries and templates, a gene depth file and the other statistics
// lines. Read ids are those of the mapping project of fuzz/state/: 0 the reference, 1 to 30 reads.
void stateSeeds() {
    // Template lines begin with a tab and belong to the library line above them. Their two read
    // lists are comma-separated, and either may be empty, like the second of T2 and the first of
    // T3.
    put("pair", "libraries_and_templates",
        "Version:\t1.1\nlibA\tIllPairedEnd\t1\n\tT1\t1\t2\n\tT2\t3,4\t\n\tT3\t\t5\n"
        "libB\tIllMatePair\t-1\n\tT4\t6\t7,8\nlibC\tSFF\t-1\nlibD\tDefault\t-1\n");
    put("pair", "old_library_line", "lib0\n\tT1\t9\t10\n");
    put("pair", "template_before_library", "\tT1\t11\t12\nlib0\tDefault\t-1\n");

    // The blank line closes a read file's genes, and @DATA@ is written out literally. GENE2 has an
    // empty description but keeps the tab before it.
    put("genedepth", "two_genes", "@DATA@/reads.fastq\t2\nGENE1\t5\tfirst gene\nGENE2\t0\t\n\n");
    put("genedepth", "count_above_lines", "@DATA@/reads.fastq\t9\nGENE1\t3\n\n");

    put("repeatregion", "three_regions", "3\t0\t100\t400\n3\t0\t900\t1200\n7\t0\t50\t80\n");
    // The second line leaves out the last field, the number of differences.
    put("chimeric", "six_and_seven_fields", "2\t0\t1\t120\t10\t130\t3\n2\t0\t121\t280\t700\t860\n");

    // Chord graph, version 2: chord 0 of 6 columns (space column 2) with one node of read 1 and
    // its positions-only difference; version 1 the same with narrow fields.
    const std::string cols = "ACGTAC";
    // The header takes 24 bytes: four words, then eight bytes at offset 16 for the position of the
    // table, zero until that is known.
    std::string v2 = "\x2e\x63\x6d\x6d" + be32(2) + be32(1) + be32(1) + be64(0);
    const uint64_t at2 = v2.size();
    v2 += be32(0) + be16(6) + be16(1) + cols + be16(2) + be32(1);
    v2 += be32(1) + be16(0) + be16(6) + be32(1) + be32(7) + be16(1) + be16(2);
    // Chord and node take 20 bytes each, so the table starts at 24 + 40 = 64. Its one entry is the
    // chord's own offset, 24.
    const uint64_t table2 = v2.size();
    v2 += be64(at2);
    // Eight bytes replace eight, so the offsets already stored stay right.
    v2.replace(16, 8, be64(table2));
    put("chord", "version_two", v2);

    std::string v1 = "\x2e\x63\x6d\x6d" + be32(1) + be32(1) + be32(1) + be64(0);
    const uint64_t at1 = v1.size();
    // Seven fields shrink to one byte, three here and four in the node, which puts the table at 24
    // + 17 + 16 = 57. The braces matter: std::string(char(6), char(1)) would be six copies of the
    // byte 1.
    v1 += be32(0) + std::string{char(6), char(1)} + cols + std::string(1, char(2)) + be32(1);
    v1 += be32(1) + std::string{char(0), char(6)} + be32(1) + be32(7) + std::string{char(1), char(2)};
    const uint64_t table1 = v1.size();
    v1 += be64(at1);
    v1.replace(16, 8, be64(table1));
    put("chord", "version_one", v1);

    // Version 0: no magic, chord records, then records by read and a trailing section.
    std::string v0 = be32(1) + be32(1) + be32(0) + std::string{char(6), char(1)} + cols + std::string(1, char(2));
    // Unlike the two layouts above, this one is built straight through, with no position to fill
    // in afterwards.
    v0 += be32(1) + be32(1) + be32(0) + std::string{char(0), char(6)} + be32(1) + be32(7) + std::string{char(1), char(2)};
    v0 += be32(0xFFFFFFFEu) + be32(0) + std::string(18, '\0') + be16(1) + be16(1) + be16(5) + be32(0) + be32(1) + be32(2);
    put("chord", "version_zero", v0);
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage returns 2, whereas a seed that cannot be written exits with 1 from put().
    if (argc != 2) {
        fprintf(stderr, "usage: make_corpus <corpus dir>\n");
        return 2;
    }
    outDir = argv[1];
    // Creates one level only, so the parent must exist. In an existing corpus, seeds of the same
    // name are overwritten.
    mkdir(outDir.c_str(), 0755);
    // The seed functions share nothing but outDir and use different scratch names, so their order
    // is free.
    sffSeeds();
    textSeeds();
    xmlSeeds();
    optcfgSeeds();
    projectSeeds();
    qualTableSeeds();
    annotationSeeds();
    seqMapInfoSeeds();
    stateSeeds();
    return 0;
}
