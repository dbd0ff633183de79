/*
 * Resolves the multiplexing part of a command-line file descriptor into a list of MIDs with
 * sequences and allowed error counts. The known MIDs sit in midSets, keyed by upper-case set name,
 * and are loaded by a constructor, from a configuration file read through ConfigParser or from a
 * custom parameter string. parseOne then splits a descriptor, looks its names up in midSets and
 * leaves the answer in midSetName, midList and fileDesc. Each call overwrites those three, so a
 * caller must take what it needs before the next one.
 */
#include "import/MIDParser.h"

#include "import/ConfigParser.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Util.h"

namespace {
const char* const kForbidden = "@:,/ ";
const char* const kNoConfig =
    "Error:  Multiplexing names appear on the command-line, but the MID configuration file cannot be found.\n";

std::string upper(std::string s) {
    toUpperCase(s);
    return s;
}

// warn's formatting into a string, for messages handed to fail().
template <typename... A>
std::string format(const char* fmt, A... args) {
    // The first call only measures. The second writes n + 1 bytes, the last being the zero that
    // already ends the string at s[n].
    const int n = snprintf(nullptr, 0, fmt, args...);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) snprintf(&s[0], size_t(n) + 1, fmt, args...);
    return s;
}

// A decimal integer made of digits only (not empty), converted without overflow.
bool digitsToInt(const std::string& text, int& out) {
    // isNumber accepts empty text, hence the test before it; it rejects signs, so no negative
    // count gets through.
    return !text.empty() && MIDParser::isNumber(text) && str2int(text, out);
}
}  // namespace

// A missing file is no error at this point: parseOne fails later, and only for a descriptor that
// names a set or a MID that is not DNA.
MIDParser::MIDParser(const std::string& config, int numErrors) : configFile(config), defaultNumErrors(numErrors) {
    if (!configFile.empty() && fileExist(configFile)) {
        configLoaded = true;
        loadMIDConfigInfo();
    }
}

MIDParser::MIDParser(const std::string& customText) : defaultNumErrors(0) {
    loadMIDConfigString(customText);
    // With configLoaded false, parseOne refuses a set prefix, even CUSTOM, but a plain name is
    // still found because it is searched in all of midSets.
    configLoaded = false;
}

// Takes a one-character sep: any character of it ends the search, yet sep.size() characters are
// skipped. "a:b:c" with ":" gives "a" and "b:c", or "a:b" and "c" from the end.
MIDParser::SplitResult MIDParser::split(const std::string& text, const std::string& sep, bool fromEnd) {
    SplitResult r;
    const size_t at = fromEnd ? text.find_last_of(sep) : text.find_first_of(sep);
    if (at == std::string::npos || sep.empty()) return r;
    r.found = true;
    r.before = text.substr(0, at);
    const size_t rest = at + sep.size();
    r.after = rest < text.size() ? text.substr(rest) : std::string();
    return r;
}

// Empty pieces are dropped, so "a,,b," split at "," gives a and b. The loop ends because each
// separator found shortens rest.
std::vector<std::string> MIDParser::splitMulti(const std::string& text, const std::string& sep) {
    std::vector<std::string> out;
    std::string rest = text;
    for (;;) {
        SplitResult r = split(rest, sep);
        if (!r.found) break;
        if (!r.before.empty()) out.push_back(r.before);
        rest = r.after;
    }
    if (!rest.empty()) out.push_back(rest);
    return out;
}

