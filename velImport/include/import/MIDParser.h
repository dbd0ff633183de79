#pragma once
#include <map>
#include <string>
#include <vector>

#include "project/MIDInfo.h"
#include "project/ProjectFiles.h"  // the MID list separators

/// Splits a read-file descriptor "[MID_List@]file" into its file part and MID list and
/// resolves each MID by name against the MID sets of the MID configuration file (or of the
/// custom text), or takes it as a DNA sequence. Every error prints its message and the
/// parser's usage text and ends the process with status -1.
class MIDParser {
public:
    std::string configFile;       ///< the MID configuration file; empty in custom mode
    int defaultNumErrors = 0;     ///< errors of a DNA MID written without its own number
    std::string fileDesc;         ///< file part of the last descriptor
    std::string midSetName;       ///< upper-case MID set name of the last descriptor, or empty
    std::vector<MIDInfo> midList; ///< MIDs of the last descriptor, in the order written
    std::map<std::string, std::vector<MIDInfo>> midSets;  ///< upper-case set name -> MIDs in file order
    bool configLoaded = false;    ///< the configuration file existed and was read
    std::string customMidNames;   ///< custom mode: upper-case names joined with ','

    /// Reads the configuration file when it can be opened; a missing file is no error here.
    MIDParser(const std::string& configFile, int defaultNumErrors);
    /// Custom mode: the MIDs of the custom text form the single set "CUSTOM".
    explicit MIDParser(const std::string& customText);

    /// Parses one descriptor into fileDesc, midSetName and midList; returns the MID count.
    int parseOne(const std::string& descriptor);
    /// Ends the process with the MID list usage text.
    void usage();

    /// Fills midSets from configFile (brace format, root "[Root]").
    void loadMIDConfigInfo();
    /// Fills midList, customMidNames and the set "CUSTOM" from the custom text.
    void loadMIDConfigString(const std::string& text);

    struct SplitResult {
        bool found = false;
        std::string before, after;
    };
    /// At the first character of text that is any character of sep (or the last with fromEnd);
    /// after begins sep.size() characters past it.
    static SplitResult split(const std::string& text, const std::string& sep, bool fromEnd = false);
    /// The non-empty pieces between separators, in order.
    static std::vector<std::string> splitMulti(const std::string& text, const std::string& sep);
    static bool isNumber(const std::string& text);  ///< only decimal digits (true when empty)
    static bool hasChars(const std::string& text, const std::string& chars);
    /// Key of the first set (in key order) holding a MID with mid's nameKey; empty when none.
    std::string getMIDSchemeName(const MIDInfo& mid) const;

private:
    /// Prints message through warn, then usage().
    void fail(const std::string& message);
};
