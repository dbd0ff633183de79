/*
 * Parses the command line for a family of programs that share one option table. The constructor
 * copies the arguments, loads the tables and finds out from the program's name which options it
 * accepts and which usage text it shows. parse() then stores the leading options as text, checks
 * them against the accepted list and the exclusive groups, and returns where the other arguments
 * begin; the getters convert the text only when asked. The two adjustment methods change the
 * loaded table, so they count only between construction and parse(). Errors are printed with the
 * usage text and end in safeExit().
 */
#include "options/OptionParser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "util/Failure.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {

// A given value of -2 cannot be told from an absent one by its number alone; hasOption() settles
// which it was.
const int kIntNull = -2;  // INTNULL: absent or non-numeric value

// Marks the usage piece that is replaced by the recognised program name.
const char* const kProgramName = nullptr;

// The constant form of a row. setOptionsMetadata() copies it into optionsMetadata, because a
// program may need to change how an option is read without touching the shared table.
struct OptionRow {
    const char* name;
    bool takesValue, isInteger, validForMapping, validForAssembly;
    // Both bounds are inclusive and matter only for integer options: minlen with 15 and 45 takes
    // 15 and 45 but refuses 46.
    int32_t minValue, maxValue;
};

// The one option table shared by every program: name, takes value, integer, mapping, assembly,
// range (0, 0 = any integer).
const OptionRow kOptionTable[] = {
    {"a",          true,  true,  true,  true,  0, 0},
    {"aca",        false, false, false, true,  0, 0},
    {"accno",      true,  false, true,  false, 0, 0},
    {"ace",        false, false, true,  true,  0, 0},
    {"acedir",     false, false, true,  true,  0, 0},
    {"acg",        false, false, false, true,  0, 0},
    {"acl",        false, false, false, true,  0, 0},
    {"acs",        false, false, false, true,  0, 0},
    {"ad",         false, false, true,  true,  0, 0},
    {"ads",        true,  true,  true,  true,  0, 0},
    {"ais",        true,  true,  true,  true,  0, 0},
    {"alignout",   false, false, true,  true,  0, 0},
    {"als",        false, false, true,  false, 0, 0},
    {"annot",      true,  false, true,  false, 0, 0},
    {"ar",         false, false, true,  true,  0, 0},
    {"artifact",   false, false, false, true,  0, 0},
    {"at",         false, false, true,  true,  0, 0},
    {"b",          true,  true,  false, true,  0, 0},
    {"bam",        false, false, true,  true,  0, 0},
    {"bamsub",     false, false, true,  true,  0, 0},
    {"batchsize",  true,  true,  true,  true,  0, 0},
    {"bcc",        false, false, false, true,  0, 0},
    {"cdna",       false, false, true,  true,  0, 0},
    {"checkcons",  false, false, false, true,  0, 0},
    {"clear",      false, false, true,  true,  0, 0},
    {"consed",     false, false, true,  true,  0, 0},
    {"consed16",   false, false, true,  true,  0, 0},
    {"cpu",        true,  true,  true,  true,  0, 0},
    {"cref",       false, false, true,  false, 0, 0},
    {"custom",     true,  false, true,  true,  0, 0},
    {"d",          true,  true,  true,  false, 0, 0},
    {"datapath",   true,  false, true,  true,  0, 0},
    {"dip",        false, false, false, true,  0, 0},
    {"dotalign",   false, false, true,  true,  0, 0},
    {"e",          true,  true,  true,  true,  0, 0},
    {"edit",       true,  false, false, true,  0, 0},
    {"editgaps",   false, false, false, true,  0, 0},
    {"fd",         false, false, true,  false, 0, 0},
    {"fe",         true,  false, true,  true,  0, 0},
    {"fi",         true,  false, true,  true,  0, 0},
    {"finish",     false, false, false, true,  0, 0},
    {"force",      false, false, true,  true,  0, 0},
    {"gref",       false, false, true,  false, 0, 0},
    {"gui",        false, false, true,  true,  0, 0},
    {"hap",        true,  false, true,  false, 0, 0},
    {"het",        false, false, false, true,  0, 0},
    {"hsl",        true,  true,  true,  false, 0, 0},
    {"icc",        true,  true,  false, true,  0, 0},
    {"icl",        true,  true,  false, true,  0, 0},
    {"ig",         true,  true,  false, true,  0, 0},
    {"incr",       false, false, false, true,  0, 0},
    {"info",       false, false, true,  true,  0, 0},
    {"infoall",    false, false, true,  true,  0, 0},
    {"isplit",     false, false, false, true,  0, 0},
    {"it",         true,  true,  false, true,  0, 0},
    {"l",          true,  true,  true,  true,  0, 0},
    {"large",      false, false, false, true,  0, 0},
    {"lib",        true,  false, true,  true,  0, 0},
    {"m",          false, false, true,  true,  0, 0},
    {"mallinfo",   false, false, true,  true,  0, 0},
    {"mask",       false, false, true,  false, 0, 0},
    {"maxd",       true,  true,  true,  false, 0, 0},
    {"maxsvf",     true,  true,  true,  true,  0, 0},
    {"mcf",        true,  false, true,  true,  0, 0},
    {"meth",       false, false, true,  false, 0, 0},
    {"mi",         true,  true,  true,  true,  0, 0},
    {"minlen",     true,  true,  true,  true,  15, 45},
    {"minsvf",     true,  true,  true,  true,  0, 0},
    {"ml",         true,  false, true,  true,  0, 0},
    {"mrerun",     true,  false, true,  true,  0, 0},
    {"multi",      false, false, true,  true,  0, 0},
    {"multisub",   false, false, true,  true,  0, 0},
    {"n",          false, false, true,  false, 0, 0},
    {"newq",       false, false, true,  false, 0, 0},
    {"nft",        false, false, true,  false, 0, 0},
    {"no",         false, false, true,  true,  0, 0},
    {"noa",        false, false, true,  true,  0, 0},
    {"noaccno",    false, false, true,  false, 0, 0},
    {"noace",      false, false, true,  true,  0, 0},
    {"noannot",    false, false, true,  false, 0, 0},
    {"nobam",      false, false, true,  true,  0, 0},
    {"nobcc",      false, false, false, true,  0, 0},
    {"nobig",      false, false, true,  true,  0, 0},
    {"noc",        false, false, true,  true,  0, 0},
    {"nocutlinker",false, false, true,  true,  0, 0},
    {"nod",        false, false, false, true,  0, 0},
    {"nofe",       false, false, true,  true,  0, 0},
    {"nofi",       false, false, true,  true,  0, 0},
    {"nofinish",   false, false, false, true,  0, 0},
    {"noglob",     false, false, true,  true,  0, 0},
    {"nohap",      false, false, true,  false, 0, 0},
    {"nohet",      false, false, false, true,  0, 0},
    {"noinfo",     false, false, true,  true,  0, 0},
    {"noisplit",   false, false, false, true,  0, 0},
    {"nolarge",    false, false, false, true,  0, 0},
    {"nometh",     false, false, true,  false, 0, 0},
    {"non",        false, false, true,  false, 0, 0},
    {"nonft",      false, false, true,  false, 0, 0},
    {"nop",        false, false, true,  true,  0, 0},
    {"nopw",       false, false, true,  true,  0, 0},
    {"noqueue",    false, false, false, true,  0, 0},
    {"nor",        false, false, true,  true,  0, 0},
    {"noreg",      false, false, true,  false, 0, 0},
    {"norip",      false, false, false, true,  0, 0},
    {"nosio",      false, false, true,  true,  0, 0},
    {"nosnp",      false, false, true,  false, 0, 0},
    {"nosort",     false, false, false, false, 0, 0},
    {"nosrv",      false, false, true,  false, 0, 0},
    {"nosv",       false, false, true,  false, 0, 0},
    {"not",        false, false, true,  true,  0, 0},
    {"notessel",   false, false, true,  false, 0, 0},
    {"notrim",     false, false, true,  true,  0, 0},
    {"nov",        false, false, true,  true,  0, 0},
    {"novs",       false, false, true,  true,  0, 0},
    {"novt",       false, false, true,  true,  0, 0},
    {"np",         false, false, true,  true,  0, 0},
    {"npa",        false, false, true,  true,  0, 0},
    {"npd",        false, false, true,  true,  0, 0},
    {"npo",        false, false, true,  true,  0, 0},
    {"nps",        false, false, true,  true,  0, 0},
    {"npseq",      true,  false, false, true,  0, 0},
    {"npv",        false, false, true,  true,  0, 0},
    {"nrm",        false, false, true,  true,  0, 0},
    {"numn",       true,  true,  true,  true,  0, 0},
    {"numsamples", true,  true,  true,  true,  0, 10},
    {"o",          true,  false, true,  true,  0, 0},
    {"optcfg",     true,  false, true,  true,  0, 0},
    {"ovc",        true,  false, true,  true,  0, 0},
    {"p",          false, false, true,  true,  0, 0},
    {"pair",       false, false, true,  true,  0, 0},
    {"pairdist",   false, false, false, true,  0, 0},
    {"pairt",      false, false, true,  true,  0, 0},
    {"phase",      false, false, false, true,  0, 0},
    {"phaseb",     false, false, true,  true,  0, 0},
    {"phasec",     false, false, true,  true,  0, 0},
    {"poor",       false, false, true,  true,  0, 0},
    {"prs",        false, false, true,  false, 0, 0},
    {"pt",         false, false, true,  true,  0, 0},
    {"qo",         false, false, true,  true,  0, 0},
    {"quiet",      false, false, true,  true,  0, 0},
    {"r",          false, false, true,  true,  0, 0},
    {"random",     false, false, true,  false, 0, 0},
    {"rcf",        true,  false, true,  true,  0, 0},
    {"rd",         false, false, false, true,  0, 0},
    {"reg",        true,  false, true,  false, 0, 0},
    {"relink",     false, false, true,  true,  0, 0},
    {"repfill",    false, false, false, true,  0, 0},
    {"reps",       false, false, false, true,  0, 0},
    {"rescore",    false, false, true,  true,  0, 0},
    {"rip",        false, false, false, true,  0, 0},
    {"rst",        true,  true,  true,  false, 0, 0},
    {"s",          true,  true,  false, true,  0, 0},
    {"sc",         true,  true,  true,  true,  0, 0},
    {"scaffold",   false, false, false, true,  0, 0},
    {"scfcmd",     true,  false, true,  true,  0, 0},
    {"short",      false, false, true,  true,  0, 0},
    {"sio",        false, false, true,  true,  0, 0},
    {"siod",       false, false, true,  true,  0, 0},
    {"siom",       true,  true,  true,  true,  1, 1000},
    {"sl",         true,  true,  true,  true,  0, 0},
    {"snp",        true,  false, true,  false, 0, 0},
    {"sqo",        false, false, true,  true,  0, 0},
    {"srv",        false, false, true,  true,  0, 0},
    {"ss",         true,  true,  true,  true,  0, 0},
    {"stopjoin",   false, false, false, true,  0, 0},
    {"str",        true,  false, true,  false, 0, 0},
    {"t",          true,  false, true,  true,  0, 0},
    {"tessel",     false, false, true,  false, 0, 0},
    {"timeinfo",   false, false, true,  true,  0, 0},
    {"tr",         false, false, true,  true,  0, 0},
    {"trim",       false, false, true,  true,  0, 0},
    {"tsv",        true,  false, true,  true,  0, 0},
    {"ud",         false, false, true,  true,  0, 0},
    {"ulimit",     true,  true,  true,  true,  0, 0},
    {"urt",        false, false, false, true,  0, 0},
    {"v",          true,  false, true,  true,  0, 0},
    {"verbose",    false, false, true,  true,  0, 0},
    {"vs",         true,  false, true,  true,  0, 0},
    {"vt",         true,  false, true,  true,  0, 0},
};