bool MIDParser::isNumber(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool MIDParser::hasChars(const std::string& text, const std::string& chars) {
    return text.find_first_of(chars) != std::string::npos;
}

// Compares keys only and takes the first set that has the key, so the answer is meaningful only
// for a name found once; parseOne calls it in just that case.
std::string MIDParser::getMIDSchemeName(const MIDInfo& mid) const {
    for (const auto& set : midSets)
        for (const MIDInfo& m : set.second)
            if (m.nameKey == mid.nameKey) return set.first;
    return std::string();
}

void MIDParser::usage() {
    die("Usage:  %s\n        where Multiplex_ID_Params is of the form:\n"
        "                [MID_List@](sfffile | [regionlist:]analysisDir)...\n"
        "        and MID_List is of the form [MIDset:]([MID/[Num_Errors]])...\n"
        "        - MIDset is the name of the MID set given in MIDConfig.parse file,\n"
        "        - MID can be given either as an MID in the MIDConfig.parse file or as a DNA sequence,\n"
        "        - Num_Errors is # of errors allowed for given MID's DNA sequence (optional),\n"
        "        - No spaces, '@', ':', ',' or '/' characters allowed in MID set names and/or MID names.\n",
        "<Program_Name> <Program_Params> <Multiplex_ID_Params>");
}

// Callers put a 0 after the call with a comma operator, so parseOne returns 0 should usage come
// back.
void MIDParser::fail(const std::string& message) {
    warn("%s", message.c_str());
    usage();
}

// Returns the number of MIDs in midList; 0 means no MID part or a failure. The text first fills
// midList with keys and error counts, then a pool of candidates supplies the sequences. A whole
// set skips the name matching and copies the pool.
int MIDParser::parseOne(const std::string& descriptor) {
    midSetName.clear();
    midList.clear();
    fileDesc = descriptor;

    const SplitResult at = split(descriptor, FileDescSeparator);
    if (!at.found) return 0;
    fileDesc = at.after;
    const std::string& midText = at.before;

    std::string setWritten, midPart;
    bool wholeSet = false, defaultSets = false;
    std::string wholeKey;
    const SplitResult colon = split(midText, SchemeSeparator);
    if (colon.found) {
        setWritten = colon.before;
        // An empty prefix leaves midSetName empty, which further down counts as no set given.
        midSetName = upper(setWritten);
        midPart = colon.after;
    } else {
        // Without a prefix the whole text is tried as a set name before it is read as a MID list,
        // so a set wins over a MID of the same name. midSetName stays empty in that case.
        const std::string u = upper(midText);
        if (midSets.count(u)) {
            wholeSet = true;
            wholeKey = u;
        } else if (u == "KORAMIDS+TANMIDS") {
            wholeSet = true;
            defaultSets = true;
        }
        midPart = midText;
    }
    if (hasChars(midSetName, kForbidden))
        return fail(format("Error:  Invalid character(s) found in MID set name '%s':  '%s'.\n", setWritten.c_str(),
                           descriptor.c_str())),
               0;

    if (!wholeSet) {
        for (const std::string& piece : splitMulti(midPart, MIDSeparator)) {
            // INTNULL stands for "no count written" and is replaced during matching. "X/" is the
            // same as "X", while "X/1" fixes the count at 1.
            int errors = INTNULL;
            std::string name = piece;
            const SplitResult slash = split(piece, NumErrorSeparator);
            if (slash.found) {
                name = slash.before;
                if (name.empty())
                    return fail(format("Error:  Invalid (empty) MID found in string '%s'.\n", piece.c_str())), 0;
                if (!slash.after.empty() && !digitsToInt(slash.after, errors))
                    return fail(format("Error:  Invalid 'NumError' value of '%s' for MID '%s'.\n",
                                       slash.after.c_str(), name.c_str())),
                           0;
            }
            if (hasChars(name, kForbidden))
                return fail(format("Error:  Invalid character(s) found in MID Name: '%s'.\n", name.c_str())), 0;
            MIDInfo m;
            m.nameKey = upper(name);
            m.name = name;
            m.numErrors = errors;
            midList.push_back(m);
        }
    }

    const bool setGiven = !midSetName.empty();
    std::vector<MIDInfo> candidates;
    if (defaultSets) {
        auto kora = midSets.find("KORAMIDS"), tan = midSets.find("TANMIDS");
        if (kora == midSets.end() && tan == midSets.end())
            return fail("Error:  Default MID sets koraMIDs and tanMIDs do not exist in configuration file.\n"), 0;
        if (kora != midSets.end()) candidates = kora->second;
        if (tan != midSets.end()) candidates.insert(candidates.end(), tan->second.begin(), tan->second.end());
    } else if (setGiven || wholeSet) {
        if (!configLoaded) return fail(kNoConfig), 0;
        if (setGiven && midList.empty())
            return fail(format("Error:  No MID names are given after MID set name '%s'.\n", setWritten.c_str())), 0;
        auto set = midSets.find(wholeSet ? wholeKey : midSetName);
        if (set == midSets.end())
            return fail(format("Error:  MID set '%s' does not exist in configuration file.\n", midSetName.c_str())),
                   0;
        candidates = set->second;
    } else {
        // With all sets pooled, a name defined in two of them counts twice and is refused below; a
        // set prefix resolves it.
        for (const auto& set : midSets) candidates.insert(candidates.end(), set.second.begin(), set.second.end());
    }

    if (wholeSet) {
        midList = candidates;
        return int(midList.size());
    }

    for (MIDInfo& m : midList) {
        int count = 0;
        for (const MIDInfo& c : candidates) {
            if (c.nameKey != m.nameKey) continue;
            ++count;
            m.seq = c.seq;
            // A count written on the command line wins: with 2 in the set, "X/1" keeps 1 and "X"
            // gets 2.
            if (m.numErrors == INTNULL) m.numErrors = c.numErrors;
            if (c.hasThreepSeq) {
                m.hasThreepSeq = true;
                m.threepSeq = c.threepSeq;
                m.threepNumErrors = c.threepNumErrors;
            }
        }
        if (count == 1) {
            if (!setGiven) midSetName = getMIDSchemeName(m);
        } else if (count == 0) {
            // Reached only when no candidate has this key, so a MID whose name happens to spell
            // DNA is taken by name. Otherwise the text itself becomes the sequence, and the
            // emptied nameKey can no longer match a configured MID.
            if (SeqUtil::isDna(m.nameKey)) {
                if (setGiven)
                    return fail(format("Error:  Cannot specify MID set '%s' with custom MID (DNA Seq: '%s').\n",
                                       midSetName.c_str(), m.nameKey.c_str())),
                           0;
                m.seq = m.nameKey;
                m.nameKey.clear();
                if (m.numErrors == INTNULL) m.numErrors = defaultNumErrors;
            } else if (configLoaded) {
                return fail(format("Error: MID '%s' is neither a valid MID name nor a valid DNA sequence.\n",
                                   m.nameKey.c_str())),
                       0;
            } else {
                return fail(kNoConfig), 0;
            }
        } else {
            // The temporary string behind c_str() lives until the full return expression ends, so
            // format still reads valid memory.
            return fail(format("Error:  Multiple definitions of MID '%s' were found in MID set%s.\n",
                               m.nameKey.c_str(), setGiven ? (" '" + midSetName + "'").c_str() : "(s)")),
                   0;
        }
    }
    return int(midList.size());
}

void MIDParser::loadMIDConfigInfo() {
    // This root text begins the full names, so the getChildrenIndexes call below must use the same
    // one. The empty prefixes add no levels.
    ConfigParser cfg(configFile, "[Root]", "", "");
    const char* file = configFile.c_str();
    for (int setIdx : cfg.getChildrenIndexes("[Root]")) {
        const std::string setFull = cfg.idxGetId(setIdx);
        const std::string setName = ConfigParser::getShortName(setFull);
        // Upper-case keys make "Abc" and "ABC" the same set, and the second is refused.
        const std::string key = upper(setName);
        if (midSets.count(key))
            return die("Error:  The MID configuration file %s contains multiple definitions of set '%s'.\n", file,
                       setName.c_str());
        const char* set = setName.c_str();
        std::vector<MIDInfo> mids;
        for (int idx : cfg.getChildrenIndexes(setFull)) {
            const std::string element = upper(ConfigParser::getShortName(cfg.idxGetId(idx)));
            if (element != "MID")
                return die("Error:  The configuration file %s has invalid format for  MID set '%s' (element: '%s').\n",
                           file, set, element.c_str());
            // Order of the values: name, 5' sequence, error count and, optionally, 3' sequence.
            const std::vector<std::string> v = cfg.idxGetValues(idx);
            if (v.size() != 3 && v.size() != 4)
                return die("Error:  The configuration file %s has invalid format for  MID set '%s' : an MID line "
                           "does not have 3 or 4 values.\n",
                           file, set);
            if (v[0].empty())
                return die("Error:  The configuration file %s has an empty name for  an MID line in set '%s'.\n", file,
                           set);
            if (!SeqUtil::isDna(upper(v[1])) || v[1].empty())
                return die("Error:  The configuration file %s has an invalid 5' DNA sequence '%s' for  MID '%s' in set "
                           "'%s'.\n",
                           file, v[1].c_str(), v[0].c_str(), set);
            int errors = 0;
            if (!digitsToInt(v[2], errors))
                return die("Error:  The configuration file %s has an invalid 5' 'NumError' value  of '%s' for MID '%s' "
                           "in set '%s'.\n",
                           file, v[2].c_str(), v[0].c_str(), set);
            if (v.size() == 4 && (v[3].empty() || !SeqUtil::isDna(upper(v[3]))))
                return die("Error:  The configuration file %s has an invalid 3' DNA sequence '%s' for  MID '%s' in set "
                           "'%s'.\n",
                           file, v[3].c_str(), v[0].c_str(), set);
            MIDInfo m;
            m.nameKey = upper(v[0]);
            m.name = v[0];
            m.seq = upper(v[1]);
            m.numErrors = errors;
            if (v.size() == 4) {
                m.threepSeq = upper(v[3]);
                // The line has no field for a 3' error count, so each 3' sequence gets 2.
                m.threepNumErrors = 2;
                m.hasThreepSeq = true;
            }
            mids.push_back(m);
        }
        // Stored only once every line of the set has passed. Repeated MID names are not noticed
        // here but in parseOne, when one is asked for.
        midSets[key] = mids;
    }
}

void MIDParser::loadMIDConfigString(const std::string& text) {
    for (const std::string& item : splitMulti(text, CustomSeparator)) {
        const std::vector<std::string> f = splitMulti(item, CustomSubSeparator);
        int errors = 0;
        if (f.size() != 3 || f[0].empty() || !SeqUtil::isDna(upper(f[1])) || !str2int(f[2], errors))
            return die("Error:  Invalid velImport GUI custom parameter value:  %s\n", item.c_str());
        const std::string name = upper(f[0]);
        if (!customMidNames.empty()) customMidNames += ",";
        customMidNames += name;
        MIDInfo m;
        m.nameKey = name;
        m.name = f[0];
        m.seq = upper(f[1]);
        m.numErrors = errors;
        midList.push_back(m);
    }
    if (midList.empty()) return die("Error:  Invalid velImport GUI parameter list:  No custom values found.\n");
    // The copy lets parseOne search these MIDs; midList itself keeps them until parseOne clears
    // it.
    midSets["CUSTOM"] = midList;
}
