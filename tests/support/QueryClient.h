#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

/// Drives a running velQuery over pipes: waits for "ready", sends request lines and reads each
/// reply to its end, each read bounded by a timeout so that a hang fails instead of blocking.
class QueryClient {
public:
    /// How a reply ends: at "endOfFile", at a "yes"/"no" line, or with the header line alone.
    enum End { END_OF_FILE, YES_NO, HEADER_ONLY, ONE_LINE };

    /// Starts path with args (in cwd when not empty).
    QueryClient(const std::string& path, const std::vector<std::string>& args, const std::string& cwd = "");
    ~QueryClient();
    QueryClient(const QueryClient&) = delete;
    QueryClient& operator=(const QueryClient&) = delete;

    /// Reads lines until "ready"; false on timeout or end of output. `before` gets the lines before it.
    bool waitReady(int timeoutMs = 20000);
    /// Sends bytes as they are (the caller adds the newline).
    void send(const std::string& bytes);
    /// Sends line + "\n" and reads its reply lines (header included) up to the end of kind.
    /// Throws on timeout or when the server's output ends first.
    std::vector<std::string> request(const std::string& line, End kind, int timeoutMs = 20000);
    /// The next output line; false on timeout or end of output.
    bool readLine(std::string& line, int timeoutMs = 20000);
    /// Closes the server's input and waits for its exit status (-signal when killed).
    int finish(int timeoutMs = 20000);
    /// Everything the server wrote to standard error so far (read after finish).
    std::string errorText();

    std::vector<std::string> before;  ///< output lines before "ready"

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1, errFromChild_ = -1;
    std::string pending_;
    std::string err_;
    bool eof_ = false;
    int status_ = 0;
    bool reaped_ = false;
};
