#pragma once
// Steps every project command shares: start-up, its command line, opening and writing back the
// project.
#include <string>
#include <vector>

class Context;
class InputFile;
class OptionParser;

/// The common frame of the project commands (velImport, velExclude, velInit, ...). Every failure
/// ends the process with status -1 (255) through the failure channel.
class ProjectCommand {
public:
    /// The first step of a command's main: the coordinated-exit handler and the main thread.
    static void start();
    /// Parses the command line (help, version and bad options end the process there); with
    /// needArgument a command line without positional argument prints the usage text and ends.
    /// Returns the index of the first positional argument.
    static int parseCommandLine(OptionParser& opts, bool needArgument);
    /// Opens the project of the positional argument at next: when it is a project directory it is
    /// consumed (next moves on) and, when nothing follows it, noItems and the usage text end the
    /// command; otherwise the current directory (or its parent) is tried and the argument stays,
    /// and when that is no project either noProject and the usage text end the command. The
    /// returned Context (owned by the caller) holds the project lock.
    static Context* openProject(OptionParser& opts, int& next, const char* noItems, const char* noProject);
    /// Ends the command, naming the project, when its project lock is not held and cannot be had.
    static void requireProjectLock(Context& ctx);
    /// Writes the project file ("Error:  Unable to update project state files.\n" on failure)
    /// and releases the project lock.
    static void writeProject(Context& ctx);
    /// The record of a read file named on a command line: the first whose link in "sff" is
    /// linkName (bySff set) or whose path is path; null when none is.
    static InputFile* findReadFile(const std::vector<InputFile*>& files, const std::string& linkName,
                                   const std::string& path, bool& bySff);
};
