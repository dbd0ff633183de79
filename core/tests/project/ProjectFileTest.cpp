/*
 * Tests that a project's XML file and the in-memory Context agree in both directions: defaults,
 * value parsing, range checks, input file entries, MID lists, failed saves and the sample list of
 * a multiplex master. Tests either write XML by hand and open it, or change a Context through the
 * fixture's edit and look at the saved text. Opening reads the file in the Context constructor, so
 * input that ends the process is run in a child, whose status and output are compared. Opened
 * holds the project open for a test's scope and releases the lock in its destructor.
 */
#include "project/Context.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ProjectFixture.h"
#include "util/XMLnode.h"

namespace {
// Opens the fixture's project and releases its lock again when done.
struct Opened {
    std::unique_ptr<Context> ctx;
    // The true makes the constructor read the project file, so a bad file already stops here.
    // Tests that need a Context where there is no readable file pass false instead.
    explicit Opened(const ProjectFixture& fx) : ctx(new Context(fx.dir(), fx.typeWord(), true)) {}
    // The lock is released in the destructor body, while ctx is still alive; the unique_ptr member
    // is destroyed only after the body ends.
    ~Opened() { ctx->releaseProjectLock(); }
    Context* operator->() { return ctx.get(); }
};

// The body is placed between the root tags as it is, so callers can pass nested markup, and
// nothing in it is escaped for them.
std::string project(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<TrelvanProject>\n" + body +
           "</TrelvanProject>\n";
}
std::string config(const std::string& elements) { return project("<Config>" + elements + "</Config>\n"); }
// Elements nest by passing other elements as the value. An empty value still yields an opening and
// a closing tag, which is how the tests write an empty setting.
std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// (name, value) of every child of the first element of the root named section.
std::vector<std::pair<std::string, std::string>> sectionOf(const std::string& path, const std::string& section) {
    // Names and values are copied into this list, so the result stays valid after the tree is
    // deleted. A null document or an absent section gives an empty list.
    std::vector<std::pair<std::string, std::string>> out;
    XMLnode* doc = readXMLFile(path);
    // The document node is only a wrapper: its first child is the root element, and the root's
    // children are the sections.
    XMLnode* root = doc != nullptr ? doc->getFirstChild() : nullptr;
    for (XMLnode* s = root != nullptr ? root->getFirstChild() : nullptr; s != nullptr; s = s->getNextSibling()) {
        if (s->name != section) continue;
        for (XMLnode* c = s->getFirstChild(); c != nullptr; c = c->getNextSibling()) out.emplace_back(c->name, c->value);
        // Stops at the first match, so the entries of a second section with the same name are not
        // mixed in.
        break;
    }
    deleteTree(doc);
    return out;
}

// The project file without its dateModified line, which every write changes.
std::string withoutModified(const std::string& text) {
    // Cuts from the tag up to, but not including, the line end. Text without the tag comes back
    // whole. A tag that is present must be followed by a newline, because substr throws when its
    // start is npos.
    const size_t a = text.find("<dateModified>");
    const size_t b = text.find('\n', a);
    return a == std::string::npos ? text : text.substr(0, a) + text.substr(b);
}

// Kept in writing order, because tests compare it with the file as a whole sequence. It has 51
// entries, and multiplexMode sits at index 28. A new setting needs an entry at the place where it
// is written, and the counts 51 and 53 and the indexes used in the tests move with it.
const std::vector<std::pair<std::string, std::string>> kMappingDefaults = {
    {"minimumReadLength", "20"}, {"overlapSeedStep", "12"}, {"overlapSeedLength", "16"},
    {"overlapMinSeedCount", "1"}, {"overlapSeedHitLimit", "70"}, {"overlapHitPositionLimit", "1000000"},
    {"overlapMinMatchLength", "40"}, {"overlapMinMatchIdentity", "90"}, {"overlapMatchIdentScore", "2"},
    {"overlapMatchDiffScore", "-3"}, {"overlapMatchUniqueThresh", "12"}, {"isogroupThresh", "500"},
    {"isotigThresh", "100"}, {"isotigContigCountThresh", "100"}, {"isotigContigLengthThresh", "3"},
    {"isotigDepthSplit", "false"}, {"aceMode", "Auto"}, {"aceReadMode", "Default"}, {"pairAlignMode", "Text"},
    {"alignInfoMode", "Auto"}, {"nucleotideFreqTable", "false"}, {"mapMinContigDepth", "1"},
    {"allContigThresh", "100"}, {"largeContigThresh", "500"}, {"expectedDepth", "0"}, {"cDNAMode", "false"},
    {"referenceMode", "Auto"}, {"largeGenome", "false"}, {"multiplexMode", "false"}, {"ripMode", "false"},
    {"heterozygoteMode", "false"}, {"scaffoldLengthThreshold", "2000"}, {"assemblerBatchSize", "0"},
    {"numCPU", "0"}, {"showSingleReadVariations", "false"}, {"tesselMappingMode", "false"},
    {"backwardCompatibleContigging", "false"}, {"finishMode", "false"}, {"autoTrimming", "true"},
    {"VectorDatabase", ""}, {"screeningDatabase", ""}, {"haplotypeFile", ""}, {"targetedRegionFile", ""},
    {"annotationFile", ""}, {"knownSNPFile", ""}, {"accessionRenameFile", ""}, {"filterExcludeFile", ""},
    {"filterIncludeFile", ""}, {"UseSerialIO", "false"}, {"SerialIOMinimizeDisk", "false"},
    {"SerialIOMemLimit", "0"},
};

MIDInfo mid(const std::string& name, const std::string& seq, int errors, const std::string& threep = "") {
    MIDInfo m;
    m.name = name;
    // The key mirrors what reading a project produces, the name in upper case: mid1 gives MID1,
    // and an empty name gives an empty key.
    m.nameKey = name;
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char& c : m.nameKey) c = (char)toupper((unsigned char)c);
    m.seq = seq;
    m.numErrors = errors;
    if (!threep.empty()) {
        m.threepSeq = threep;
        m.hasThreepSeq = true;
        m.threepNumErrors = 2;
    }
    return m;
}
}  // namespace

