#pragma once
// The flow of velDenovo and velRefAlign: their command line sorted into the command lines of
// velInit, velGenome, velImport or velBarcodes and velLaunch, those run one after another, and
// the finished project turned into a plain directory of results.
#include <string>
#include <vector>

class OptionParser;

/// One run of velDenovo (assembly) or velRefAlign (mapping).
class OneShotCommand {
public:
    /// One child command: the sibling program's name and its arguments (without argument zero).
    struct Step {
        enum Kind { INIT, GENOME, IMPORT, PAIRED_IMPORT, LAUNCH };
        Kind kind;
        std::string program;
        std::vector<std::string> args;
    };

    bool mapping;            ///< velRefAlign
    std::string projectDir;  ///< empty until given or generated
    bool keep = false;       ///< nrm: the project stays a project
    bool multiplex = false;  ///< multi: read files go to velBarcodes
    std::vector<std::string> initArgs, genomeArgs, importArgs, barcodesArgs, launchArgs;
    std::vector<std::string> pairedFiles, readFiles, references;

    explicit OneShotCommand(bool mappingRun) : mapping(mappingRun) {}

    /// "velRefAlign" or "velDenovo".
    const char* name() const { return mapping ? "velRefAlign" : "velDenovo"; }
    /// Sorts every given option into the lists, walking the program's accepted options in order.
    void sortOptions(OptionParser& opts);
    /// The positional arguments from first on: read files (velDenovo), or the references and then
    /// the read files (velRefAlign). Ends the process on a missing or unusable reference, and on a
    /// command line without read files.
    void readArguments(OptionParser& opts, int first);
    /// Generates the project name when none was given.
    void settleProjectDir();
    /// The child commands in the order they run.
    std::vector<Step> steps() const;
    /// Runs the steps from the directory of this program; ends the process on the first failure
    /// (-1), with the step's message.
    void runSteps(OptionParser& opts) const;
    /// Moves every entry of the type subdirectory not beginning with '.' up into the project
    /// directory and removes the project's own files. A move that fails (or would replace an
    /// existing entry) is undone with every move before it, reported naming the entry, and
    /// nothing is removed: false.
    bool cleanUp() const;

private:
    /// Warns (and, for velDenovo, prints the usage text) or dies, as the program reports.
    void fail(OptionParser& opts, const std::string& message) const;
    /// A reference argument: accepted (true), skipped with a warning (false), or the end.
    bool acceptReference(const std::string& arg, bool cref) const;
};
