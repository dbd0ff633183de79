#pragma once
// What velLaunch shows of a computation: the tail of its progress file and the message for an
// abnormal end of the engine.
#include <sys/types.h>

#include <string>
#include <vector>

/// The launcher's helpers around the engine's run.
class EngineLauncher {
public:
    static constexpr long kTailBytes = 199;    ///< bytes of the progress file shown
    static constexpr int kLineBuffer = 10000;  ///< a longer line arrives in several pieces

    /// The message for the engine's raw wait status (signal in bits 0-6, core flag in bit 7,
    /// exit code in bits 8-15), compared as a number; empty when none is due (success, or an
    /// exit code of 128 and above, which includes the engine's own error exit).
    static std::string endMessage(int waitStatus);
    /// Prints the last bytes of the progress file to standard output: a partial first line is
    /// printed as it is; every other line is printed and ends the display when it begins with
    /// "Error:" or holds "computation succeeded". Ends the process when the file cannot be opened.
    static void displayProgress(const std::string& path);
    /// Appends text to the progress file (left alone when it cannot be opened), then writes it
    /// to standard error.
    static void reportEnd(const std::string& progressPath, const std::string& text);
    /// Starts a command (its program, looked up in PATH as a shell would, then its arguments,
    /// passed as they are: no shell between) in a child that ends with the command's status, 127
    /// when it cannot be run. Returns the child's pid, or -1 when the command line is empty or
    /// the fork failed.
    static pid_t spawn(const std::vector<std::string>& commandLine);
};
