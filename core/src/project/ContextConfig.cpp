// The "Config" section of the project file: reading with range checks, writing every key.
#include "project/Context.h"

#include <cctype>
#include <cstring>

#include "util/Failure.h"
#include "util/Util.h"
#include "util/XMLnode.h"

namespace {
// Decides how an element's text is parsed and which member pointer of its Key is used.
// LENGTH_OR_PERCENT_KEY fills two members from one text, and IGNORED_KEY accepts an element
// without storing anything.
enum Kind { INT_KEY, LENGTH_OR_PERCENT_KEY, FLAG_KEY, WORD_KEY, TEXT_KEY, IGNORED_KEY };

// How a key's message takes its arguments.
enum MessageForm {
    MSG_VALUE,            // integer: (value)
    MSG_RANGE_VALUE,      // integer: (low, high, value)
    MSG_NAME_VALUE,       // integer: (element name, value)
    MSG_FLAG_OWN,         // flag: (VALUE, "true", "false")
    MSG_FLAG_NAMED,       // flag: (element name, VALUE, "true", "false")
};

// One accepted word of a WORD_KEY. The upper-case form is needed because firstWordUpper converts
// the file's text before the comparison, while the written form keeps the spelling used in the
// file.
struct Word {
    const char* upper;    // compared against
    const char* written;  // written back
    // The value stored in the member. Two rows may share a code if consed16 tells them apart.
    int code;
    int consed16;         // -1 leaves aceConsed16, else its new value
};

struct WordSet {
    // The order counts when writing, where the first row that fits the current state is used.
    std::vector<Word> words;
    // Kept apart from the rows because the message may list the words in another order or leave
    // one out. Its size must match the %s conversions that follow the value in the message.
    std::vector<const char*> messageArgs;  // the words the message offers, in its order
};

// One row describes an element for both directions: processConfiguration and
// serializeConfiguration run off the same table, so a setting added there is read and written
// alike. Of the three member pointers, at most the one that fits the kind is set, and the others
// are null and must not be followed.
struct Key {
    const char* name;
    Kind kind;
    int32_t Context::*intMember;
    bool Context::*boolMember;
    std::string Context::*textMember;
    // Inclusive limits, looked at for INT_KEY only. Other kinds carry values here that nothing
    // reads.
    int low, high;
    // A printf format handed to die. Because it comes from a table, its conversions must be
    // matched by hand to the arguments that the form passes.
    const char* message;
    MessageForm form;
    // Set for WORD_KEY alone, and followed there without a null test.
    const WordSet* words;
    bool multiplexOnly;  // written only in a multiplex master project
};

// Used for a side without a limit: an int cannot fall outside these, so the comparison on that
// side never rejects.
constexpr int kMin = INT32_MIN, kMax = INT32_MAX;

// The first %s takes the element name, so this text needs MSG_FLAG_NAMED. With MSG_FLAG_OWN the
// value would land in the name's place and the last conversion would have no argument.
const char kMsgFlag[] =
    "Error:  Unrecognized %s in the JovProject.xml file.\n   The value in the project file is %s\n"
    "   The allowed values are %s or %s (case-insensitive).\n";
// Takes the same four arguments as kMsgFlag and therefore also needs MSG_FLAG_NAMED.
const char kMsgFlagValue[] =
    "Error:  Unrecognized %s value in the JovProject.xml file.\n   The value in the project file is %s\n"
    "   The allowed values are %s or %s (case-insensitive).\n";
// Shared by both sample frequency limits, which is why the element name is an argument and the
// rows use MSG_NAME_VALUE.
const char kMsgSampleFreq[] =
    "Error:  The value of %s in the JovProject.xml file must be betveen 0 and 100.\n"
    "     The value in the project file is %d\n";

// Two rows store ACE_CONSED_MODE and differ only in the flag: the ACE_CONSED_16 word sets
// aceConsed16 and the ACE_CONSED word clears it. The other words leave the flag as it was. The
// message offers five of the six words, without ACE_CONSED_16.
const WordSet kAceWords{{{ACE_CONSED_16_UC, ACE_CONSED_16, Context::ACE_CONSED_MODE, 1},
                         {NO_ACE_UC, NO_ACE, Context::NO_ACE_MODE, -1},
                         {ACE_FILE_UC, ACE_FILE, Context::ACE_FILE_MODE, -1},
                         {ACE_DIR_UC, ACE_DIR, Context::ACE_DIR_MODE, -1},
                         {ACE_AUTO_UC, ACE_AUTO, Context::ACE_AUTO_MODE, -1},
                         {ACE_CONSED_UC, ACE_CONSED, Context::ACE_CONSED_MODE, 0}},
                        {NO_ACE, ACE_FILE, ACE_DIR, ACE_CONSED, ACE_AUTO}};
// A -1 in the last column keeps this setting from touching aceConsed16, which belongs to aceMode.
// The same holds for the three sets below.
const WordSet kAceReadWords{{{ACE_READ_DEFAULT_UC, ACE_READ_DEFAULT, Context::ACE_READ_DEFAULT_MODE, -1},
                             {ACE_READ_RAW_UC, ACE_READ_RAW, Context::ACE_READ_RAW_MODE, -1},
                             {ACE_READ_TRIMMED_UC, ACE_READ_TRIMMED, Context::ACE_READ_TRIMMED_MODE, -1}},
                            {ACE_READ_DEFAULT, ACE_READ_RAW, ACE_READ_TRIMMED}};
const WordSet kPairAlignWords{{{PAIR_ALIGN_MODE_NONE_UC, PAIR_ALIGN_MODE_NONE, Context::PAIR_ALIGN_NONE, -1},
                               {PAIR_ALIGN_MODE_TAB_UC, PAIR_ALIGN_MODE_TAB, Context::PAIR_ALIGN_TAB, -1},
                               {PAIR_ALIGN_MODE_TEXT_UC, PAIR_ALIGN_MODE_TEXT, Context::PAIR_ALIGN_TEXT, -1}},
                              {PAIR_ALIGN_MODE_NONE, PAIR_ALIGN_MODE_TAB, PAIR_ALIGN_MODE_TEXT}};
const WordSet kAlignInfoWords{{{NO_ALIGN_INFO_UC, NO_ALIGN_INFO, Context::ALIGN_INFO_FALSE, -1},
                               {DO_ALIGN_INFO_UC, DO_ALIGN_INFO, Context::ALIGN_INFO_TRUE, -1},
                               {AUTO_ALIGN_INFO_UC, AUTO_ALIGN_INFO, Context::ALIGN_INFO_AUTO, -1}},
                              {NO_ALIGN_INFO, DO_ALIGN_INFO, AUTO_ALIGN_INFO}};
// The message names the cDNA word before the gDNA word, unlike the rows. That is harmless, as the
// second list serves the message only.
const WordSet kReferenceWords{{{AUTO_REFERENCE_MODE_UC, AUTO_REFERENCE_MODE, Context::REFERENCE_AUTO, -1},
                               {GDNA_REFERENCE_MODE_UC, GDNA_REFERENCE_MODE, Context::REFERENCE_GENOME, -1},
                               {CDNA_REFERENCE_MODE_UC, CDNA_REFERENCE_MODE, Context::REFERENCE_CDNA, -1}},
                              {AUTO_REFERENCE_MODE, CDNA_REFERENCE_MODE, GDNA_REFERENCE_MODE}};

// The default form suits messages that already contain the setting's name and need just the
// rejected number.
Key intKey(const char* name, int32_t Context::*m, int low, int high, const char* msg, MessageForm form = MSG_VALUE) {
    return Key{name, INT_KEY, m, nullptr, nullptr, low, high, msg, form, nullptr, false};
}
// The default form is for messages with the setting's name in their text. Shared messages have to
// ask for MSG_FLAG_NAMED.
Key flagKey(const char* name, bool Context::*m, const char* msg, MessageForm form = MSG_FLAG_OWN) {
    return Key{name, FLAG_KEY, nullptr, m, nullptr, 0, 0, msg, form, nullptr, false};
}
// Keeps the address of the word set, so the set must outlive the table. The namespace-level
// constants do, a temporary would not.
Key wordKey(const char* name, int32_t Context::*m, const WordSet& w, const char* msg) {
    return Key{name, WORD_KEY, m, nullptr, nullptr, 0, 0, msg, MSG_VALUE, &w, false};
}
// Carries no message because text is stored without a check.
Key textKey(const char* name, std::string Context::*m) {
    return Key{name, TEXT_KEY, nullptr, nullptr, m, 0, 0, nullptr, MSG_VALUE, nullptr, false};
}
// Works on its own copy of the row and returns it, so it can wrap another builder's result inside
// the table.
Key multiplexOnly(Key k) {
    k.multiplexOnly = true;
    return k;
}

// Every key in the order the section is written; the last one is read and never written.
const std::vector<Key>& keys() {
    // Built once, on the first call, and unchanged afterwards, so the row pointers from findKey
    // stay valid. Moving a row changes the order in the written file but not how a file is read.
    // Names must be unique, since findKey stops at the first match.
    static const std::vector<Key> table = {
        intKey(MINIMUM_READ_LENGTH, &Context::minimumReadLength, 15, 45,
               "Error:  The value of minimumReadLength in the JovProject.xml file must be between 15 and 45.\n"
               "     The value in the project file is %d\n"),
        intKey(OVERLAP_SEED_STEP, &Context::overlapSeedStep, 1, kMax,
               "Error:  The value of overlapSeedStep in the JovProject.xml file must be 1 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(OVERLAP_SEED_LENGTH, &Context::overlapSeedLength, 6, 64,
               "Error:  The value of overlapSeedLength in the JovProject.xml file must be between %d and %d, "
               "inclusive.\n     The value in the project file is %d\n",
               MSG_RANGE_VALUE),
        intKey(OVERLAP_MIN_SEED_COUNT, &Context::overlapMinSeedCount, 1, kMax,
               "Error:  The value of overlapMinSeedCount in the JovProject.xml file must be 1 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(OVERLAP_SEED_HIT_LIMIT, &Context::overlapSeedHitLimit, 1, kMax,
               "Error:  The value of overlapSeedHitLimit in the JovProject.xml file must be 1 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(OVERLAP_HIT_POSITION_LIMIT, &Context::overlapHitPositionLimit, 1, kMax,
               "Error:  The value of overlapHitPositionLimit in the JovProject.xml file must be 1 or greater.\n"
               "     The value in the project file is %d\n"),
        Key{OVERLAP_MIN_MATCH_LENGTH, LENGTH_OR_PERCENT_KEY, &Context::overlapMinMatchLength, nullptr, nullptr,
            kMin, kMax, nullptr, MSG_VALUE, nullptr, false},
        intKey(OVERLAP_MIN_MATCH_PCT_IDENT, &Context::overlapMinMatchIdentity, 0, 100,
               "Error:  The value of overlapMinMatchPctIdent in the JovProject.xml file must be between 0 and 100, "
               "inclusive.\n     The value in the project file is %d\n"),
        intKey(OVERLAP_MATCH_IDENT_SCORE, &Context::overlapMatchIdentScore, 0, kMax,
               "Error:  The value of overlapMatchIdentScore in the JovProject.xml file cannot be negative.\n"
               "     The value in the project file is %d\n"),
        intKey(OVERLAP_MATCH_DIFF_SCORE, &Context::overlapMatchDiffScore, kMin, 0,
               "Error:  The value of overlapMatchDiffScore in the JovProject.xml file must be 0 or less than 0.\n"
               "     The value in the project file is %d\n"),
        intKey(OVERLAP_MATCH_UNIQUE_THRESH, &Context::overlapMatchUniqueThresh, 0, kMax,
               "Error:  The value of overlapMatchUniqueThresh in the JovProject.xml file cannot be negative.\n"
               "     The value in the project file is %d\n"),
        intKey(ISOGROUP_THRESH, &Context::isogroupThresh, 0, kMax,
               "Error:  The value of isogroupThresh in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(ISOTIG_THRESH, &Context::isotigThresh, 0, kMax,
               "Error:  The value of isotigThresh in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(ISOTIG_CONTIG_COUNT_THRESH, &Context::isotigContigCountThresh, 0, kMax,
               "Error:  The value of isotigContigCountThresh in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(ISOTIG_CONTIG_LENGTH_THRESH, &Context::isotigContigLengthThresh, 0, kMax,
               "Error:  The value of isotigContigLengthThresh in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n"),
        flagKey(ISOTIG_SPLIT, &Context::isotigDepthSplit, kMsgFlag, MSG_FLAG_NAMED),
        wordKey(ACEMODE, &Context::aceMode, kAceWords,
                "Error:  Unrecognized aceMode in the JovProject.xml file.\n   The value in the project file is %s\n"
                "   The allowed values are %s, %s, %s, %s or %s (case-insensitive).\n"),
        wordKey(ACE_READ_MODE, &Context::aceReadMode, kAceReadWords,
                "Error:  Unrecognized aceReadMode in the JovProject.xml file.\n   The value in the project file is %s\n"
                "   The allowed values are %s, %s or %s (case-insensitive).\n"),
        wordKey(OUTPUT_PAIR_ALIGN_MODE, &Context::pairAlignMode, kPairAlignWords,
                "Error:  Unrecognized pairAlignMode in the JovProject.xml file.\n   The value in the project file is %s\n"
                "   The allowed values are %s, %s, or %s (case-insensitive).\n"),
        wordKey(ALIGN_INFO_MODE, &Context::alignInfoMode, kAlignInfoWords,
                "Error:  Unrecognized alignInfoMode in the JovProject.xml file.\n   The value in the project file is %s\n"
                "   The allowed values are %s, %s, or %s (case-insensitive).\n"),
        flagKey(NUCLEOTIDE_FREQ_TBL, &Context::nucleotideFreqTable, kMsgFlag, MSG_FLAG_NAMED),
        intKey(MAP_MIN_CONTIG_DEPTH, &Context::mapMinContigDepth, 1, kMax,
               "Error:  The value of mapMinContigDepth in the JovProject.xml file must be 1 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(ALL_CONTIG_THRESH, &Context::allContigThresh, 0, kMax,
               "Error:  The value of allContigThresh in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(LARGE_CONTIG_THRESH, &Context::largeContigThresh, 1, kMax,
               "Error:  The value of largeContigThresh in the JovProject.xml file must be 1 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(EXPECTED_DEPTH, &Context::expectedDepth, 0, kMax,
               "Error:  The value of expectedDepth in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n"),
        flagKey(CDNA_MODE_NODE, &Context::cDNAMode, kMsgFlagValue, MSG_FLAG_NAMED),
        wordKey(REFERENCE_MODE, &Context::referenceMode, kReferenceWords,
                "Error:  Unrecognized referenceMode in the JovProject.xml file.\n   The value in the project file is %s\n"
                "   The allowed values are %s, %s, or %s (case-insensitive).\n"),
        flagKey(LARGE_GENOME, &Context::largeGenome,
                "Error:  Unrecognized largeGenomeMode in the JovProject.xml file.\n   The value in the project file is %s\n"
                "   The allowed values are %s or %s (case-insensitive).\n"),
        flagKey(MULTIPLEX_MODE, &Context::multiplexMode, kMsgFlagValue, MSG_FLAG_NAMED),
        multiplexOnly(intKey(MIN_SAMPLE_VAR_FREQ, &Context::minSampleVariantFreqPct, 0, 100, kMsgSampleFreq,
                             MSG_NAME_VALUE)),
        multiplexOnly(intKey(MAX_SAMPLE_VAR_FREQ, &Context::maxSampleVariantFreqPct, 0, 100, kMsgSampleFreq,
                             MSG_NAME_VALUE)),
        flagKey(RIP_MODE, &Context::ripMode,
                "Error:  Unrecognized ripMode in the JovProject.xml file.\n   The value in the project file is %s\n"
                "   The allowed values are %s or %s (case-insensitive).\n"),
        flagKey(HETEROZYGOTE_MODE, &Context::heterozygoteMode,
                "Error:  Unrecognized heterozygoteMode in the JovProject.xml file.\n   The value in the project file is %s\n"
                "   The allowed values are %s or %s (case-insensitive).\n"),
        intKey(SCAFFOLD_LEN_THRESH, &Context::scaffoldLengthThreshold, 0, kMax,
               "Error:  The value of %s in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n",
               MSG_NAME_VALUE),
        intKey(ASSEMBLER_BATCH_SIZE, &Context::assemblerBatchSize, 0, kMax,
               "Error:  The value of assemblerBatchSize in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n"),
        intKey(NUM_CPU, &Context::numCPU, 0, kMax,
               "Error:  The value of numCPU in the JovProject.xml file must be 0 or greater.\n"
               "     The value in the project file is %d\n"),
        flagKey(SINGLE_READ, &Context::showSingleReadVariations,
                "Error:  Unrecognized showSingleReadVariations in the JovProject.xml file.\n"
                "   The value in the project file is %s\n   The allowed values are %s or %s (case-insensitive).\n"),
        flagKey(TESSEL, &Context::tesselMappingMode,
                "Error:  Unrecognized tesselMappingMode in the JovProject.xml file.\n"
                "   The value in the project file is %s\n   The allowed values are %s or %s (case-insensitive).\n"),
        flagKey(BACK_COMPATIBLE_CONTIGGING, &Context::backwardCompatibleContigging,
                "Error:  Unrecognized backwardCompatibleContigging in the JovProject.xml file.\n"
                "   The value in the project file is %s\n   The allowed values are %s or %s (case-insensitive).\n"),
        flagKey(FINISH_MODE, &Context::finishMode,
                "Error:  Unrecognized finishMode in the JovProject.xml file.\n"
                "   The value in the project file is %s\n   The allowed values are %s or %s (case-insensitive).\n"),
        flagKey(AUTO_TRIMMING, &Context::autoTrimming,
                "Error:  Unrecognized autoTrimming in the JovProject.xml file.\n"
                "   The value in the project file is %s\n   The allowed values are %s or %s (case-insensitive).\n"),
        textKey(VECTOR_DATABASE, &Context::vectorDatabase),
        textKey(SCREENING_DATABASE, &Context::screeningDatabase),
        textKey(HAPLOTYPE_FILE, &Context::haplotypeFile),
        textKey(TARGETED_REGION_FILE, &Context::targetedRegionFile),
        textKey(ANNOTATION_FILE, &Context::annotationFile),
        textKey(KNOWN_SNP_FILE, &Context::knownSNPFile),
        textKey(ACCNO_RENAMING_FILE, &Context::accessionRenameFile),
        textKey(FILTER_EXCLUDE_FILE, &Context::filterExcludeFile),
        textKey(FILTER_INCLUDE_FILE, &Context::filterIncludeFile),
        flagKey(USE_SIO, &Context::useSerialIO,
                "Error:  Unrecognized UseSerialIO in the JovProject.xml file.\n"
                "   The value in the project file is %s\n   The allowed values are %s or %s (case-insensitive).\n"),
        flagKey(SIO_MINIMIZE_DISK, &Context::serialIOMinimizeDisk,
                "Error:  Unrecognized SerialIOMinimizeDisk in the JovProject.xml file.\n"
                "   The value in the project file is %s\n   The allowed values are %s or %s (case-insensitive).\n"),
        intKey(SIO_MEM_LIMIT, &Context::serialIOMemLimit, 0, 1000,
               "Error:  The value of SerialIOMemLimit in the JovProject.xml file must be between 0 and 1000.\n"
               "     The value in the project file is %d\n"),
        Key{TRUE_PAIR_DISTANCE_THRESH, IGNORED_KEY, nullptr, nullptr, nullptr, 0, 0, nullptr, MSG_VALUE, nullptr,
            false},
    };
    return table;
}

// The comparison is exact and case-sensitive, unlike that of flag and mode words. Null tells the
// caller that the element is unknown.
const Key* findKey(const std::string& name) {
    for (const Key& k : keys())
        if (name == k.name) return &k;
    return nullptr;
}

// The first run of non-blank characters, upper-cased; empty when there is none.
std::string firstWordUpper(const std::string& text) {
    // The casts below are needed because isspace is undefined for negative char values, which
    // bytes above 127 can be.
    size_t i = 0;
    while (i < text.size() && isspace((unsigned char)text[i])) ++i;
    // Marks the end of the word. For "  true no" i is 2 and j is 6, so four characters are taken
    // and the result is "TRUE"; what follows the word is ignored.
    size_t j = i;
    while (j < text.size() && !isspace((unsigned char)text[j])) ++j;
    std::string w = text.substr(i, j - i);
    toUpperCase(w);
    return w;
}

// The "%d" scan that also reports whether '%' follows the last digit directly.
bool scanLengthOrPercent(const std::string& text, int& value, bool& percent) {
    // On false, percent has not been set, so the caller must not use the outputs. After a success
    // the text is walked again, only to find where the digits end.
    if (!str2int(text, value)) return false;
    size_t i = 0;
    while (i < text.size() && isspace((unsigned char)text[i])) ++i;
    // Steps over at most one sign.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && isdigit((unsigned char)text[i])) ++i;
    // The length test comes first because a bare number such as "40" leaves i at the end. For "
    // 40%" i stops at 3, on the percent sign, and the result is true; for "40 %" it stops on the
    // blank and the result is false.
    percent = i < text.size() && text[i] == '%';
    return true;
}
}  // namespace