// Exclusive groups: at most one option of each may be given.
const char* const kExclusiveGroups[] = {
    "ace, noace, acedir, consed, consed16",
    "ar, at, ad",
    "acg, aca, acl, acs",
    "bam, nobam",
    "bamsub, nobam",
    "pair, pt, pairt, nop",
    "info, infoall, noinfo",
    "sio, siom, siod, nosio",
    "cref, gref",
    "isplit, noisplit",
    "nft, nonft",
};

// Each program's accepted options (blank-separated) and usage-text pieces. The array order is
// the fixed program order used for recognition: no name may contain another.
struct CommandSet {
    // Looked for anywhere inside the program's file name, so a prefix or suffix around it does no
    // harm.
    const char* name;
    // Split at blanks. Where a list is spread over several literals, each one but the last has to
    // end in a blank, or two names would fuse into one.
    const char* accepted;
    // The pieces are joined without separators, and a null piece stands for the program name.
    std::vector<const char*> usage;
};

// A new option needs a row in kOptionTable as well as its name in the lists here: parse() refuses
// a name without a row, and validateOptions() one that the running program does not list.
const CommandSet kCommandSets[] = {
    {"velImport",
     "custom d lib mcf noglob nor nosort np p r",
     {
        "Usage:  ",
        kProgramName,
        " [options] [projectDir] [MID_List@](sfffile | fnafile | [regions:]analysisDirectory)...\n",
        "Options:\n",
        "   -p             - These runs/files contain Jov paired reads\n",
        "   -lib libname   - Default paired-end library to use for these files\n",
        "   -mcf filename  - Location of multiplex config file\n\n",
        "\n",
        "The project directory may either be specified on the command line, or\n",
        "the program will check the current working directory to see if it is\n",
        "a project directory (or the mapping/assembly sub-directory), and use it\n",
        "if so.\n",
     }},
    {"velBarcodes",
     "clear custom d datapath lib mcf noglob nor nosort np p r tsv",
     {
        "Usage:  ",
        kProgramName,
        " -tsv sampleTable.tsv [-datapath datapath] projectDir [runs]\n",
        "This command adds a tab-delimited file of MID sample informtaion to the project.\n",
        "If the file has only 2 columns, runs must be specified on the command line.\n",
        "If the file has three columns, runs specified on the command line will be ignored.\n",
        "If -datapath is specified, the datapath will be prepended to all runs.\n",
     }},
    {"velMoveGenome",
     "relink verbose",
     {
        "Usage:  ",
        kProgramName,
        " { [-relink] [-verbose] } [projectDir] RefSeqOldPath RefSeqNewPath\n",
        "Options:\n",
        "   -relink       - Changes path of one or more RefSeq files with that path\n",
        "                   in a mapping project\n",
        "   -verbose      - Outputs additional info about RefSeq files being changed.\n",
        "                   If specified more than once on command-line, it will just\n",
        "                   output details details about what will be changed without\n",
        "                   doing actual changes.\n",
        "\n",
        "This command changes path of one or more existing reference sequence files\n",
        "containing \"old\" path into a \"new\" path in a given mapping project. Path\n",
        "names should not contain file names. No wild (joker) characters are allowed\n",
        "in the path names.\n",
        "The path arguments should be specified as they appear in the project's XML\n",
        "file (i.e. full path to their physical location should be used).\n",
        "The -verbose option will just list project's RefSeq files info if no -relink\n",
        "option and arguments are specified.\n",
     }},
    {"velMoveReads",
     "np p relink verbose",
     {
        "Usage:  ",
        kProgramName,
        " { -p | -np } [projectDir] readfile...\n",
        "        ",
        kProgramName,
        " { -relink [-verbose] } [projectDir] ReadFileOldPath ReadFileNewPath\n",
        "Options:\n",
        "   -p            - These runs/files contain Jov paired reads\n",
        "   -verbose      - Outputs additional info about read files being changed.\n",
        "                   If specified more than once, it will just output details\n",
        "                   about what is changing without doing actual changes.\n",
        "\n",
        "In the first mode (with either -p or -np), this command changes the paired-end\n",
        "read status for one or more read data files.",
        "\n",
        "The readfile arguments should be specified as follows:\n",
        "   - SFF filenames as they appear in the project's \"sff\" sub-dir\n",
        "   - Fasta files using the full path to their physical location.\n",
        "In the second mode (using -relink option and optionally -verbose), it will\n",
        "change the path of one or more existing read files containing \"old\" path\n",
        "into a \"new\" path in a given project. Path names should not contain file\n",
        "names. No wild (joker) characters are allowed in the path names.\n",
        "The path arguments should be specified as they appear in the project's XML\n",
        "file (i.e. full path to their physical location should be used for both sff\n",
        "and non-sff (fasta and fastq) files).\n",
        "The -verbose option will just list project's read files info if no -relink \n",
        "option and arguments are specified.\n",
     }},
    {"velInit",
     "cdna force multi t",
     {
        "Usage:  ",
        "velFreshRefAlign/velFreshDenovo",
        " [projectDirectory]\n",
        "\n",
        "These two commands create a new mapping or assembly project, and initialize\n",
        "the project files/sub-directories.  If the directory does not exist, it will\n",
        "be created.  If no directory is given on the command line, a new directory\n",
        "named \"P_date_time_velRefAlign\" or \"P_date_time_velDenovo\" (where \"date\"\n",
        "and \"time\" are the current date and time) will be created in the current\n",
        "working directory.\n",
     }},
    {"velQuery",
     "",
     {
        "Usage:  ",
        kProgramName,
        " [options] [projectDirectory] \n",
        "\nOptions: \n",
        "       options           To be specified...\n",
        "       projectDirectory  Specifies the project directory.  If not specified,\n",
        "                         the current directory is used.\n\n",
        "This command is an internal program to be used only by the Kora Mapper\n",
        "and Kora Assembler GUI software.  It is not for command-line use.\n",
     }},
    {"velmor",
     "a aca accno ace acedir acg acl acs ad ads ais alignout als annot ar artifact at b bam "
     "bamsub batchsize bcc checkcons consed consed16 cpu cref d dip dotalign e edit editgaps "
     "fd fe fi finish gref gui hap het hsl icc icl ig incr info infoall isplit it l large "
     "lib m mallinfo mask maxd maxsvf meth mi minlen minsvf ml mrerun multisub n newq nft no "
     "noa noaccno noace noannot nobam nobcc nobig noc nocutlinker nod nofe nofi nofinish "
     "nohap nohet noinfo noisplit nolarge nometh non nonft nop nopw noqueue nor noreg norip "
     "nosio nosnp nosrv nosv not notessel notrim nov novs novt np npa npd npo nps npseq npv "
     "numn numsamples optcfg ovc p pair pairdist pairt phase phaseb phasec poor prs pt qo "
     "quiet r rcf rd reg repfill reps rescore rip rst s sc scaffold scfcmd short sio siod "
     "siom sl snp sqo srv ss stopjoin str tessel timeinfo tr trim ud ulimit urt v verbose vs "
     "vt",
     {
        "Usage:  velLaunch [projectDirectory]\n",
     }},
    {"velExclude",
     "",
     {
        "Usage:  ",
        kProgramName,
        " [projectDir] readfile...\n",
        "\n",
        "This command removes one or more read data files from a mapping/assembly\n",
        "project.  The readfile arguments should be specified as follows:\n",
        "   - SFF filenames as they appear in the project's \"sff\" sub-dir\n",
        "   - Fasta files using the full path to their physical location\n",
     }},
    {"velDenovo",
     "a aca ace acedir acg acl acs ad ads ais alignout ar artifact at b bam bamsub batchsize "
     "bcc cdna checkcons consed consed16 cpu datapath dip dotalign e edit editgaps fe fi "
     "finish force het icc icl ig incr info infoall isplit it l large lib m mallinfo maxsvf "
     "mcf mi minlen minsvf ml mrerun multi multisub nft no noa noace nobam nobig noc "
     "nocutlinker nod nofe nofi nohet noinfo noisplit nonft nopw noqueue nor norip nosio not "
     "notrim np npa npd npo nps npseq npv nrm numn o optcfg ovc p pair pairdist pairt phase "
     "phaseb phasec poor qo rcf rd repfill reps rescore rip s sc scaffold scfcmd short sio "
     "siod siom sl sqo ss stopjoin timeinfo tr tsv ud ulimit urt v verbose vs vt",
     {
        "Usage:  ",
        kProgramName,
        " [-o projdir] [-nrm] [-p (sfffile | [regionlist:]analysisDir)]...",
        " (sfffile | [regionlist:]analysisDir)...\n",
     }},
    {"velRefAlign",
     "a accno ace acedir ad ads ais alignout als annot ar at bam bamsub batchsize cdna "
     "consed consed16 cpu cref d datapath dotalign e fd fe fi force gref hap hsl info "
     "infoall l m mallinfo mask maxd maxsvf mcf meth mi minlen minsvf ml mrerun multi "
     "multisub n newq nft no noa noace noannot nobam nobig noc nocutlinker nofe nofi nohap "
     "noinfo nonft nopw nor nosio nosnp nosv not notrim np npa npd npo nps npv nrm numn o "
     "optcfg ovc p pair pairt phaseb phasec poor prs qo random rcf reg rescore rst sc scfcmd "
     "short sio siod siom sl snp sqo srv ss tessel timeinfo tr tsv ud ulimit v verbose vs vt",
     {
        "Usage:  ",
        kProgramName,
        " [-o projdir] [-nrm] refFastaFile (sfffile | [regionlist:]analysisDir)...\n",
     }},
    {"velLaunch",
     "a aca accno ace acedir acg acl acs ad ads ais alignout als annot ar artifact at b bam "
     "bamsub batchsize bcc checkcons consed consed16 cpu cref d dip dotalign e edit editgaps "
     "fd fe fi finish gref gui het hsl icc icl ig incr info infoall isplit it l large lib m "
     "mallinfo mask maxd maxsvf meth mi minlen minsvf ml mrerun multi n newq nft no noa "
     "noaccno noace noannot nobam nobcc nobig noc nocutlinker nod nofe nofi nofinish nohap "
     "nohet noinfo noisplit nolarge nometh non nonft nop nopw noqueue nor noreg norip nosio "
     "nosnp nosrv nosv not notessel notrim nov novs novt np npa npd npo nps npseq npv numn "
     "optcfg ovc p pair pairdist pairt phase phaseb phasec poor prs pt qo r rcf rd reg "
     "repfill reps rescore rip rst s sc scaffold scfcmd short sio siod siom sl snp sqo srv "
     "ss stopjoin tessel timeinfo tr trim ud ulimit urt v verbose vs vt",
     {
        "Usage:  ",
        kProgramName,
        " [projectDirectory]\n",
     }},
    {"velGenome",
     "clear cref gref random",
     {
        "Usage:  ",
        kProgramName,
        " [projectDir] [fastafile | directory | genomename]...\n",
        "Options:\n",
        "   -cref   - For cDNA projects, treat the reference as a transcriptome\n",
        "   -gref   - For cDNA projects, treat the reference as a genome\n",
        "   -random - For a GoldenPath database, include the *_random.fa\n",
        "                 and *_hap_*.fa files in what is used as the reference\n",
        "\n",
        "This command resets the reference sequence for a mapping project.\n",
        "It takes one or more FASTA files, directories (where all of the FASTA\n",
        "files in the directories will be used) or GoldenPath genome names (if\n",
        "the GOLDENPATH environment variable has been set to the location of\n",
        "downloaded GoldenPath genome directory trees.\n",
        "\n",
        "Running this command will result in a recomputation of the mapping\n",
        "alignments the next time velLaunch is executed.  (All existing\n",
        "results will be removed).\n",
     }},
    {"velHalt",
     "quiet",
     {
        "Usage:  ",
        kProgramName,
        " [projectDir]\n",
        "\n",
        "This command adds a signal to a mapping/assembly project to tell\n",
        "the running computation to stop processing.  At the computation's\n",
        "next checkpoint, it will stop.\n",
     }},
};

