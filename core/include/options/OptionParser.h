#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "options/OptionInfo.h"
#include "options/OptionMetadata.h"

/// The command line of any of the thirteen programs: the shared option table, the program's
/// accepted options and texts, and every option occurrence once parsed.
///
/// Order of use: construct; at most one adjustment (velImport, velDenovo, velRefAlign); parse()
/// once; checkValidOptions() once the project type is known; then the getters. Option names are
/// always passed without the leading '-'. Every command-line error prints its message and the
/// usage text through warn() and ends the process with status -1 (255).
class OptionParser {
public:
    /// Orders names byte by byte as unsigned characters (the order of strcmp).
    struct OptionEqualKeyFn {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    static constexpr const char* versionText = "2.7 (20120228_1408)";

    int32_t argc;                   ///< parsing never looks at an index at or beyond it
    std::vector<std::string> argv;  ///< copies of all arguments, the program's own name first
    /// One entry per occurrence; equal names keep the order in which they were stored.
    std::multimap<std::string, OptionInfo, OptionEqualKeyFn> optionValues;
    std::map<std::string, OptionMetadata, OptionEqualKeyFn> optionsMetadata;  ///< the option table
    std::vector<std::string> commandNames;      ///< the thirteen program names, in fixed order
    std::vector<std::string> acceptedOptions;   ///< options the recognised program accepts
    std::vector<std::string> defaultOptions;    ///< "version", "help"
    std::vector<std::string> exclusiveOptions;  ///< the exclusive groups, comma-separated names
    std::string commandName;     ///< program recognised from argument zero; selects set and texts
    std::string executableName;  ///< program recognised from /proc/self/exe; "" when none
    std::string usageText;       ///< usage text, or the unknown-command message

    /// Copies the arguments, builds the table and recognises the program; ends the process with
    /// the unknown-command message when argument zero names none of the thirteen programs.
    OptionParser(int argc, const char* const* argv);
    ~OptionParser();
    OptionParser(const OptionParser&) = delete;
    OptionParser& operator=(const OptionParser&) = delete;

    /// Parses and checks the options; returns the index of the first positional argument, or
    /// argc when there is none. Ends the process on any error.
    int parse();
    /// Reports every stored option that the project type does not allow, then ends the process
    /// when there was one.
    void checkValidOptions(bool mappingProject);

    /// True when the option occurred; the name must be a row of the table (internal error else).
    bool hasOption(const std::string& option);
    std::string getStrVal(const std::string& option);  ///< first occurrence; "" when absent
    int getIntVal(const std::string& option);          ///< first occurrence; -2 when absent or no number
    double getDblVal(const std::string& option);       ///< first occurrence; NaN when absent or no number
    std::vector<std::string> getStrValues(const std::string& option);
    std::vector<int> getIntValues(const std::string& option);  ///< -2 for each that is no number
    std::vector<std::string> getOptionNames();  ///< name order, once per occurrence
    std::vector<std::pair<std::string, std::string>> getNameValuePairs();
    void printOptionValues();  ///< to standard output
    int getOptionCount(const std::string& option);
    int getAllOptionsCount();
    bool useOptionValue(const std::string& option);  ///< a row of the table that takes a value

    /// Handles "version" and "help" (also written with two dashes): prints and ends the process
    /// with status 0. False for any other name.
    bool parseDefaultOptions(const std::string& option);
    /// Stores the options of an option file (bad lines are warned and skipped); returns how many.
    int parseOptionsConfigFile(const std::string& path);
    void validateOptions();
    void checkMutuallyExlusiveOptions();
    void postProcess();

    /// Prints the usage text through warn(); with true ends the process with status -1.
    void usage(bool exitAfter);
    void printCommandHelp();     ///< prints the help text and ends the process with status 0
    void printCommandVersion();  ///< prints the version line and ends the process with status 0

    /// velImport: "-d" becomes a switch.
    void doVelImportOptionAdjustment();
    /// velDenovo (false) and velRefAlign (true): "-p" takes a value; with true argc is also cut
    /// at the first "-ref".
    void doVelRefAlignVelDenovoOptionAdjustment(bool cutAtRef);

    /// Fills the option table and the fixed lists.
    void setOptionsMetadata();

private:
    /// Sets acceptedOptions and usageText for the recognised commandName.
    void setCommandOptions();
    /// The first of commandNames contained in name; "" when none.
    std::string recogniseCommand(const std::string& name) const;
    void storeOption(const std::string& name, const std::string& value);
};