// --- configuration section ---

TEST(ProjectConfig, NewProjectsWriteEveryKeyWithItsDefault) {
    ProjectFixture mapping(ProjectFixture::MAPPING);
    EXPECT_EQ(sectionOf(mapping.projectFile(), "Config"), kMappingDefaults);

    ProjectFixture assembly(ProjectFixture::ASSEMBLY);
    // Assembly projects use the same keys in the same order and differ in two defaults only, so
    // the mapping table is copied and patched.
    auto expected = kMappingDefaults;
    for (auto& kv : expected) {
        if (kv.first == "pairAlignMode") kv.second = "None";
        if (kv.first == "numCPU") kv.second = "1";
    }
    EXPECT_EQ(sectionOf(assembly.projectFile(), "Config"), expected);

    // A multiplex master adds the two sample frequencies after multiplexMode.
    assembly.edit([](Context& c) { c.multiplexMode = true; });
    const auto master = sectionOf(assembly.projectFile(), "Config");
    // 51 plain keys plus the 2 sample frequencies. An ASSERT is used because the indexed checks
    // below must not run on a shorter list.
    ASSERT_EQ(master.size(), 53u);
    EXPECT_EQ(master[28], std::make_pair(std::string("multiplexMode"), std::string("true")));
    EXPECT_EQ(master[29], std::make_pair(std::string("minSampleVariantFreqPct"), std::string("0")));
    EXPECT_EQ(master[30], std::make_pair(std::string("maxSampleVariantFreqPct"), std::string("100")));
}

