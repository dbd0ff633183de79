// The engine's options applied to the project Context, in their fixed order.
#include "driver/InitPhase.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "QualValProxy.h"
#include "project/Context.h"
#include "util/Failure.h"
#include "util/stringbuffer.h"

namespace {

/// The real path of a path option's value; ends the process naming the option when it cannot
/// be resolved.
std::string realPathOption(const char* option, const std::string& value) {
    // The buffer comes from realpath and belongs to this function, hence the copy before free.
    char* resolved = realpath(value.c_str(), nullptr);
    if (resolved == nullptr) {
        die("Error:  Unable to find the file of option -%s:  %s\n", option, value.c_str());
        return value;
    }
    std::string out(resolved);
    free(resolved);
    return out;
}

/// A whole decimal integer (optional sign), within int range.
bool readInt(const std::string& text, int& out) {
    // The empty text is refused up front. "12" is accepted and "12a" is not, because end must
    // reach the terminator; out is written on success only.
    if (text.empty()) return false;
    // strtol reports overflow through errno but does not clear it, so an old error would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    // long can be wider than int, so a value may pass strtol and still need the int range test
    // before the cast.
    if (end == text.c_str() || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
    out = int(v);
    return true;
}

/// Option pair "on" / "off" for a bool setting: the first one given decides, else unchanged.
void onOff(OptionParser& p, const char* on, const char* off, bool& setting) {
    if (p.hasOption(on))
        setting = true;
    else if (p.hasOption(off))
        setting = false;
}

/// Option pair path / "no" form for a path setting.
void pathOrNone(OptionParser& p, const char* option, const char* none, std::string& setting) {
    // The path form wins if both are given. With neither, the setting already in the Context
    // stays, which is how a stored project keeps its files.
    if (p.hasOption(option))
        setting = realPathOption(option, p.getStrVal(option));
    else if (p.hasOption(none))
        setting.clear();
}

void intOption(OptionParser& p, const char* option, int32_t& setting) {
    // An option that is absent leaves the stored value alone, so no default is imposed here.
    if (p.hasOption(option)) setting = p.getIntVal(option);
}

void setIfGiven(OptionParser& p, const char* option, bool& setting) {
    if (p.hasOption(option)) setting = true;
}

}  // namespace

void InitPhase::applyMasterOptions(OptionParser& p, Context* ctx) {
    if (p.hasOption("mrerun")) ctx->mrerun = p.getStrVal("mrerun");
    intOption(p, "batchsize", ctx->multiplexBatchSize);
    intOption(p, "minsvf", ctx->minSampleVariantFreqPct);
    intOption(p, "maxsvf", ctx->maxSampleVariantFreqPct);
}

// Checks the shape name:#-# without converting the numbers.
bool InitPhase::isRegionText(const std::string& v) {
    // Backwards: digits, '-', digits, ':', at least one character of name.
    size_t i = v.size();
    // For "chr1:100-200" the scan takes "200", the '-', "100" and the ':', leaving "chr1" as the
    // name. Working from the end lets the name itself contain ':' or '-'.
    size_t digits = 0;
    while (i > 0 && isdigit(static_cast<unsigned char>(v[i - 1]))) --i, ++digits;
    if (digits == 0 || i == 0 || v[i - 1] != '-') return false;
    --i;
    digits = 0;
    while (i > 0 && isdigit(static_cast<unsigned char>(v[i - 1]))) --i, ++digits;
    if (digits == 0 || i == 0 || v[i - 1] != ':') return false;
    // i - 1 is the length of the name, so ":1-2" is refused.
    return i - 1 > 0;
}

// Splits "name:mean:deviation". out is filled after both numbers have parsed, so a refused value
// leaves it untouched.
bool InitPhase::parseLibValue(const std::string& value, LibOverride& out) {
    const size_t c1 = value.find(':');
    if (c1 == std::string::npos || c1 == 0) return false;
    const size_t c2 = value.find(':', c1 + 1);
    // Exactly two colons are allowed, which means a library name cannot contain one.
    if (c2 == std::string::npos || value.find(':', c2 + 1) != std::string::npos) return false;
    // For "lib1:3000:300", c1 is 4 and c2 is 9, which gives "3000" from index 5 and "300" from
    // index 10.
    const std::string meanText = value.substr(c1 + 1, c2 - c1 - 1);
    const std::string devText = value.substr(c2 + 1);
    int mean = 0, dev = 0;
    if (!readInt(meanText, mean) || !readInt(devText, dev)) {
        warn("Cannot parse numbers %s and %s.\n", meanText.c_str(), devText.c_str());
        return false;
    }
    out.name = value.substr(0, c1);
    out.mean = mean;
    out.deviation = dev;
    return true;
}

// Adds to names without clearing it; duplicates collapse in the set. False means that the file
// could not be opened.
bool InitPhase::readFilterNames(const std::string& path, std::set<std::string>& names) {
    FILE* fp = fopen(path.c_str(), "r");
    if (fp == nullptr) return false;
    stringbuffer line;
    while (line.getline(fp)) {
        const char* s = line.c_str();
        // Accepts FASTA headers as well as plain lists: ">read1 length=80" and "read1" both give
        // "read1", as the name ends at the first white space.
        if (*s == '>') ++s;
        size_t n = 0;
        while (s[n] != '\0' && !isspace(static_cast<unsigned char>(s[n]))) ++n;
        names.insert(std::string(s, n));
    }
    fclose(fp);
    return true;
}

// Two kinds of setting are mixed here. Those assigned straight from hasOption are reset on each
// call, while those set through the helpers keep the Context's value when the option is absent.
// Several steps read results of earlier ones, so keep the order. After an error the function
// returns with the earlier settings already applied.
void InitPhase::applyOptions(OptionParser& p, Context* ctx, std::vector<LibOverride>& overrides) {
    const bool assembly = ctx->projectType == Context::ASSEMBLY_PROJECT;

    intOption(p, "cpu", ctx->numCPU);
    ctx->phasebFlag = p.hasOption("phaseb");

    // The first option of the chain wins. With none given the mode is kept, and if that is
    // ACE_AUTO_MODE, setOutputDefaults decides by project size.
    if (p.hasOption("ace")) {
        ctx->aceMode = Context::ACE_FILE_MODE;
    } else if (p.hasOption("noace")) {
        ctx->aceMode = Context::NO_ACE_MODE;
    } else if (p.hasOption("acedir")) {
        ctx->aceMode = Context::ACE_DIR_MODE;
    } else if (p.hasOption("consed")) {
        ctx->aceMode = Context::ACE_CONSED_MODE;
        ctx->aceConsed16 = false;
    } else if (p.hasOption("consed16")) {
        ctx->aceMode = Context::ACE_CONSED_MODE;
        ctx->aceConsed16 = true;
    }

    // -bam wins over -nobam. The choice is recorded separately because bamFlag alone cannot tell
    // an explicit "off" from no answer, and setOutputDefaults overwrites it when no choice was
    // made.
    if (p.hasOption("bam") || p.hasOption("nobam")) {
        ctx->bamFlag = p.hasOption("bam");
        ctx->bamChoiceMade = true;
    }
    setIfGiven(p, "bamsub", ctx->bamsubFlag);

    if (p.hasOption("ar"))
        ctx->aceReadMode = Context::ACE_READ_RAW_MODE;
    else if (p.hasOption("at"))
        ctx->aceReadMode = Context::ACE_READ_TRIMMED_MODE;
    else if (p.hasOption("ad"))
        ctx->aceReadMode = Context::ACE_READ_DEFAULT_MODE;

    // Stored only; the output phase runs it.
    if (p.hasOption("scfcmd")) ctx->scfCmd = p.getStrVal("scfcmd");

    if (assembly) {
        // A cDNA assembly is fixed to mode 0, whatever the other options of this group say.
        if (ctx->cDNAMode || p.hasOption("acg"))
            ctx->contigOutputMode = 0;
        else if (p.hasOption("aca"))
            ctx->contigOutputMode = 1;
        else if (p.hasOption("acl"))
            ctx->contigOutputMode = 2;
        else if (p.hasOption("acs"))
            ctx->contigOutputMode = 3;
    }

    setIfGiven(p, "alignout", ctx->alignoutFlag);
    setIfGiven(p, "als", ctx->alsFlag);

    if (p.hasOption("p") || p.hasOption("pair"))
        ctx->pairAlignMode = Context::PAIR_ALIGN_TEXT;
    else if (p.hasOption("pt") || p.hasOption("pairt"))
        ctx->pairAlignMode = Context::PAIR_ALIGN_TAB;
    else if (p.hasOption("nop"))
        ctx->pairAlignMode = Context::PAIR_ALIGN_NONE;

    // ALIGN_INFO_AUTO survives if none of these is given and is resolved by setOutputDefaults.
    if (p.hasOption("info"))
        ctx->alignInfoMode = Context::ALIGN_INFO_TRUE;
    else if (p.hasOption("infoall"))
        ctx->alignInfoMode = Context::ALIGN_INFO_ALL;
    else if (p.hasOption("noinfo"))
        ctx->alignInfoMode = Context::ALIGN_INFO_FALSE;

    ctx->nucleotideFreqTable = p.hasOption("nft");

    // Has to follow the pair and info options, because it overrides them: -p together with -nobig
    // ends as PAIR_ALIGN_NONE. Setting the info mode here also keeps setOutputDefaults from
    // choosing one.
    if (p.hasOption("nobig")) {
        ctx->pairAlignMode = Context::PAIR_ALIGN_NONE;
        ctx->alignInfoMode = Context::ALIGN_INFO_FALSE;
        ctx->trimReportFlag = false;
        ctx->readStatusReportFlag = false;
    }
    ctx->contigMetricsOnly = p.hasOption("no");
    setIfGiven(p, "qo", ctx->qoFlag);

    if (p.hasOption("n") || p.hasOption("tessel"))
        ctx->tesselMappingMode = true;
    else if (p.hasOption("non") || p.hasOption("notessel"))
        ctx->tesselMappingMode = false;
    onOff(p, "bcc", "nobcc", ctx->backwardCompatibleContigging);
    onOff(p, "finish", "nofinish", ctx->finishMode);
    setIfGiven(p, "scaffold", ctx->scaffoldFlag);
    setIfGiven(p, "dip", ctx->dipFlag);
    setIfGiven(p, "dotalign", ctx->dotalignFlag);

    // An explicit choice makes checkReferencesAndAnnotations reject an annotation file of the
    // other type; a mode left at REFERENCE_AUTO is settled there.
    if (p.hasOption("cref"))
        ctx->referenceMode = Context::REFERENCE_CDNA;
    else if (p.hasOption("gref"))
        ctx->referenceMode = Context::REFERENCE_GENOME;

    setIfGiven(p, "mallinfo", ctx->mallinfoOption);
    setIfGiven(p, "timeinfo", ctx->timeinfoOption);
    setIfGiven(p, "mask", ctx->maskFlag);

    // -np turns the whole group off. Otherwise each member is on unless its own option removes it,
    // so values stored earlier do not survive.
    if (p.hasOption("np")) {
        ctx->npFlag = ctx->npaFlag = ctx->npvFlag = ctx->npdFlag = ctx->npsFlag = ctx->npoFlag = false;
    } else {
        ctx->npFlag = true;
        ctx->npaFlag = !p.hasOption("npa");
        ctx->npvFlag = !p.hasOption("npv");
        ctx->npdFlag = !p.hasOption("npd");
        ctx->npsFlag = !p.hasOption("nps");
        ctx->npoFlag = !p.hasOption("npo");
    }
    // Depends on -npo alone: with just -np given, npoFlag is false but this flag is true.
    ctx->svDupGroupFlag = !p.hasOption("npo");

    setIfGiven(p, "nod", ctx->skipDetangle);
    setIfGiven(p, "noa", ctx->skipAlignment);
    setIfGiven(p, "rd", ctx->redoDetangle);
    // Kept as text, since an accession can be matched to an id only once the sequences are loaded;
    // setDiagnosticRead does that.
    if (p.hasOption("npseq")) ctx->nonProductionPrintSeq = p.getStrVal("npseq");

    intOption(p, "minlen", ctx->minimumReadLength);
    intOption(p, "d", ctx->mapMinContigDepth);
    intOption(p, "l", ctx->largeContigThresh);
    intOption(p, "a", ctx->allContigThresh);
    intOption(p, "s", ctx->scaffoldLengthThreshold);
    setIfGiven(p, "urt", ctx->urtFlag);
    intOption(p, "ss", ctx->overlapSeedStep);
    intOption(p, "sl", ctx->overlapSeedLength);
    intOption(p, "sc", ctx->overlapMinSeedCount);
    intOption(p, "hsl", ctx->overlapSeedHitLimit);

    if (p.hasOption("ml")) {
        // An integer followed by at most one character, which must be '%'.
        const std::string v = p.getStrVal("ml");
        const char* s = v.c_str();
        char* end = nullptr;
        errno = 0;
        const long n = strtol(s, &end, 10);
        const bool number = end != s && errno == 0 && n >= INT_MIN && n <= INT_MAX;
        // The test of end[1] refuses "90%x". The leading number test keeps a failed conversion
        // from counting as a percentage.
        const bool percent = number && end[0] == '%' && end[1] == '\0';
        // "40" passes as a plain length and "90%" as a percentage, while "0%", "101%" and "40x"
        // are refused. The limit of 1 to 100 applies to percentages only.
        if (!number || (end[0] != '\0' && !percent) || (percent && (n < 1 || n > 100))) {
            die("Error:  Invalid -ml option value:  %s\n", v.c_str());
            return;
        }
        // Both fields are set together, as the number has no meaning without its unit.
        ctx->overlapMinMatchLength = int32_t(n);
        ctx->overlapMinMatchLengthIsPercent = percent;
    }

    intOption(p, "mi", ctx->overlapMinMatchIdentity);
    intOption(p, "it", ctx->isotigThresh);
    intOption(p, "ig", ctx->isogroupThresh);
    intOption(p, "icc", ctx->isotigContigCountThresh);
    intOption(p, "icl", ctx->isotigContigLengthThresh);
    onOff(p, "isplit", "noisplit", ctx->isotigDepthSplit);

    if (p.hasOption("reg")) {
        const std::string v = p.getStrVal("reg");
        struct stat st;
        // An existing file takes precedence over region text, so a file that is itself named like
        // "chr1:1-5" is read as a file. A directory does not count as one.
        if (stat(v.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            ctx->targetedRegionFile = realPathOption("reg", v);
        } else if (isRegionText(v)) {
            // Region text shares the field with file paths, and loadAnnotations hands either form
            // to the annotator. It must not go through realPathOption, which would end in an
            // error.
            ctx->targetedRegionFile = v;
        } else {
            die("Error:  Targeted Region string is not file or accno:#-# string:  %s\n", v.c_str());
            return;
        }
        // Targeted regions drop the contig threshold to 0 unless -a was given. That value was
        // stored further up, so the option is tested to avoid overwriting it.
        if (!p.hasOption("a")) ctx->allContigThresh = 0;
    } else if (p.hasOption("noreg")) {
        ctx->targetedRegionFile.clear();
    }

    // Clearing a path is not enough to keep it empty: checkReferencesAndAnnotations looks for a
    // file whenever the path is empty, unless its matching no-argument is true.
    pathOrNone(p, "annot", "noannot", ctx->annotationFile);
    pathOrNone(p, "snp", "nosnp", ctx->knownSNPFile);
    pathOrNone(p, "accno", "noaccno", ctx->accessionRenameFile);

    if (p.hasOption("str")) {
        const std::string v = p.getStrVal("str");
        // The value "x" is passed on as a word; anything else must be a path that resolves.
        ctx->strValue = v == "x" ? v : realPathOption("str", v);
    }

    if (p.hasOption("ovc")) {
        const std::vector<std::string> values = p.getStrValues("ovc");
        // A mapping project takes at most one value and stores it as typed. An assembly project
        // takes several, each resolved and opened once to prove that it is readable.
        if (!assembly) {
            if (values.size() > 1) {
                die("Error:  The -ovc option for mapping project should not specify multiple files.\n");
                return;
            }
            ctx->ovcValues = values;
        } else {
            // The new list replaces the stored one instead of extending it.
            ctx->ovcValues.clear();
            for (const std::string& v : values) {
                char* resolved = realpath(v.c_str(), nullptr);
                FILE* fp = resolved != nullptr ? fopen(resolved, "r") : nullptr;
                if (fp == nullptr) {
                    // resolved may be null here, which free accepts.
                    free(resolved);
                    die("Error:  Cannot open filter overlap classification '-ovc' file:  %s\n", v.c_str());
                    return;
                }
                fclose(fp);
                // The vector stores its own copy of the string, so the buffer can be freed right
                // after.
                ctx->ovcValues.push_back(resolved);
                free(resolved);
            }
        }
    }

    intOption(p, "ais", ctx->overlapMatchIdentScore);
    intOption(p, "ads", ctx->overlapMatchDiffScore);
    intOption(p, "rst", ctx->overlapMatchUniqueThresh);
    intOption(p, "b", ctx->assemblerBatchSize);
    intOption(p, "e", ctx->expectedDepth);
    intOption(p, "maxd", ctx->maxDepth);
    ctx->udFlag = p.hasOption("ud");
    ctx->shortFlag = p.hasOption("short");
    onOff(p, "large", "nolarge", ctx->largeGenome);

    if (p.hasOption("rip")) {
        // Only a warning, and ripMode keeps the value it had.
        if (ctx->cDNAMode && assembly)
            warn("Warning:  The -rip option has no effect for cDNA assembly projects.\n");
        else
            ctx->ripMode = true;
    } else if (p.hasOption("norip")) {
        ctx->ripMode = false;
    }

    onOff(p, "het", "nohet", ctx->heterozygoteMode);
    setIfGiven(p, "r", ctx->restartFlag);
    onOff(p, "srv", "nosrv", ctx->showSingleReadVariations);
    onOff(p, "trim", "notrim", ctx->autoTrimming);

    // -v and -vt fill the same field, with -v first, and either "no" form clears it when neither
    // path is given.
    if (p.hasOption("v"))
        ctx->vectorDatabase = realPathOption("v", p.getStrVal("v"));
    else if (p.hasOption("vt"))
        ctx->vectorDatabase = realPathOption("vt", p.getStrVal("vt"));
    else if (p.hasOption("nov") || p.hasOption("novt"))
        ctx->vectorDatabase.clear();
    pathOrNone(p, "vs", "novs", ctx->screeningDatabase);
    pathOrNone(p, "hap", "nohap", ctx->haplotypeFile);

    if (p.hasOption("edit")) {
        // finishMode already reflects -finish and -nofinish from this call, so this check must
        // stay below them. A finish mode stored in the Context is accepted too.
        if (!ctx->finishMode) {
            die("Error:  The -edit option can only be used when in finish mode.\n");
            return;
        }
        ctx->editFile = p.getStrVal("edit");
    } else {
        // The edit file is not carried over: a run without -edit clears a stored one.
        ctx->editFile.clear();
    }

    setIfGiven(p, "reps", ctx->repsFlag);
    setIfGiven(p, "editgaps", ctx->editgapsFlag);
    // Must come before the quality tables are loaded, whose failure may clear the flag as well.
    if (!p.hasOption("rescore")) ctx->rescoreFlag = false;
    setIfGiven(p, "tr", ctx->trFlag);
    setIfGiven(p, "newq", ctx->newqFlag);
    if (p.hasOption("noqueue")) ctx->useSeqQueue = false;

    // Quality tables: a given configuration must load (a table present but unreadable counts
    // as a failure); the default tables failing only turn rescoring off.
    if (p.hasOption("rcf")) {
        ctx->rcfValue = p.getStrVal("rcf");
        // A result other than 0 means failure. It is fatal here because the configuration was
        // asked for by name.
        if (qualCreateProxy(ctx->rcfValue.c_str()) != 0) {
            die("Error:  Cannot find quality scoring configuration (phred lookup) file:  %s\n", ctx->rcfValue.c_str());
            return;
        }
    } else if (qualCreateProxy("") != 0) {
        ctx->rescoreFlag = false;
    }

    ctx->artifactMode = p.hasOption("artifact");
    ctx->fdFlag = p.hasOption("fd");
    ctx->pairdistFlag = p.hasOption("pairdist");
    ctx->checkconsFlag = p.hasOption("checkcons");
    ctx->cutLinkerFlag = !p.hasOption("nocutlinker");
    ctx->prsFlag = p.hasOption("prs");
    ctx->poorFlag = p.hasOption("poor");

    pathOrNone(p, "fe", "nofe", ctx->filterExcludeFile);
    pathOrNone(p, "fi", "nofi", ctx->filterIncludeFile);
    // Runs for a path kept from the Context as well as for one just given, so the names are read
    // again in either case. An empty path skips the file.
    if (!ctx->filterExcludeFile.empty() && !readFilterNames(ctx->filterExcludeFile, ctx->filterExcludeNames)) {
        die("Error:  Cannot open filter exclude '-fe' filename:  %s\n", ctx->filterExcludeFile.c_str());
        return;
    }
    if (!ctx->filterIncludeFile.empty() && !readFilterNames(ctx->filterIncludeFile, ctx->filterIncludeNames)) {
        die("Error:  Cannot open filter include '-fi' filename:  %s\n", ctx->filterIncludeFile.c_str());
        return;
    }

    if (p.hasOption("noc")) ctx->checkpointFlag = false;
    setIfGiven(p, "nosv", ctx->nosvFlag);
    intOption(p, "numn", ctx->numN);

    // Serial I/O, applied in this order: a later one overrides an earlier one.
    if (p.hasOption("sio") || p.hasOption("siom")) {
        ctx->useSerialIO = true;
        ctx->serialIOMinimizeDisk = false;
        ctx->serialIOMemLimit = p.hasOption("siom") ? p.getIntVal("siom") : 0;
    }
    if (p.hasOption("siod")) {
        ctx->useSerialIO = true;
        ctx->serialIOMinimizeDisk = true;
    }
    // Coming last, -nosio wins over the other three and also drops the limit.
    if (p.hasOption("nosio")) {
        ctx->useSerialIO = false;
        ctx->serialIOMinimizeDisk = false;
        ctx->serialIOMemLimit = 0;
    }

    // The option may be repeated. Overrides are appended in the order given, with duplicates kept,
    // and those before an invalid value are already in the caller's vector when the function
    // returns.
    for (const std::string& v : p.getStrValues("lib")) {
        LibOverride o;
        if (!parseLibValue(v, o)) {
            die("Error:  Invalid -lib value \"libname:#:#\":  %s\n", v.c_str());
            return;
        }
        overrides.push_back(o);
    }
}