// Applies the section on top of the current members without resetting any. Absent elements
// therefore leave their settings alone, and of a repeated element the last usable one wins.
void Context::processConfiguration(XMLnode* config) {
    if (config == nullptr) return;
    for (XMLnode* child = config->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const std::string& name = child->name;
        const std::string& text = child->value;
        const Key* k = findKey(name);
        // An unknown element costs a warning but not the load, so a file with additional elements
        // can still be opened.
        if (k == nullptr) {
            warn("Warning:  Unrecognized node in JovProject.xml file: \"%s\".\n", name.c_str());
            continue;
        }
        switch (k->kind) {
        case INT_KEY: {
            // Parsed into a local first, so the member changes only after the range check.
            int v = 0;
            if (!str2int(text, v)) break;  // not a number: the member keeps its value
            // The limits themselves are allowed. minimumReadLength has 15 and 45, so 45 is stored
            // and 46 ends in die.
            if (v < k->low || v > k->high) {
                // Each branch passes the arguments its form promises to the message. A new form
                // needs its own branch here, or it falls into the last one and gets the value
                // alone.
                if (k->form == MSG_RANGE_VALUE)
                    die(k->message, k->low, k->high, v);
                else if (k->form == MSG_NAME_VALUE)
                    die(k->message, name.c_str(), v);
                else
                    die(k->message, v);
                // Keeps the rejected value out of the member if die returns, and leaves the rest
                // of the section unread.
                return;
            }
            // The row's member pointer selects which field of this context is set, which lets one
            // case serve all the integer settings.
            this->*(k->intMember) = v;
            break;
        }
        case LENGTH_OR_PERCENT_KEY: {
            int v = 0;
            bool percent = false;
            // Text without a number leaves both the length and its unit as they were, so the two
            // stay a matching pair.
            if (!scanLengthOrPercent(text, v, percent)) break;
            // Stored directly rather than through the row's pointer, since two members belong
            // together, and without a range check.
            overlapMinMatchLength = v;
            // Assigned for plain numbers too: "60%" gives 60 and true, and a later "60" gives 60
            // and false, so an earlier percent setting does not linger.
            overlapMinMatchLengthIsPercent = percent;
            break;
        }
        case FLAG_KEY: {
            const std::string w = firstWordUpper(text);
            // A blank element is not an error and keeps the current value.
            if (w.empty()) break;
            if (w == TRUE_STRING_UC) {
                this->*(k->boolMember) = true;
            } else if (w == FALSE_STRING_UC) {
                this->*(k->boolMember) = false;
            } else {
                // The message quotes the upper-cased first word, not the text exactly as it stands
                // in the file.
                if (k->form == MSG_FLAG_NAMED)
                    die(k->message, name.c_str(), w.c_str(), TRUE_STRING, FALSE_STRING);
                else
                    die(k->message, w.c_str(), TRUE_STRING, FALSE_STRING);
                return;
            }
            break;
        }
        case WORD_KEY: {
            const std::string w = firstWordUpper(text);
            // As with flags, a blank element keeps the current mode. This matters for a mode that
            // was written out as an empty element.
            if (w.empty()) break;
            const Word* found = nullptr;
            for (const Word& word : k->words->words)
                if (w == word.upper) {
                    found = &word;
                    break;
                }
            if (found == nullptr) {
                // The number of offered words selects the call, because a variadic call cannot
                // take its arguments from a vector. The branches cover five and three words; a set
                // of another size needs a branch of its own.
                const std::vector<const char*>& a = k->words->messageArgs;
                if (a.size() == 5)
                    die(k->message, w.c_str(), a[0], a[1], a[2], a[3], a[4]);
                else
                    die(k->message, w.c_str(), a[0], a[1], a[2]);
                return;
            }
            // Reached only with a matching row, so the mode and the flag below change together or
            // not at all.
            this->*(k->intMember) = found->code;
            // A row with -1 skips this. Otherwise 1 turns the flag on and 0 turns it off.
            if (found->consed16 >= 0) aceConsed16 = found->consed16 == 1;
            break;
        }
        case TEXT_KEY:
            // Taken whole, with no trimming and no first-word rule. Unlike in the other kinds, an
            // empty element clears the member instead of keeping it.
            this->*(k->textMember) = text;
            break;
        case IGNORED_KEY:
            // Having a row at all is what spares this element the unrecognized-node warning.
            break;
        }
    }
}