TEST(ProjectConfig, ValuesAreReadByKind) {
    // check sees the values after reading, while writtenKey and written cover the way back out,
    // since saving may normalise a value: "TrUe" is read as true and written as "true".
    struct Case {
        const char* what;
        std::string elements;
        std::function<void(Context&)> check;
        const char* writtenKey;  // the key's text after writing back ("" = no check)
        const char* written;
    };
    // Integers take the leading number and ignore what follows, so " 30 reads" gives 30, while
    // text without a number leaves the default 20. Flags and mode words ignore case, and a flag
    // uses only its first word. An empty flag is false here. Text settings keep their blanks on
    // both sides.
    const Case cases[] = {
        {"integer of letters keeps the default", element("minimumReadLength", "abc"),
         [](Context& c) { EXPECT_EQ(c.minimumReadLength, 20); }, "minimumReadLength", "20"},
        {"integer then text", element("minimumReadLength", " 30 reads"),
         [](Context& c) { EXPECT_EQ(c.minimumReadLength, 30); }, "minimumReadLength", "30"},
        {"range ends", element("minimumReadLength", "15") + element("overlapSeedLength", "64") +
                           element("overlapMinMatchIdentity", "0") + element("SerialIOMemLimit", "1000"),
         [](Context& c) {
             // Each value sits exactly on a limit that is still allowed; the ranges are 15 to 45,
             // 6 to 64, 0 to 100 and 0 to 1000.
             EXPECT_EQ(c.minimumReadLength, 15);
             EXPECT_EQ(c.overlapSeedLength, 64);
             EXPECT_EQ(c.overlapMinMatchIdentity, 0);
             EXPECT_EQ(c.serialIOMemLimit, 1000);
         },
         "SerialIOMemLimit", "1000"},
        {"percentage", element("overlapMinMatchLength", "40%"),
         [](Context& c) {
             // The number and the percent flag are stored apart, so "40%" and "40" differ only in
             // the flag, and saving has to put the sign back.
             EXPECT_EQ(c.overlapMinMatchLength, 40);
             EXPECT_TRUE(c.overlapMinMatchLengthIsPercent);
         },
         "overlapMinMatchLength", "40%"},
        {"blank before percent", element("overlapMinMatchLength", "35 %"),
         [](Context& c) {
             EXPECT_EQ(c.overlapMinMatchLength, 35);
             // The sign counts only directly after the digits. Here the blank ends the number, so
             // the sign is dropped and saving writes a plain 35.
             EXPECT_FALSE(c.overlapMinMatchLengthIsPercent);
         },
         "overlapMinMatchLength", "35"},
        {"percent first", element("overlapMinMatchLength", "%40"),
         [](Context& c) {
             // 40 is also the default, so what this case really pins is the flag: a sign in front
             // of the digits does not make a percentage.
             EXPECT_EQ(c.overlapMinMatchLength, 40);
             EXPECT_FALSE(c.overlapMinMatchLengthIsPercent);
         },
         "", ""},
        {"flag in mixed case", element("ripMode", "TrUe"), [](Context& c) { EXPECT_TRUE(c.ripMode); }, "ripMode",
         "true"},
        {"empty flag", element("ripMode", ""), [](Context& c) { EXPECT_FALSE(c.ripMode); }, "ripMode", "false"},
        {"first word of a flag", element("ripMode", "true false"), [](Context& c) { EXPECT_TRUE(c.ripMode); }, "", ""},
        {"flag cleared", element("autoTrimming", "FALSE"), [](Context& c) { EXPECT_FALSE(c.autoTrimming); },
         "autoTrimming", "false"},
        {"consed16", element("aceMode", "consed16"),
         [](Context& c) {
             // Consed16 is not a mode of its own but Consed mode plus a flag, and the flag decides
             // which of the two words is written.
             EXPECT_EQ(c.aceMode, Context::ACE_CONSED_MODE);
             EXPECT_TRUE(c.aceConsed16);
         },
         "aceMode", "Consed16"},
        {"later aceMode wins", element("aceMode", "consed16") + element("aceMode", "File"),
         [](Context& c) { EXPECT_EQ(c.aceMode, Context::ACE_FILE_MODE); }, "aceMode", "File"},
        {"reference mode", element("referenceMode", "GENOME"),
         [](Context& c) { EXPECT_EQ(c.referenceMode, Context::REFERENCE_GENOME); }, "referenceMode", "Genome"},
        {"words", element("aceReadMode", "trimmed") + element("pairAlignMode", "tab") + element("alignInfoMode", "TRUE"),
         [](Context& c) {
             EXPECT_EQ(c.aceReadMode, Context::ACE_READ_TRIMMED_MODE);
             EXPECT_EQ(c.pairAlignMode, Context::PAIR_ALIGN_TAB);
             EXPECT_EQ(c.alignInfoMode, Context::ALIGN_INFO_TRUE);
         },
         "alignInfoMode", "True"},
        {"text kept exactly", element("VectorDatabase", " /db/vec tor ") + element("screeningDatabase", ""),
         [](Context& c) {
             EXPECT_EQ(c.vectorDatabase, " /db/vec tor ");
             EXPECT_EQ(c.screeningDatabase, "");
         },
         "VectorDatabase", " /db/vec tor "},
        {"sample frequencies outside a master are not written",
         element("minSampleVariantFreqPct", "70") + element("maxSampleVariantFreqPct", "20"),
         [](Context& c) {
             // Both values are read although multiplexMode is off, and a minimum of 70 above a
             // maximum of 20 is accepted here. Only a multiplex master writes them back.
             EXPECT_EQ(c.minSampleVariantFreqPct, 70);
             EXPECT_EQ(c.maxSampleVariantFreqPct, 20);
         },
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFixture fx;
        fx.writeProjectFile(config(c.elements));
        {
            // The inner block ends the Opened object, and with it the lock, before the saved file
            // is examined.
            Opened o(fx);
            c.check(*o.ctx);
            ASSERT_TRUE(o->serialize());
        }
        const auto written = sectionOf(fx.projectFile(), "Config");
        // No case turns multiplexMode on, so saving writes the 51 plain keys however few or
        // repeated the elements in the input were.
        EXPECT_EQ(written.size(), 51u);
        if (*c.writtenKey == '\0') continue;
        // Without this flag a key that is not in the file at all would pass, since the loop would
        // then compare nothing.
        bool found = false;
        for (const auto& kv : written)
            if (kv.first == c.writtenKey) {
                EXPECT_EQ(kv.second, c.written);
                found = true;
            }
        EXPECT_TRUE(found);
    }
}

TEST(ProjectConfig, SeveralSectionsAndUnknownElements) {
    ProjectFixture fx;
    // Names are case-sensitive: MinimumReadLength is unknown, causes a warning and leaves the
    // default 20. truePairDistanceThresh is dropped without a warning. The second Config is read
    // after the first, so numCPU goes from 3 to 5.
    fx.writeProjectFile(project(element("Config", element("numCPU", "3") + element("MinimumReadLength", "30") +
                                                      element("truePairDistanceThresh", "9")) +
                                element("Config", element("numCPU", "5"))));
    // Capturing starts before the project is opened, because the warning comes from the
    // constructor, and ends after saving, so that a warning from writing would show up too.
    testing::internal::CaptureStderr();
    {
        Opened o(fx);
        EXPECT_EQ(o->numCPU, 5);
        EXPECT_EQ(o->minimumReadLength, 20);
        ASSERT_TRUE(o->serialize());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning:  Unrecognized node in JovProject.xml file: \"MinimumReadLength\".\n");
    const std::string text = fx.readProjectFile();
    EXPECT_EQ(text.find("MinimumReadLength"), std::string::npos);
    EXPECT_EQ(text.find("truePairDistanceThresh"), std::string::npos);
    // Equal first and last positions mean the tag does not occur twice: saving writes one section
    // for the two that were read.
    EXPECT_EQ(text.find("<Config>"), text.rfind("<Config>"));
}

TEST(ProjectConfig, OutOfRangeValueStopsAndLeavesTheFileAlone) {
    struct Case {
        std::string elements;
        std::string message;
    };
    // Messages are compared character by character, so a change of wording or spacing in the
    // program has to be repeated here. The name in a message can differ from the element's:
    // overlapMinMatchIdentity is reported as overlapMinMatchPctIdent and largeGenome as
    // largeGenomeMode. Words are shown in upper case, so "yes" appears as YES. "true," fails
    // because the comma belongs to the word, and "1" is not accepted for a flag.
    const Case cases[] = {
        {element("minimumReadLength", "46"),
         "Error:  The value of minimumReadLength in the JovProject.xml file must be between 15 and 45.\n"
         "     The value in the project file is 46\n"},
        {element("overlapSeedLength", "5"),
         "Error:  The value of overlapSeedLength in the JovProject.xml file must be between 6 and 64, inclusive.\n"
         "     The value in the project file is 5\n"},
        {element("overlapMinMatchIdentity", "-1"),
         "Error:  The value of overlapMinMatchPctIdent in the JovProject.xml file must be between 0 and 100, "
         "inclusive.\n     The value in the project file is -1\n"},
        {element("SerialIOMemLimit", "1001"),
         "Error:  The value of SerialIOMemLimit in the JovProject.xml file must be between 0 and 1000.\n"
         "     The value in the project file is 1001\n"},
        {element("overlapMatchDiffScore", "1"),
         "Error:  The value of overlapMatchDiffScore in the JovProject.xml file must be 0 or less than 0.\n"
         "     The value in the project file is 1\n"},
        {element("scaffoldLengthThreshold", "-5"),
         "Error:  The value of scaffoldLengthThreshold in the JovProject.xml file must be 0 or greater.\n"
         "     The value in the project file is -5\n"},
        {element("maxSampleVariantFreqPct", "101"),
         "Error:  The value of maxSampleVariantFreqPct in the JovProject.xml file must be betveen 0 and 100.\n"
         "     The value in the project file is 101\n"},
        {element("ripMode", "yes"),
         "Error:  Unrecognized ripMode in the JovProject.xml file.\n   The value in the project file is YES\n"
         "   The allowed values are true or false (case-insensitive).\n"},
        {element("largeGenome", "true,"),
         "Error:  Unrecognized largeGenomeMode in the JovProject.xml file.\n   The value in the project file is "
         "TRUE,\n   The allowed values are true or false (case-insensitive).\n"},
        {element("isotigDepthSplit", "1"),
         "Error:  Unrecognized isotigDepthSplit in the JovProject.xml file.\n   The value in the project file is 1\n"
         "   The allowed values are true or false (case-insensitive).\n"},
        {element("cDNAMode", "no"),
         "Error:  Unrecognized cDNAMode value in the JovProject.xml file.\n   The value in the project file is NO\n"
         "   The allowed values are true or false (case-insensitive).\n"},
        {element("aceMode", "ace"),
         "Error:  Unrecognized aceMode in the JovProject.xml file.\n   The value in the project file is ACE\n"
         "   The allowed values are None, File, Dir, Consed or Auto (case-insensitive).\n"},
        {element("referenceMode", "rna"),
         "Error:  Unrecognized referenceMode in the JovProject.xml file.\n   The value in the project file is RNA\n"
         "   The allowed values are Auto, cDNA, or Genome (case-insensitive).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elements);
        ProjectFixture fx;
        // A valid numCPU comes first, so reading has already accepted a value when it meets the
        // bad one.
        const std::string before = config(element("numCPU", "2") + c.elements);
        fx.writeProjectFile(before);
        // The child would also save after opening, so a bad value that got past reading would show
        // up as a changed project file.
        const ChildResult r = runInChild([&] {
            Context ctx(fx.dir(), fx.typeWord(), true);
            ctx.serialize();
        });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(fx.readProjectFile(), before);
    }
}

// --- project file ---

TEST(ProjectFile, RoundTripKeepsEverySectionAndValue) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    // These are real files, because the quality companion is looked up on disk and is checked
    // again after reopening.
    const std::string fasta = fx.temp().write("reads.fna", ">r\nACGT\n");
    fx.temp().write("reads.qual", ">r\n20 20 20 20\n");
    // Settings such as minimumReadLength 33 or autoTrimming false differ from their defaults, so
    // one that was not saved would come back visibly different.
    fx.edit([&](Context& c) {
        c.minimumReadLength = 33;
        c.overlapMinMatchLength = 40;
        c.overlapMinMatchLengthIsPercent = true;
        c.overlapMatchDiffScore = -7;
        c.numCPU = 6;
        c.multiplexMode = true;
        c.minSampleVariantFreqPct = 5;
        c.maxSampleVariantFreqPct = 95;
        c.aceMode = Context::ACE_CONSED_MODE;
        // Has to come back as false, because Consed and Consed16 share one mode and only this flag
        // tells them apart.
        c.aceConsed16 = false;
        c.aceReadMode = Context::ACE_READ_RAW_MODE;
        c.pairAlignMode = Context::PAIR_ALIGN_NONE;
        c.alignInfoMode = Context::ALIGN_INFO_FALSE;
        c.referenceMode = Context::REFERENCE_CDNA;
        c.isotigDepthSplit = c.nucleotideFreqTable = c.showSingleReadVariations = c.tesselMappingMode = true;
        c.backwardCompatibleContigging = c.finishMode = c.largeGenome = c.ripMode = true;
        c.heterozygoteMode = c.cDNAMode = c.useSerialIO = c.serialIOMinimizeDisk = true;
        c.autoTrimming = false;
        c.serialIOMemLimit = 12;
        // The characters & and < must be escaped in the XML on saving and restored on reading.
        c.vectorDatabase = "/db/vector & <x>";
        c.targetedRegionFile = "chr1:100-200";
        c.refSetCount = 2;
        c.readSetCount = 4;
        c.refFiles.push_back(new InputFile("/refs/chr1.fna", InputFile::FASTA_FILE, true));
        c.refFiles.push_back(new InputFile("/refs/chr2.fastq", InputFile::FASTQ_FILE, true));

        InputFile* sff = new InputFile(c.sffDir + "/R_1.sff", "/runs/R_1", "R_1", "2", false);
        sff->pairedEnd = true;
        sff->library = "libA";
        sff->rescore = true;
        sff->rescoreConfigFile = "/cfg/rescore.cfg";
        sff->midScheme = "GSMIDs";
        // The first MID has every part. The second has no name and no 3' sequence and carries -2,
        // the value for no allowance, so it shows that optional parts stay absent and that
        // lower-case bases are kept.
        sff->midList = {mid("MID1", "ACGAGTGCGT", 2, "ACGCACTCGT"), mid("", "acgctcgaca", -2)};
        sff->multiplexed = true;
        sff->midsChanged = true;
        c.readFiles.push_back(sff);
        InputFile* fa = new InputFile(false, fasta, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                      InputFile::GENERAL_ACCNO, true);
        c.readFiles.push_back(fa);
        c.readFiles.push_back(new InputFile(false, "/r/SRR000001_2.fastq", InputFile::FASTQ_FILE,
                                            InputFile::ILLUMINA_SCORES, InputFile::SRA_ACCNO, false));
        c.readFiles.push_back(new InputFile(false, "/r/x.fastq", InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                            InputFile::SRAJOV_ACCNO, false));
    });
    // Taken before the project is opened again, as the reference for the comparison at the end.
    const std::string first = fx.readProjectFile();

    Opened o(fx);
    // This reference and the file pointers taken below point into the Context that o owns, so they
    // are valid only while o exists.
    Context& c = *o.ctx;
    EXPECT_EQ(c.minimumReadLength, 33);
    EXPECT_TRUE(c.overlapMinMatchLengthIsPercent);
    EXPECT_EQ(c.overlapMatchDiffScore, -7);
    EXPECT_EQ(c.aceMode, Context::ACE_CONSED_MODE);
    EXPECT_FALSE(c.aceConsed16);
    EXPECT_EQ(c.referenceMode, Context::REFERENCE_CDNA);
    EXPECT_TRUE(c.cDNAMode && c.ripMode && c.serialIOMinimizeDisk && c.multiplexMode);
    EXPECT_FALSE(c.autoTrimming);
    EXPECT_EQ(c.minSampleVariantFreqPct, 5);
    EXPECT_EQ(c.vectorDatabase, "/db/vector & <x>");
    EXPECT_FALSE(c.dateCreated.empty());
    EXPECT_EQ(c.refSetCount, 2);
    EXPECT_EQ(c.readSetCount, 4);

    ASSERT_EQ(c.refFiles.size(), 2u);
    EXPECT_TRUE(c.refFiles[0]->isRefSeq() && c.refFiles[0]->isFastaFile());
    EXPECT_EQ(c.refFiles[0]->displayName, "chr1.fna");
    EXPECT_TRUE(c.refFiles[1]->isFastqFile());
    // A Fastq read file does report qualities, but a reference does not, and that must still hold
    // after reading back.
    EXPECT_FALSE(c.refFiles[1]->hasQual());

    ASSERT_EQ(c.readFiles.size(), 4u);
    const InputFile* sff = c.readFiles[0];
    EXPECT_TRUE(sff->isSFFFile());
    // The saved entry names the link in SFFDirFilename; the expected full path is that name below
    // the project's sffDir.
    EXPECT_EQ(sff->projectFilePath, c.sffDir + "/R_1.sff");
    EXPECT_EQ(sff->sffDirFilename, "R_1.sff");
    EXPECT_EQ(sff->path, "/runs/R_1");
    EXPECT_EQ(sff->displayName, "R_1, region 2");
    EXPECT_TRUE(sff->pairedEnd && sff->rescore && sff->multiplexed && sff->midsChanged);
    EXPECT_EQ(sff->library, "libA");
    EXPECT_EQ(sff->rescoreConfigFile, "/cfg/rescore.cfg");
    EXPECT_EQ(sff->midScheme, "GSMIDs");
    ASSERT_EQ(sff->midList.size(), 2u);
    EXPECT_EQ(sff->midList[0].nameKey, "MID1");
    EXPECT_EQ(sff->midList[0].numErrors, 2);
    EXPECT_TRUE(sff->midList[0].hasThreepSeq);
    EXPECT_EQ(sff->midList[0].threepSeq, "ACGCACTCGT");
    EXPECT_EQ(sff->midList[0].threepNumErrors, 2);
    EXPECT_EQ(sff->midList[1].name, "");
    EXPECT_EQ(sff->midList[1].seq, "acgctcgaca");
    EXPECT_EQ(sff->midList[1].numErrors, -2);
    EXPECT_FALSE(sff->midList[1].hasThreepSeq);

    const InputFile* fa = c.readFiles[1];
    EXPECT_TRUE(fa->isFastaFile() && fa->removeFlag && fa->hasQual());
    EXPECT_EQ(fa->qualPath, fx.temp().file("reads.qual"));
    EXPECT_FALSE(fa->multiplexed);
    EXPECT_EQ(c.readFiles[2]->fastqScoreType, InputFile::ILLUMINA_SCORES);
    EXPECT_EQ(c.readFiles[2]->fastqAccnoType, InputFile::SRA_ACCNO);
    EXPECT_EQ(c.readFiles[3]->fastqScoreType, InputFile::STANDARD_SCORES);
    EXPECT_EQ(c.readFiles[3]->fastqAccnoType, InputFile::SRAJOV_ACCNO);

    // Writing what was read reproduces the file but for the modification date.
    ASSERT_TRUE(c.serialize());
    EXPECT_EQ(withoutModified(fx.readProjectFile()), withoutModified(first));
}

TEST(ProjectFile, ElementsWrittenByFileKind) {
    ProjectFixture fx;
    // The path need not exist for saving. With no quality file beside it and no MIDs, the entry
    // shows just the basic elements.
    const std::string fasta = "/nowhere/a.fna";
    fx.edit([&](Context& c) {
        c.readFiles.push_back(new InputFile(false, fasta, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                            InputFile::GENERAL_ACCNO, false));
        c.readFiles.push_back(new InputFile(c.sffDir + "/b.sff", "/d/b.sff", "", "", false));
    });
    XMLnode* doc = readXMLFile(fx.projectFile());
    // The walk below relies on the root having a ReadFiles element, because it compares names
    // without testing for the end of the list.
    XMLnode* reads = doc->getFirstChild()->getFirstChild();
    while (reads->name != "ReadFiles") reads = reads->getNextSibling();
    std::vector<std::vector<std::string>> names;
    // The first child of ReadFiles is the count and not a File element, so the loop starts at the
    // second child.
    for (XMLnode* f = reads->getFirstChild()->getNextSibling(); f != nullptr; f = f->getNextSibling()) {
        names.emplace_back();
        for (XMLnode* e = f->getFirstChild(); e != nullptr; e = e->getNextSibling()) names.back().push_back(e->name);
    }
    deleteTree(doc);
    // The order of the elements is part of the check. An SFF entry begins with its link name and
    // otherwise has the same elements as a FASTA entry; unset options such as a library or a MID
    // list leave no element behind.
    const std::vector<std::vector<std::string>> expected = {
        {"Path", "Type", "IsPairedEnd", "Rescore", "removeFlag"},
        {"SFFDirFilename", "Path", "Type", "IsPairedEnd", "Rescore", "removeFlag"},
    };
    EXPECT_EQ(names, expected);
}

TEST(ProjectFile, ReadingRules) {
    ProjectFixture fx;
    // Case matters for some elements and not for others: IsPairedEnd "TRUE" sets its flag but
    // removeFlag "TRUE" does not, and a reference accepts "fastq" while the read file with "fasta"
    // ends up as Fastq. A count that is not a number gives 0. RescoreConfigFile takes effect only
    // when Rescore is on, so "/c" is kept for the second file and dropped for the first.
    const std::string files =
        element("ReferenceFiles", element("VelGenomeCount", "x") +
                                      element("File", element("Path", "/r/a.fna") + element("Type", "fastq"))) +
        element("ReadFiles",
                element("SetReadCount", "7") +
                    element("File", element("Path", "/r/b.fna") + element("Type", "fasta") +
                                        element("IsPairedEnd", "TRUE") + element("removeFlag", "TRUE") +
                                        element("Rescore", "false") + element("RescoreConfigFile", "/c") +
                                        element("IsFastaFile", "true")) +
                    element("File", element("SFFDirFilename", "x.sff") + element("Path", "/r/x.sff") +
                                        element("Type", "Fasta") + element("Rescore", "True") +
                                        element("RescoreConfigFile", "/c") + element("removeFlag", "true"))) +
        element("Extra", "1");
    fx.writeProjectFile(project(files));
    testing::internal::CaptureStderr();
    Opened o(fx);
    // Unknown names are reported in document order, inside a File and directly under the root
    // alike, and reading goes on after each of them.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning:  Unrecognized node in JovProject.xml file: \"IsFastaFile\".\n"
              "Warning:  Unrecognized node in JovProject.xml file: \"Extra\".\n");
    EXPECT_EQ(o->refSetCount, 0);
    EXPECT_EQ(o->readSetCount, 7);
    ASSERT_EQ(o->refFiles.size(), 1u);
    EXPECT_TRUE(o->refFiles[0]->isFastqFile());
    ASSERT_EQ(o->readFiles.size(), 2u);
    const InputFile* b = o->readFiles[0];
    EXPECT_TRUE(b->isFastqFile());  // read-file types are case-sensitive
    EXPECT_TRUE(b->pairedEnd);
    EXPECT_FALSE(b->removeFlag);
    EXPECT_FALSE(b->rescore);
    EXPECT_EQ(b->rescoreConfigFile, "");
    const InputFile* x = o->readFiles[1];
    EXPECT_TRUE(x->isFastaFile());  // a later Type overrides the SFF link's kind
    EXPECT_TRUE(x->rescore && x->removeFlag);
    EXPECT_EQ(x->rescoreConfigFile, "/c");
}

