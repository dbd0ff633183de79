/*
 * Starts child processes with optional redirections and working directory, and turns their wait
 * results into a ProcessStatus. startProcess returns the pid, which must be handed to a wait
 * function to collect the child; runProcess does both and blocks until the child ends. A setup or
 * exec failure inside the child appears as exit status 127, not as a failed start.
 */
#include "util/ProcessRunner.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// exitCode is set only after a normal exit and signal only after a death by signal, so exited must
// be checked first.
ProcessStatus decode(int raw) {
    ProcessStatus st;
    st.started = true;
    st.rawStatus = raw;
    if (WIFEXITED(raw)) {
        st.exited = true;
        st.exitCode = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        st.signal = WTERMSIG(raw);
    }
    return st;
}

// Child side only: async-signal-safe calls between fork and exec.
bool redirect(const std::string& path, int flags, int target) {
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = dup2(fd, target) >= 0;  // dup2 clears close-on-exec on the target
    close(fd);
    return ok;
}

}  // namespace

std::string ProcessStatus::describe() const {
    if (!started) return "could not be started";
    if (exited) return "exit status " + std::to_string(exitCode);
    return "killed by signal " + std::to_string(signal);
}

pid_t startProcess(const std::string& program, const std::vector<std::string>& args,
                   const ProcessOptions& options) {
    // Everything the child needs is built before fork.
    std::vector<const char*> argv;
    // Non-empty args form the complete argv, including the program's name at index 0.
    if (args.empty()) {
        argv.push_back(program.c_str());
    } else {
        for (const std::string& a : args) argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    const bool sharedOut = !options.stdoutPath.empty() && options.stdoutPath == options.stderrPath;

    // The argument pointers refer to the caller's strings, which remain valid in the child's copy
    // of memory.
    const pid_t pid = fork();
    if (pid != 0) return pid;  // parent, or -1

    const int appendFlags = O_WRONLY | O_CREAT | O_APPEND;
    if (!options.stdinPath.empty() && !redirect(options.stdinPath, O_RDONLY, STDIN_FILENO)) _exit(127);
    if (!options.stdoutPath.empty() && !redirect(options.stdoutPath, appendFlags, STDOUT_FILENO)) _exit(127);
    // Sharing one open file keeps both outputs in a single file without opening it twice.
    if (sharedOut) {
        if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(127);
    } else if (!options.stderrPath.empty() && !redirect(options.stderrPath, appendFlags, STDERR_FILENO)) {
        _exit(127);
    }
    // The directory changes after the redirections, so relative redirect paths refer to the
    // parent's directory, while a relative program path with execv refers to workDir.
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(127);
    if (options.searchPath) {
        execvp(program.c_str(), const_cast<char* const*>(argv.data()));
    } else {
        execv(program.c_str(), const_cast<char* const*>(argv.data()));
    }
    _exit(127);
}

ProcessStatus waitProcess(pid_t pid) {
    if (pid < 0) return ProcessStatus();
    int raw = 0;
    pid_t r;
    // A signal handler can interrupt the wait with EINTR although the child is still running, so
    // the call is repeated.
    do {
        r = waitpid(pid, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return ProcessStatus();
    return decode(raw);
}

// Collects whichever child ends first, including one another caller may be waiting for; a later
// waitProcess on that pid then fails. With no children left, *pid becomes -1.
ProcessStatus waitAnyProcess(pid_t* pid) {
    int raw = 0;
    pid_t r;
    do {
        r = waitpid(-1, &raw, 0);
    } while (r < 0 && errno == EINTR);
    if (pid) *pid = r;
    if (r < 0) return ProcessStatus();
    return decode(raw);
}

ProcessStatus runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    return waitProcess(startProcess(program, args, options));
}
