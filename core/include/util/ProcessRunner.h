#pragma once
// Child processes started by fork and exec of an argument vector: no shell between.
#include <sys/types.h>

#include <string>
#include <vector>

/// How a child process ended.
struct ProcessStatus {
    bool started = false;  ///< false: fork or exec failed
    bool exited = false;   ///< ended through exit (else killed by `signal`)
    int exitCode = -1;     ///< exit status when `exited`
    int signal = 0;        ///< terminating signal when killed
    int rawStatus = 0;     ///< the wait status as waitpid reported it (valid when `started`)

    /// Started and exited with status 0.
    bool ok() const { return started && exited && exitCode == 0; }
    /// "exit status 3", "killed by signal 9", "could not be started".
    std::string describe() const;
};

/// Where the child's standard streams go; an empty path leaves the stream as the parent's.
struct ProcessOptions {
    std::string stdinPath;   ///< opened read-only ("/dev/null" to detach)
    std::string stdoutPath;  ///< opened for appending, created 0644
    std::string stderrPath;  ///< opened for appending; same path as stdout shares the descriptor
    std::string workDir;     ///< changed into before exec when not empty
    bool searchPath = false; ///< execvp (program name looked up in PATH) instead of execv
};

/// Starts `program` with `args` (args[0] is the program name the child sees; an empty vector
/// passes `program`). Returns the child's pid, or -1 when fork failed. A child whose exec fails
/// ends at once with status 127 and runs nothing of the caller's.
pid_t startProcess(const std::string& program, const std::vector<std::string>& args,
                   const ProcessOptions& options = ProcessOptions());

/// Waits for the given child (retrying on EINTR) and decodes its status.
ProcessStatus waitProcess(pid_t pid);

/// Waits for any child; sets *pid to the one that ended (-1 when there is none).
ProcessStatus waitAnyProcess(pid_t* pid);

/// startProcess then waitProcess; exec failure shows as exited with 127.
ProcessStatus runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = ProcessOptions());