TEST(ProjectFile, EmptyProjectAndDates) {
    ProjectFixture fx;
    // A root without any section is valid input: lists stay empty, counts are 0, and both dates
    // are empty until the project is saved.
    fx.writeProjectFile(project(""));
    Opened o(fx);
    EXPECT_TRUE(o->readFiles.empty() && o->refFiles.empty());
    EXPECT_EQ(o->readSetCount, 0);
    EXPECT_TRUE(o->dateCreated.empty() && o->dateModified.empty());
    ASSERT_TRUE(o->serialize());
    const auto info = sectionOf(fx.projectFile(), "ProjectInformation");
    // The section holds the project type, directory, creation date, modification date and software
    // version, in this order, and the indexes below depend on it.
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0], std::make_pair(std::string("ProjectType"), std::string("Mapping")));
    EXPECT_EQ(info[1].second, o->projectDir);
    EXPECT_EQ(info[2].second, info[3].second);  // created == modified on a first write
    EXPECT_EQ(info[2].second.size(), 24u);      // ctime form without its line end
    EXPECT_EQ(info[4], std::make_pair(std::string("SoftwareVersion"), std::string("2.7 (20120228_1408)")));
}

TEST(ProjectFile, BadFilesStop) {
    struct Case {
        const char* what;
        std::string xml;
        std::string message;  // exact error text, or a fragment when partial
        bool partial;
    };
    // The partial cases look for the text of a failed internal check. It contains __null because
    // that is what NULL expands to under GCC and Clang, so the fragment depends on the compiler. A
    // link name is joined to the SFF directory, and "../../x.sff" would lead out of it. An entry
    // of type SFF with no link name is refused with the same message and an empty name.
    const Case cases[] = {
        {"reference type", project(element("ReferenceFiles", element("File", element("Type", "SFF")))),
         "Error:  Unrecognized fasta file type in the JovProject.xml file.\n   The value in the project file is SFF\n"
         "   The allowed values are Fasta or Fastq (case-insensitive).\n",
         false},
        {"wrong root", "<Project><Config></Config></Project>\n",
         "node != __null && node->getName() == \"TrelvanProject\"", true},
        {"empty file", "", "node != __null && node->getName() == \"TrelvanProject\"", true},
        {"link name with a slash",
         project(element("ReadFiles", element("File", element("SFFDirFilename", "../../x.sff")))),
         "Error:  Invalid SFF link name in the JovProject.xml file:  \"../../x.sff\"\n", false},
        {"SFF without link name", project(element("ReadFiles", element("File", element("Type", "SFF")))),
         "Error:  Invalid SFF link name in the JovProject.xml file:  \"\"\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFixture fx;
        fx.writeProjectFile(c.xml);
        // Constructing the Context is enough to trigger the stop, so nothing else is called in the
        // child.
        const ChildResult r = runInChild([&] { Context ctx(fx.dir(), fx.typeWord(), true); });
        EXPECT_EQ(r.status, 255);
        if (c.partial)
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, c.message);
        // A file that is refused must stay as it was, which includes the wrong root and the empty
        // file.
        EXPECT_EQ(fx.readProjectFile(), c.xml);
    }
    // A missing project file is the same internal error.
    ProjectFixture fx;
    unlink(fx.projectFile().c_str());
    const ChildResult r = runInChild([&] { Context ctx(fx.dir(), fx.typeWord(), true); });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("TrelvanProject"), std::string::npos) << r.err;
}

