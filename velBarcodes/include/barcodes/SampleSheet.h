#pragma once
// The sample sheet of a multiplex master project and the sample list that velBarcodes appends
// it to (".multiplexingMetadata": "name\tMIDs\truns\toptions\n" per sample).
#include <map>
#include <string>
#include <utility>
#include <vector>

class Context;

/// Reads sample sheets into the sample list. Every failure ends the process with its message.
class SampleSheet {
public:
    /// Sample name -> its (MID, run) pairs, for the samples of the current sheet.
    using SampleDups = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

    /// Name of the one-line sheet written for a sample given on the command line.
    static const char* const defaultSheet;  ///< "default.tsv"

    /// The read-import options of the raw arguments, each word followed by a blank, after one
    /// leading blank.
    static std::string getVelImportArgs(int argc, const std::vector<std::string>& argv);
    /// Finds "name MIDs@run" among the arguments and writes it to defaultSheet in the working
    /// directory (never over an existing file; removed again when the process ends). False when
    /// no argument holds '@' or nothing follows the '@'.
    static bool seekCommandLineSample(int argc, const std::vector<std::string>& argv, std::string& sheetPath,
                                      const std::string& importArgs);
    /// Appends the sheet's samples to the project's sample list; their number, or -1 when the
    /// sheet path is "clear" (the sample list is deleted instead).
    static int processTsvFile(Context& ctx, const std::string& sheetPath, const std::string& dataPath,
                              const std::vector<std::string>& runs, const std::string& importArgs);
    /// The runs of a sample joined with ',', each prefixed with dataPath (given a final '/');
    /// the command-line runs when the sheet's run text holds none.
    static std::string getRunList(const std::string& dataPath, const std::vector<std::string>& runs,
                                  const std::string& sheetRuns);
    /// True, after printing the clash, when a (MID, run) pair of this sample belongs to an
    /// earlier sample of dups; otherwise records the sample's pairs.
    static bool checkForDups(SampleDups& dups, const std::string& name, const std::string& mids,
                             const std::string& runList);
    /// Whether a sample name can name its sub-project directory: not empty, not "." or "..",
    /// no '/', tab or line end.
    static bool isValidSampleName(const std::string& name);
};