// Compares whole names, unlike recogniseCommand(). The result points into the constant array, so
// it stays valid for the life of the process.
const CommandSet* findCommandSet(const std::string& name) {
    for (const CommandSet& set : kCommandSets)
        if (name == set.name)
            return &set;
    return nullptr;
}

// The "%d" conversion: optional white space, optional sign, decimal digits, the rest ignored.
// Unlike sscanf, a number that does not fit an int fails instead of wrapping around, so that an
// out-of-range value can never pass a range check.
bool scanInt(const char* s, int& out) {
    // The casts matter here and below: the character tests are undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    while (isspace(static_cast<unsigned char>(*s)))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-')
        negative = *s++ == '-';
    // At least one digit is required, so an empty text, a lone sign and plain words fail. out is
    // written only on success.
    if (!isdigit(static_cast<unsigned char>(*s)))
        return false;
    // Wider than int, so that a value just past the int range can be seen before it is narrowed.
    int64_t v = 0;
    for (; isdigit(static_cast<unsigned char>(*s)); ++s) {
        v = v * 10 + (*s - '0');
        // One more than INT_MAX is let through for now, because -2147483648 needs it before the
        // sign is applied. Testing after each digit also keeps v itself from overflowing on long
        // input.
        if (v > static_cast<int64_t>(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    // Refuses the positive 2147483648 that the loop had to let pass.
    if (v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Text after the number is ignored, so "12abc" gives 12, while "abc" and an empty text give
// kIntNull.
int intOrNull(const std::string& s) {
    int v;
    return scanInt(s.c_str(), v) ? v : kIntNull;
}

// POSIX basename: the last component, trailing slashes ignored; "/" stays "/", "" gives ".".
std::string baseName(const std::string& path) {
    if (path.empty())
        return ".";
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "/";
    // The search starts at the last character that is not a slash, so trailing slashes are not
    // taken for the separator: "/usr/bin/tool/" gives "tool". A path without a slash is returned
    // from its start.
    size_t start = path.find_last_of('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return path.substr(start, end + 1 - start);
}

}  // namespace

// Despite its name this is an ordering and not an equality test: it is true if a sorts before b. A
// container that uses it treats two names as the same when neither sorts before the other. Case
// counts, and bytes compare as unsigned.
bool OptionParser::OptionEqualKeyFn::operator()(const std::string& a, const std::string& b) const {
    return strcmp(a.c_str(), b.c_str()) < 0;
}

OptionParser::OptionParser(int argCount, const char* const* argVector) {
    // A negative count is treated as no arguments. From here on argc and argv are the object's
    // own, so they can be shortened without touching the caller's array.
    argc = argCount > 0 ? argCount : 0;
    // A null entry becomes an empty string instead of being dropped, so that indexes still match
    // the caller's array; parse() returns such an index.
    for (int i = 0; i < argc; ++i)
        argv.emplace_back(argVector[i] ? argVector[i] : "");
    // Has to come before the two recogniseCommand() calls, which search the commandNames filled in
    // here.
    setOptionsMetadata();

    // The executable decides only whether optcfg reads a file; the engine started by velLaunch
    // runs under velLaunch's name but from velmor's executable.
    executableName = recogniseCommand(baseName(getThisExecutablePath()));

    // Without any argument the name becomes ".", which contains no command name and so ends in the
    // error branch.
    std::string ownName = baseName(argc > 0 ? argv[0] : std::string());
    commandName = recogniseCommand(ownName);
    if (commandName.empty()) {
        // There is no usage text for an unknown program, so the message takes its place and
        // usage() prints it.
        usageText = "Error:  Unknown command name \"" + ownName + "\".\n";
        usage(true);
        return;
    }
    setCommandOptions();
}

OptionParser::~OptionParser() = default;

// Returns the first command name contained in the given one, in table order, or an empty string if
// there is none. A file called "velHalt.bin" is thus taken as velHalt. The order of the table
// decides if several would fit.
std::string OptionParser::recogniseCommand(const std::string& name) const {
    for (const std::string& command : commandNames)
        if (name.find(command) != std::string::npos)
            return command;
    return std::string();
}

// Rebuilds the working tables from the constants. Because it starts by clearing them, it would
// also undo the changes made by the adjustment methods, so those must come later.
void OptionParser::setOptionsMetadata() {
    optionsMetadata.clear();
    for (const OptionRow& row : kOptionTable) {
        OptionMetadata& m = optionsMetadata[row.name];
        m.takesValue = row.takesValue;
        m.isInteger = row.isInteger;
        m.validForMapping = row.validForMapping;
        m.validForAssembly = row.validForAssembly;
        m.minValue = row.minValue;
        m.maxValue = row.maxValue;
    }
    // Kept out of optionsMetadata on purpose: parse() tries these two only after the table look-up
    // has failed, and they are never stored as options.
    defaultOptions = {"version", "help"};
    commandNames.clear();
    for (const CommandSet& set : kCommandSets)
        commandNames.emplace_back(set.name);
    exclusiveOptions.assign(std::begin(kExclusiveGroups), std::end(kExclusiveGroups));
}

// Needs commandName to be set to one of the table's names. It replaces the accepted list and the
// usage text as a whole, so nothing from an earlier call remains.
void OptionParser::setCommandOptions() {
    const CommandSet* set = findCommandSet(commandName);
    SAFE_ASSERT(set != nullptr);
    if (!set)
        return;
    acceptedOptions.clear();
    split(set->accepted, ' ', acceptedOptions, false);
    usageText.clear();
    for (const char* piece : set->usage)
        usageText += piece ? piece : commandName.c_str();
}

// Stores without checking; both callers have tested the name and value before. An option without a
// value is stored with an empty one.
void OptionParser::storeOption(const std::string& name, const std::string& value) {
    // A multimap inserts after the entries of an equal key, so repeats keep their order.
    optionValues.insert(std::make_pair(name, OptionInfo{value}));
}

// Reads options until the first argument that does not start with a dash and returns its index, or
// argc if there is none. For "prog -cpu 4 -force dir" that is 4, the place of "dir". Options after
// that point are not looked at. Each error branch calls usage(true) first, so its return only
// matters if that call comes back.
int OptionParser::parse() {
    int i = 1;
    while (i < argc) {
        const std::string& arg = argv[i];
        // Empty arguments between options are passed over and do not end the option part.
        if (arg.empty()) {
            ++i;
            continue;
        }
        if (arg[0] != '-')
            break;
        // Only one dash is removed. A lone "-" therefore leaves an empty name, which has no row
        // and is reported as invalid.
        std::string name = arg.substr(1);
        auto row = optionsMetadata.find(name);
        if (row == optionsMetadata.end()) {
            if (parseDefaultOptions(name))
                return i;  // only when the process is already exiting
            warn("Error:  Invalid option: -%s.\n", name.c_str());
            usage(true);
            return i;
        }
        std::string value;
        // The table alone decides whether the next argument belongs to this option, so a change to
        // takesValue shifts how the rest of the line is read.
        if (row->second.takesValue) {
            // An empty argument in the value's place counts as a missing value, as in option files.
            if (i + 1 >= argc || argv[i + 1].empty()) {
                warn("Error:  No value specified after the '-%s' option.\n", name.c_str());
                usage(true);
                return i;
            }
            // Moves i on to the value; the increment at the end of the loop then steps past it.
            value = argv[++i];
            // A value that looks like a known option most likely means that the real value was
            // forgotten. The look-up keeps negative numbers usable: "-5" passes because no option
            // is called "5".
            if (value[0] == '-' && optionsMetadata.count(value.substr(1))) {
                warn("Error:  '-%s' option's value likely missing, '-%s %s' appears on command-line.\n",
                     name.c_str(), name.c_str(), value.c_str());
                usage(true);
                return i;
            }
            // The number is parsed only to check it. The text itself is stored, and getIntVal()
            // reads it again with the same scanner, so a value accepted here cannot fail there.
            if (row->second.isInteger) {
                int number;
                if (!scanInt(value.c_str(), number)) {
                    warn("Error:  Invalid '-%s' option's value: %s (not a number).\n", name.c_str(),
                         value.c_str());
                    usage(true);
                    return i;
                }
                const OptionMetadata& m = row->second;
                if (m.hasRange() && (number < m.minValue || number > m.maxValue)) {
                    warn("Error:  Invalid '-%s' option's value: %d, valid value range is from %d to %d.\n",
                         name.c_str(), number, m.minValue, m.maxValue);
                    usage(true);
                    return i;
                }
            }
        }
        // Only the engine's executable opens the file; in the other programs optcfg is stored like
        // any option with a value. The file's entries are added at this point of the line, so
        // repeats of an option keep the order in which they were met.
        if (name == "optcfg" && executableName == "velmor")
            parseOptionsConfigFile(value);
        else
            storeOption(name, value);
        ++i;
    }
    // Run after the loop so that they see all stored options, including those from an option file.
    // The accepted list is checked first, then the exclusive groups.
    validateOptions();
    checkMutuallyExlusiveOptions();
    return i;
}

// A separate step for the caller, since parse() does not know the kind of project. It names each
// stored option that does not suit the project before it ends the program, so the user sees all of
// them in one run. An option given twice is named twice.
void OptionParser::checkValidOptions(bool mappingProject) {
    bool found = false;
    for (const auto& entry : optionValues) {
        auto row = optionsMetadata.find(entry.first);
        if (row == optionsMetadata.end())
            continue;
        bool valid = mappingProject ? row->second.validForMapping : row->second.validForAssembly;
        if (!valid) {
            warn("Error: Option \"-%s\" is not valid for %s projects.\n", entry.first.c_str(),
                 mappingProject ? "mapping" : "assembly");
            found = true;
        }
    }
    if (found)
        usage(true);
}

// The assertion is there for the calling code: a misspelt name would otherwise look like an option
// that was not given.
bool OptionParser::hasOption(const std::string& option) {
    SAFE_ASSERT(optionsMetadata.find(option) != optionsMetadata.end());
    return optionValues.find(option) != optionValues.end();
}

// An absent option and one without a value both give an empty string; hasOption() tells them
// apart. For options that may be repeated use getStrValues(), because find() on a multimap may
// return any of the equal entries.
std::string OptionParser::getStrVal(const std::string& option) {
    auto it = optionValues.find(option);
    return it == optionValues.end() ? std::string() : it->second.value;
}

// An absent option yields an empty text, which does not scan as a number, so the result is
// kIntNull.
int OptionParser::getIntVal(const std::string& option) {
    return intOrNull(getStrVal(option));
}

// Reads the leading number and ignores what follows. Absent or non-numeric input gives NaN, which
// is unequal even to itself, so callers have to test with isnan() and not with a comparison.
double OptionParser::getDblVal(const std::string& option) {
    double v;
    // The test is for exactly one conversion because an empty text makes sscanf() return EOF,
    // which is not zero.
    if (sscanf(getStrVal(option).c_str(), "%lf", &v) != 1)
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

// Gives the values of a repeated option in the order they were stored, and an empty list if it was
// not given.
std::vector<std::string> OptionParser::getStrValues(const std::string& option) {
    std::vector<std::string> values;
    auto range = optionValues.equal_range(option);
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(it->second.value);
    return values;
}

// A text that is not a number becomes kIntNull and is not left out, so position i here still
// matches position i of getStrValues().
std::vector<int> OptionParser::getIntValues(const std::string& option) {
    std::vector<int> values;
    auto range = optionValues.equal_range(option);
    for (auto it = range.first; it != range.second; ++it)
        values.push_back(intOrNull(it->second.value));
    return values;
}

// One name per stored entry, so an option given three times appears three times, side by side, as
// the container is ordered by name.
std::vector<std::string> OptionParser::getOptionNames() {
    std::vector<std::string> names;
    names.reserve(optionValues.size());
    for (const auto& entry : optionValues)
        names.push_back(entry.first);
    return names;
}

// The pairs are copies; changing or sorting them leaves the stored options as they are.
std::vector<std::pair<std::string, std::string>> OptionParser::getNameValuePairs() {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(optionValues.size());
    for (const auto& entry : optionValues)
        pairs.emplace_back(entry.first, entry.second.value);
    return pairs;
}

// Sorts a copy by name and then by value, so the listing is the same however the options were
// ordered on the command line. The colon is printed only where there is a value.
void OptionParser::printOptionValues() {
    auto pairs = getNameValuePairs();
    // std::string compares as unsigned bytes: name order, then value order
    std::sort(pairs.begin(), pairs.end());
    printf("Command Line Options: --------\n");
    for (const auto& p : pairs)
        printf("%s%s%s\n", p.first.c_str(), p.second.empty() ? "" : ": ", p.second.c_str());
    printf("------------------------------\n");
}

// Counts repeats, which lets a caller give a meaning to an option that was typed more than once.
int OptionParser::getOptionCount(const std::string& option) {
    return static_cast<int>(optionValues.count(option));
}

// Counts stored entries and not distinct names: "-p -p -force" makes three.
int OptionParser::getAllOptionsCount() {
    return static_cast<int>(optionValues.size());
}

// Answers from the working table, so it reflects the adjustment methods. Unlike hasOption(), it
// accepts an unknown name and returns false for it.
bool OptionParser::useOptionValue(const std::string& option) {
    auto row = optionsMetadata.find(option);
    return row != optionsMetadata.end() && row->second.takesValue;
}

// Handles the two options that each program understands. A match prints its text and ends the
// process, and true tells the caller to stop if that call returns.
bool OptionParser::parseDefaultOptions(const std::string& option) {
    // Allows one more dash. parse() has already removed the first, so "--help" arrives as "-help"
    // and still matches.
    std::string name = !option.empty() && option[0] == '-' ? option.substr(1) : option;
    for (const std::string& def : defaultOptions) {
        if (name != def)
            continue;
        // With two default options the else branch can only be help. A third one would need a
        // branch of its own here.
        if (name == "version")
            printCommandVersion();
        else
            printCommandHelp();
        return true;
    }
    return false;
}

// Reads one option per line, as a name without dash, then blanks and the value. The checks match
// those in parse(), but a bad line is only reported and skipped, and reading goes on. Returns the
// number of options stored.
int OptionParser::parseOptionsConfigFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) {
        die("Error:  Unable to open file:  %s\n", path.c_str());
        return 0;
    }
    // One line buffer per process; the reader is not re-entrant.
    static stringbuffer line(128);
    const char* file = path.c_str();
    int count = 0;
    while (line.getline(f)) {
        // p walks through the shared line buffer, which the next getline() overwrites, so name and
        // value are copied into strings of their own.
        const char* p = line.c_str();
        while (isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0' || *p == '#')
            continue;
        const char* nameStart = p;
        // The name ends only at white space, so a "#" directly behind it becomes part of the name.
        // Before the name a "#" makes the whole line a comment.
        while (*p && !isspace(static_cast<unsigned char>(*p)))
            ++p;
        std::string name(nameStart, p);
        while (*p && isspace(static_cast<unsigned char>(*p)))
            ++p;
        const char* valueStart = p;
        // The value ends at white space or "#", and the rest of the line is ignored. The line "cpu
        // 4 # threads" gives cpu and 4; a value cannot contain blanks, and quotes have no special
        // meaning.
        while (*p && *p != '#' && !isspace(static_cast<unsigned char>(*p)))
            ++p;
        std::string value(valueStart, p);

        auto row = optionsMetadata.find(name);
        if (row == optionsMetadata.end()) {
            warn("Error:  Invalid option: '-%s' found in file %s.\n", name.c_str(), file);
            continue;
        }
        const OptionMetadata& m = row->second;
        // The two tests together make the presence of a value agree with the table, so the integer
        // check further down never sees an empty text.
        if (m.takesValue && value.empty()) {
            warn("Error:  Invalid '-%s' option's value (the option is missing value) found in the file '%s'.\n",
                 name.c_str(), file);
            continue;
        }
        if (!m.takesValue && !value.empty()) {
            warn("Error:  Invalid '-%s' option's value: '%s' (the option is no-value option) found in the file '%s'.\n",
                 name.c_str(), value.c_str(), file);
            continue;
        }
        // A file may not name another file. Apart from preventing endless nesting, this keeps the
        // single static line buffer in use by one reader at a time.
        if (name == "optcfg") {
            warn("Error:  Invalid option: '-%s' (recursive use of the option) found in file %s.\n", name.c_str(),
                 file);
            continue;
        }
        if (m.isInteger) {
            int number;
            if (!scanInt(value.c_str(), number)) {
                warn("Error:  Invalid '-%s' option's value: '%s' (not a number) found in the file '%s'.\n",
                     name.c_str(), value.c_str(), file);
                continue;
            }
            // Reached only with a number that fits an int, so the comparison is made on the value
            // as written and not on a wrapped one.
            if (m.hasRange() && (number < m.minValue || number > m.maxValue)) {
                warn("Error:  Invalid '-%s' option's value: %d (valid value range is from %d to %d) found in the file '%s'.\n",
                     name.c_str(), number, m.minValue, m.maxValue, file);
                continue;
            }
        }
        // Whether the running program accepts the option is not asked here; validateOptions() does
        // that for all entries once parse() has finished its loop.
        storeOption(name, value);
        ++count;
    }
    fclose(f);
    return count;
}

// Compares the stored options with the list of the running program. The table used by parse() is
// common to all programs, so a known option can still be wrong for this one. All offending names
// are gathered into a single message.
void OptionParser::validateOptions() {
    std::string invalid;
    for (const auto& entry : optionValues)
        if (std::find(acceptedOptions.begin(), acceptedOptions.end(), entry.first) == acceptedOptions.end())
            invalid += " -" + entry.first;
    if (invalid.empty())
        return;
    warn("Error:  Invalid options found: %s.\n", invalid.c_str());
    usage(true);
}

// Looks at the groups in table order and reports the first one of which more than one member was
// given.
void OptionParser::checkMutuallyExlusiveOptions() {
    for (const std::string& group : exclusiveOptions) {
        std::vector<std::string> names;
        // The names have to come out without the blank that follows each comma in the table, since
        // hasOption() asserts that it knows them.
        split(group.c_str(), ',', names, true);
        size_t num = names.size();
        // A group of one could never conflict, so it would point to a mistake in the table.
        SAFE_ASSERT(num > 1);
        // Counts members and not entries: the same option given twice adds one and is no conflict.
        int given = 0;
        for (const std::string& name : names)
            if (hasOption(name))
                ++given;
        if (given <= 1)
            continue;
        std::string message = "Error:  Options";
        // Lists the whole group and not just the members given. For three names, k = 0 is followed
        // by a comma, k = 1 by "and", and the last by nothing, as in "-ar, -at and -ad".
        for (size_t k = 0; k < num; ++k) {
            message += " -" + names[k];
            if (k + 2 < num)
                message += ",";
            else if (k + 2 == num)
                message += " and";
        }
        message += " are mutually exlusive.\n";
        warn("%s", message.c_str());
        usage(true);
        return;
    }
}

void OptionParser::postProcess() {}

// With exitAfter false it only prints and returns. Callers that pass true still return afterwards,
// so that no code goes on with rejected input.
void OptionParser::usage(bool exitAfter) {
    // The text goes through "%s" because it can contain the name the program was started with, and
    // a percent sign in it must not be read as a conversion.
    warn("%s", usageText.c_str());
    if (exitAfter)
        safeExit(-1);
}

// Help that was asked for goes to standard output with exit status 0, whereas usage() reports
// errors through warn() and exits with -1.
void OptionParser::printCommandHelp() {
    printf("\n%s\n\n", usageText.c_str());
    printf("(The full documentation for \"%s\" command can be found in the user manual).\n\n", commandName.c_str());
    // Flushed by hand, so that the output does not depend on how safeExit() ends the process.
    fflush(stdout);
    safeExit(0);
}

// Prints the recognised command name and not the path the program was started with. Like the help,
// it ends the process with status 0.
void OptionParser::printCommandVersion() {
    printf("%s %s\n", commandName.c_str(), versionText);
    fflush(stdout);
    safeExit(0);
}

// Turns -d from an option with an integer value into a plain switch. It has to be called before
// parse(): with the shared table "-d 5 file" takes 5 as the value, after this change 5 is the
// first argument that is not an option.
void OptionParser::doVelImportOptionAdjustment() {
    OptionMetadata& d = optionsMetadata["d"];
    d.takesValue = false;
    d.isInteger = false;
}

// Makes -p take a value, and with cutAtRef hides "-ref" and all that follows from parse(). Call it
// before parse(), which reads both the table and argc.
void OptionParser::doVelRefAlignVelDenovoOptionAdjustment(bool cutAtRef) {
    // Only takesValue changes. The row is not marked as an integer, so any text is accepted as the
    // value, provided that it is not empty and does not look like a known option.
    optionsMetadata["p"].takesValue = true;
    if (!cutAtRef)
        return;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == "-ref") {
            // Lowering argc is enough, since the loops stop there; the strings stay in argv. For
            // "prog -cpu 4 -ref a b" argc becomes 3. Without the cut parse() would refuse "-ref",
            // which has no row in the table.
            argc = i;
            break;
        }
    }
}