TEST(ProjectFile, FailedWriteReportsFalseAndKeepsTheOldFile) {
    // The type directory is missing: nothing can be written.
    TempDir tmp("velpf");
    // false keeps the constructor from reading, since the new temporary directory holds no project
    // file.
    Context bare(tmp.path(), "mapping", false);
    EXPECT_FALSE(bare.serialize());

    // The project file's place is taken by a directory: the rename fails, no temporary is left.
    ProjectFixture fx;
    // The name has to be free before mkdir can take it, because mkdir fails on an existing file.
    unlink(fx.projectFile().c_str());
    ASSERT_EQ(mkdir(fx.projectFile().c_str(), 0777), 0);
    Context ctx(fx.dir(), fx.typeWord(), false);
    // Saving writes the new text under another name and then renames it into place. rename cannot
    // replace a directory with a regular file, so the failure comes at the last step, when a
    // temporary file already exists and has to be removed again.
    EXPECT_FALSE(ctx.serialize());
    struct stat st;
    EXPECT_EQ(stat(fx.projectFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Collects the directory's entries, one name to a line, so a failed check can print them and a
    // search for part of a name covers them all.
    std::string names;
    DIR* d = opendir(fx.typeDir().c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent* e = readdir(d)) names += std::string(e->d_name) + "\n";
    closedir(d);
    EXPECT_EQ(names.find(".new"), std::string::npos) << names;
    EXPECT_EQ(names.find(".tmp"), std::string::npos) << names;
}

// --- multiplex section ---

TEST(ProjectFile, MultiplexElements) {
    ProjectFixture fx;
    fx.edit([](Context& c) {
        InputFile* f = new InputFile(false, "/r/a.fastq", InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                     InputFile::GENERAL_ACCNO, false);
        // The first MID uses every optional part. The second has neither name nor 3' sequence, and
        // its -2 is the value for which no Error element is written.
        f->midList = {mid("mid1", "ACGT", 1, "TTGCA"), mid("", "GGCC", -2)};
        f->multiplexed = true;
        c.readFiles.push_back(f);
        InputFile* g = new InputFile(false, "/r/b.fastq", InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                     InputFile::GENERAL_ACCNO, false);
        g->midScheme = "unused";  // no MIDs: no Multiplex element at all
        g->midsChanged = true;
        c.readFiles.push_back(g);
    });
    const std::string text = fx.readProjectFile();
    // The first file has MIDs but an empty scheme, and the second has a scheme but no MIDs; in
    // neither case is Scheme or Changed written.
    EXPECT_EQ(text.find("Scheme"), std::string::npos);
    EXPECT_EQ(text.find("Changed"), std::string::npos);
    // find and rfind also agree when a tag is absent, since both give npos. For Multiplex the
    // position check below then fails, and for Error and Name the values read back show that they
    // were written.
    EXPECT_EQ(text.find("<Multiplex>"), text.rfind("<Multiplex>"));
    EXPECT_EQ(text.find("<Error>"), text.rfind("<Error>"));  // only the first MID has one
    EXPECT_EQ(text.find("<Name>"), text.rfind("<Name>"));
    EXPECT_LT(text.find("<Multiplex>"), text.find("/r/b.fastq"));  // last child of the first file

    Opened o(fx);
    const InputFile* f = o->readFiles[0];
    ASSERT_EQ(f->midList.size(), 2u);
    EXPECT_EQ(f->midList[0].name, "mid1");
    EXPECT_EQ(f->midList[0].nameKey, "MID1");
    EXPECT_EQ(f->midList[0].numErrors, 1);
    EXPECT_EQ(f->midList[1].nameKey, "");
    // An absent Error element reads back as -2, the same value that was left out on saving, so the
    // round trip loses nothing.
    EXPECT_EQ(f->midList[1].numErrors, -2);
    EXPECT_FALSE(f->midList[1].hasThreepSeq);
    EXPECT_EQ(f->midList[1].threepNumErrors, 0);
    EXPECT_FALSE(f->midsChanged);
    // The scheme set on the second file is not kept, because without MIDs there was no Multiplex
    // element to hold it.
    EXPECT_TRUE(o->readFiles[1]->midScheme.empty());
}

TEST(ProjectFile, MultiplexReadingRules) {
    ProjectFixture fx;
    // "x2" is not a number, so it causes a warning and the MID stays with -2, which allows exact
    // matches only. An unknown element inside a MID is reported like anywhere else. Changed says
    // "True" beside an empty Scheme, and midsChanged still ends up false. One MID is enough to
    // mark the file as multiplexed.
    fx.writeProjectFile(project(element(
        "ReadFiles",
        element("File", element("Path", "/r/a.fna") +
                            element("Multiplex", element("Changed", "True") + element("Scheme", "") +
                                                     element("MID", element("Seq", "ACGT") + element("Error", "x2") +
                                                                        element("Bad", "1")))))));
    testing::internal::CaptureStderr();
    Opened o(fx);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning:  Invalid value in JovProject.xml file Error=x2.\n"
              "Warning:  Unrecognized node in JovProject.xml file: \"Bad\".\n");
    const InputFile* f = o->readFiles[0];
    EXPECT_FALSE(f->midsChanged);
    EXPECT_TRUE(f->multiplexed);
    ASSERT_EQ(f->midList.size(), 1u);
    EXPECT_EQ(f->midList[0].numErrors, -2);
}

TEST(ProjectFile, NonIubMidSequenceStops) {
    {
        SCOPED_TRACE("reading");
        ProjectFixture fx;
        // Positions count from 0, so the Z in ACZT is at 2. The detail goes to standard output and
        // the message about the project file to standard error, so both streams are compared.
        const std::string xml = project(element(
            "ReadFiles", element("File", element("Path", "/r/a.fna") +
                                             element("Multiplex", element("MID", element("Seq", "ACZT"))))));
        fx.writeProjectFile(xml);
        const ChildResult r = runInChild([&] { Context ctx(fx.dir(), fx.typeWord(), true); });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "Error:  SeqUtil::checkDnaSeq : non-IUB char: (Z) at position 2 .\n");
        EXPECT_EQ(r.err, "Error:  Invalid format of JovProject.xml file (invalid DNA multiplex sequence).\n");
    }
    {
        SCOPED_TRACE("writing");
        ProjectFixture fx;
        // The fixture has already written a project file, and this copy shows later that the stop
        // came before that file was replaced.
        const std::string before = fx.readProjectFile();
        const ChildResult r = runInChild([&] {
            Context ctx(fx.dir(), fx.typeWord(), true);
            InputFile* f = new InputFile(false, "/r/a.fastq", InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                         InputFile::GENERAL_ACCNO, false);
            // Set directly in memory, so the bad sequence passes no check until serialize is
            // called. The "!" is at position 2.
            f->midList = {mid("m", "AC!T", 1)};
            ctx.readFiles.push_back(f);
            ctx.serialize();
        });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "Error:  SeqUtil::checkDnaSeq : non-IUB char: (!) at position 2 .\n");
        // Saving prints its own text, which is not the one used on reading, and it is compared
        // exactly as printed.
        EXPECT_EQ(r.err, "Error:  Invalid format of JovProject.xml file (invalid DNA multipex sequence).\n");
        EXPECT_EQ(fx.readProjectFile(), before);
    }
}

