/*
 * Forks a server process joined by three pipes and talks to it line by line. Output bytes collect
 * in one buffer from which readLine cuts lines; waitReady and request are built on it, so
 * waitReady has to come first, or start-up lines would be taken as replies. finish closes the
 * server's input and reaps the process, and the destructor kills it if that has not happened.
 */
#include "QueryClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {
long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

QueryClient::QueryClient(const std::string& path, const std::vector<std::string>& args, const std::string& cwd) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of in[1], or its standard input would never reach end of
        // file when the parent closes toChild_.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(121);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(122);
    }
    // With the parent's copies of the write ends closed, a read sees end of file once the server's
    // are gone.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    errFromChild_ = err[0];
    // Lets errorText stop when the pipe is empty instead of waiting for more.
    fcntl(errFromChild_, F_SETFL, O_NONBLOCK);
    // This applies to the whole process: writing to a server that has ended then fails with an
    // error, which send turns into an exception, instead of killing the test.
    signal(SIGPIPE, SIG_IGN);
}

QueryClient::~QueryClient() {
    if (toChild_ >= 0) close(toChild_);
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (fromChild_ >= 0) close(fromChild_);
    if (errFromChild_ >= 0) close(errFromChild_);
}

bool QueryClient::readLine(std::string& line, int timeoutMs) {
    const long long deadline = nowMs() + timeoutMs;
    for (;;) {
        const size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        if (eof_) return false;
        const long long left = deadline - nowMs();
        if (left <= 0) return false;
        pollfd p{fromChild_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the deadline decides.
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buf[65536];
        const ssize_t n = read(fromChild_, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            // A last line without a newline is still delivered; the next call returns false.
            if (!pending_.empty()) {
                line = pending_;
                pending_.clear();
                return true;
            }
            return false;
        }
        pending_.append(buf, size_t(n));
    }
}

bool QueryClient::waitReady(int timeoutMs) {
    std::string line;
    // The timeout restarts for each line, so the total wait can be longer.
    while (readLine(line, timeoutMs)) {
        if (line == "ready") return true;
        before.push_back(line);
    }
    return false;
}

void QueryClient::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(toChild_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write to velQuery failed");
        done += size_t(n);
    }
}

std::vector<std::string> QueryClient::request(const std::string& line, End kind, int timeoutMs) {
    send(line + "\n");
    std::vector<std::string> reply;
    std::string l;
    for (;;) {
        if (!readLine(l, timeoutMs))
            throw std::runtime_error("no complete reply to \"" + line.substr(0, 80) + "\"");
        reply.push_back(l);
        if (kind == HEADER_ONLY || kind == ONE_LINE) return reply;
        if (kind == YES_NO && (l == "yes" || l == "no")) return reply;
        if (kind == END_OF_FILE && l == "endOfFile") return reply;
    }
}

int QueryClient::finish(int timeoutMs) {
    if (toChild_ >= 0) {
        close(toChild_);
        toChild_ = -1;
    }
    // A second call finds reaped_ set and returns the saved status; waiting again for a reaped pid
    // would fail.
    const long long deadline = nowMs() + timeoutMs;
    while (!reaped_) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
            break;
        }
        if (nowMs() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            status_ = -SIGKILL;
            break;
        }
        usleep(5000);
    }
    return status_;
}

std::string QueryClient::errorText() {
    char buf[4096];
    ssize_t n;
    while ((n = read(errFromChild_, buf, sizeof buf)) > 0) err_.append(buf, size_t(n));
    return err_;
}