// Writes the settings in table order under one new element of root. Values are not checked here,
// so a member set out of range elsewhere is written as it is and rejected at the next read: a
// numCPU of -1 would end that read in die.
void Context::serializeConfiguration(XMLnode* root) {
    XMLnode* config = new XMLnode(CONFIG);
    for (const Key& k : keys()) {
        if (k.kind == IGNORED_KEY) continue;
        // Leaves out the two sample frequency limits unless multiplexMode is on. Reading has no
        // such condition, so the limits are accepted whenever they are present.
        if (k.multiplexOnly && !multiplexMode) continue;
        std::string text;
        switch (k.kind) {
        case INT_KEY:
            text = itos(this->*(k.intMember));
            break;
        case LENGTH_OR_PERCENT_KEY:
            // The sign follows the digits directly because scanLengthOrPercent accepts it nowhere
            // else. 40 with the flag set becomes "40%" and reads back as the same pair.
            text = itos(overlapMinMatchLength) + (overlapMinMatchLengthIsPercent ? "%" : "");
            break;
        case FLAG_KEY:
            text = this->*(k.boolMember) ? TRUE_STRING : FALSE_STRING;
            break;
        case WORD_KEY: {
            const int code = this->*(k.intMember);
            // Goes from the stored code back to a word. The first row that passes both tests below
            // is taken.
            for (const Word& w : k.words->words) {
                if (w.code != code) continue;
                // Separates the rows that share a code. For ACE_CONSED_MODE with aceConsed16
                // false, the ACE_CONSED_16 row is skipped because its 1 disagrees, and the
                // ACE_CONSED row with 0 is used. Rows with -1 are not tested against the flag.
                if (w.consed16 >= 0 && (w.consed16 == 1) != aceConsed16) continue;
                text = w.written;
                break;
            }
            break;  // a code outside the list is written as an empty element
        }
        case TEXT_KEY:
            text = this->*(k.textMember);
            break;
        case IGNORED_KEY:
            break;
        }
        // Added even when the text is empty. Reading that back clears a text setting, which
        // restores its empty value, but leaves a mode at whatever it was before.
        config->addChild(new XMLnode(k.name, text));
    }
    root->addChild(config);
}