// --- sample list of a multiplex master ---

TEST(ProjectFile, SubProjectPaths) {
    ProjectFixture fx(ProjectFixture::ASSEMBLY);
    fx.edit([](Context& c) { c.multiplexMode = true; });
    // The line starting with # and the blank line give no path. A sample name is the text before
    // the first tab, so the S1 line yields S1. A line without a tab is taken whole, blanks
    // included, and "S2 whole line" becomes one directory name.
    fx.temp().write("proj/assembly/.multiplexingMetadata",
                    "#Sample\tMID\tFiles\tOther\n\nS1\tMID1\t/r/a.sff\tx\nS2 whole line\n");
    Opened o(fx);
    // Paths are added to the caller's list, so an entry that is already there stays in front.
    std::vector<std::string> paths = {"kept"};
    o->getMultiplexSubprojectPaths(paths);
    const std::vector<std::string> expected = {"kept", o->typeDir + "/S1", o->typeDir + "/S2 whole line"};
    EXPECT_EQ(paths, expected);
}

TEST(ProjectFile, SubProjectPathsRefuseUnsafeNames) {
    struct Case {
        const char* line;
        const char* name;
    };
    // A sample name is appended to the type directory, so "..", and "../evil" with it, would lead
    // out of that directory, "." would be the directory itself, and "a/b" would lie a level
    // deeper. A line that begins with a tab gives an empty name, which is refused as well.
    const Case cases[] = {{"\tMID1\tf\tx\n", ""}, {"../evil\tMID\tf\tx\n", "../evil"}, {"..\n", ".."},
                          {".\tM\n", "."},         {"a/b\tM\n", "a/b"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ProjectFixture fx(ProjectFixture::ASSEMBLY);
        fx.edit([](Context& ctx) { ctx.multiplexMode = true; });
        const std::string list = fx.temp().write("proj/assembly/.multiplexingMetadata", std::string("S1\tM\n") + c.line);
        // The S1 line before the bad one is valid, so the check has to cover later lines and not
        // just the first.
        const ChildResult r = runInChild([&] {
            Context ctx(fx.dir(), fx.typeWord(), true);
            std::vector<std::string> paths;
            ctx.getMultiplexSubprojectPaths(paths);
        });
        EXPECT_EQ(r.status, 255);
        // Opened is a temporary here and lives until the end of the statement, long enough for its
        // path to be copied into the expected text. By then the child has ended.
        EXPECT_EQ(r.err, std::string("Error:  Invalid sample name \"") + c.name +
                             "\" in multiplex project tsv file:  " + Opened(fx)->multiplexingMetadataPath + "\n");
    }
}

TEST(ProjectFile, SubProjectPathsNeedAMasterAndTheList) {
    ProjectFixture fx(ProjectFixture::ASSEMBLY);
    // The project is not a master yet and the list does not exist either. The error names
    // isMultiplexMode(), so the mode is checked before the list is opened.
    ChildResult r = runInChild([&] {
        Context ctx(fx.dir(), fx.typeWord(), true);
        std::vector<std::string> paths;
        ctx.getMultiplexSubprojectPaths(paths);
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("isMultiplexMode()"), std::string::npos) << r.err;

    // Now the mode is right and only the list is absent, which gives a message with the path of
    // the file instead of a failed internal check.
    fx.edit([](Context& c) { c.multiplexMode = true; });
    r = runInChild([&] {
        Context ctx(fx.dir(), fx.typeWord(), true);
        std::vector<std::string> paths;
        ctx.getMultiplexSubprojectPaths(paths);
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Error: Unable to read multiplex project tsv file:  " + Opened(fx)->typeDir +
                         "/.multiplexingMetadata\n");
}
