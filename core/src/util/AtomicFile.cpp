/*
 * Replaces files as a whole: the data goes to a temporary file beside the destination, is synced,
 * and is then renamed over it. While a Batch exists on the thread, commits and removals are only
 * collected, and Batch::commit() carries them out together. With a journal path, the batch first
 * records its renames there, and completeJournal() can finish them after an interruption. A
 * process-wide registry tracks the temporary files so that a normal exit removes leftovers.
 */
#include "util/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/Failure.h"
#include "util/FileWrite.h"

namespace {
// The innermost batch of this thread; files committed on other threads are not collected by it.
thread_local AtomicFile::Batch* openBatch = nullptr;

// completeJournal() compares this exactly, so a journal with any other head is refused as damaged.
constexpr char kJournalHead[] = "vel state journal 1\n";
constexpr char kRemoveWord[] = "remove";  ///< in a journal's temporary column: the file is removed

// Test hook: VEL_TEST_STATE_KILL=N kills the process at the N-th step of the batch commits
// (a temporary file synced, the journal written, a rename, the journal removed).
void step() {
    static const long killAt = [] {
        const char* v = getenv("VEL_TEST_STATE_KILL");
        return v != nullptr ? atol(v) : 0L;
    }();
    static std::atomic<long> steps{0};
    if (killAt > 0 && ++steps == killAt) raise(SIGKILL);
}

// Gives "a" for "a/b", "." for "b" and "/" for "/b". Callers compare the results as text, so "./b"
// and "b" have equal directories but "x/../b" does not.
std::string dirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename or removal survives a power failure for certain only once its directory is synced.
bool syncDir(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// write() may take only part of the data or be interrupted by a signal; the loop goes on from
// where it stopped.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The temporary files this process has open or waiting for a rename: an ending process removes
// them, so that a failed step leaves none behind. A thread stopped by the exit may hold the lock;
// the exit then goes on without the removal rather than wait for it.
struct TempRegistry {
    std::timed_mutex lock;
    std::set<std::string> names;
    // A forked child inherits the names and the exit handler. Comparing process ids keeps it from
    // deleting files its parent still uses.
    pid_t owner = getpid();
};

TempRegistry& temps() {
    static TempRegistry* r = [] {
        auto* made = new TempRegistry;  // never destroyed: the exit handler runs after statics
        atexit([] {
            TempRegistry& t = temps();
            if (getpid() != t.owner || !t.lock.try_lock_for(std::chrono::milliseconds(500))) return;
            for (const std::string& n : t.names) unlink(n.c_str());
            t.names.clear();
            t.lock.unlock();
        });
        return made;
    }();
    return *r;
}

void keepTemp(const std::string& name) {
    TempRegistry& t = temps();
    std::lock_guard<std::timed_mutex> hold(t.lock);
    t.names.insert(name);
}

/// The temporary file was renamed or handed on: no longer removed at the exit.
void forgetTemp(const std::string& name) {
    TempRegistry& t = temps();
    std::lock_guard<std::timed_mutex> hold(t.lock);
    t.names.erase(name);
}

// Unlinks first, so that an exit between the two steps still finds the name registered.
void dropTemp(const std::string& name) {
    unlink(name.c_str());
    forgetTemp(name);
}

/// A name that stays inside its directory: not empty, no '/', not "." or "..".
bool plainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Checks the half-open range from..to; an empty range is not a number.
bool allDigits(const std::string& s, size_t from, size_t to) {
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}
}  // namespace

AtomicFile::AtomicFile(const std::string& path) : dest(path) {}

// A file that was not committed leaves no trace. After a commit into a batch, committed is set and
// the temporary file belongs to the batch.
AtomicFile::~AtomicFile() {
    if (fp) fclose(fp);
    if (!committed && !tmp.empty()) dropTemp(tmp);
}

bool AtomicFile::open() {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Process 812 with serial 3 gives "a.txt.812.3.tmp" for "a.txt". isTempName() and
        // completeJournal() parse this form, so they must change with it. Staying in the
        // destination's directory keeps the rename within one file system.
        std::string name = dest + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // The name is taken, perhaps left by an earlier process with the same id: the next
            // serial is tried.
            if (errno == EEXIST) continue;
            err = errno;
            return false;
        }
        fp = fdopen(fd, "w");
        if (!fp) {
            err = errno;
            close(fd);
            unlink(name.c_str());
            errno = err;
            return false;
        }
        keepTemp(name);
        tmp = std::move(name);
        return true;
    }
    errno = err = EEXIST;
    return false;
}

// True means the file is in place or, within a batch, merely handed over; the rename can then
// still fail in Batch::commit(). Without a successful open() it returns false.
bool AtomicFile::commit() {
    if (!fp) return false;
    // Cleared because ferror() sets no errno: an error without a code is then reported as EIO, not
    // as a stale value.
    errno = 0;
    // The sync comes before the rename. Otherwise a crash could leave the new name on incomplete
    // data.
    bool ok = fflush(fp) == 0 && !ferror(fp) && fsync(fileno(fp)) == 0;
    if (!ok) err = errno != 0 ? errno : EIO;
    // The stream is closed even after a failure, but its error counts only if there was none
    // before.
    if (fclose(fp) != 0 && ok) {
        err = errno;
        ok = false;
    }
    fp = nullptr;
    // The mode of the file replaced; a link is replaced itself and lends no mode.
    struct stat st;
    if (ok && lstat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode)) chmod(tmp.c_str(), st.st_mode & 07777);
    if (ok && openBatch) {
        openBatch->pending.emplace_back(std::move(tmp), dest);
        committed = true;
        tmp.clear();
        step();
        return true;
    }
    if (ok && rename(tmp.c_str(), dest.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    if (ok)
        forgetTemp(tmp);
    else
        dropTemp(tmp);
    committed = ok;
    tmp.clear();
    errno = err;
    return ok;
}

void AtomicFile::fail(const char* message) const {
    FileWrite::fail(dest, message, err != 0 ? err : errno);
}

// Sets process only when the name matches: "a.txt.812.3.tmp" gives 812. The shortest match, such
// as "a.1.2.tmp", has 9 characters.
bool AtomicFile::isTempName(const std::string& name, long& process) {
    // <name>.<digits>.<digits>.tmp with a name of its own
    if (name.size() < 9 || name.compare(name.size() - 4, 4, ".tmp") != 0) return false;
    const size_t end = name.size() - 4;
    const size_t dot2 = name.rfind('.', end - 1);
    if (dot2 == std::string::npos || dot2 == 0 || !allDigits(name, dot2 + 1, end)) return false;
    const size_t dot1 = name.rfind('.', dot2 - 1);
    // A distance of 11 between the dots allows at most ten digits for the process id.
    if (dot1 == std::string::npos || dot1 == 0 || !allDigits(name, dot1 + 1, dot2) || dot2 - dot1 > 11) return false;
    process = atol(name.substr(dot1 + 1, dot2 - dot1 - 1).c_str());
    return true;
}

// Batches nest: the previous one is remembered and reinstated by the destructor, so they must end
// in reverse order on the thread that made them. Without a journal path nothing is journaled.
AtomicFile::Batch::Batch() : outer(openBatch) { openBatch = this; }

AtomicFile::Batch::Batch(std::string journalPath) : journal(std::move(journalPath)), outer(openBatch) {
    openBatch = this;
}

// Drops what was collected but not committed. commit() empties pending, so afterwards there is
// nothing left to drop here.
AtomicFile::Batch::~Batch() {
    for (const auto& p : pending)
        if (!p.first.empty()) dropTemp(p.first);
    openBatch = outer;
}

// Writes the head, one "temporary<tab>destination" line per entry and "end <count>". The journal
// is itself written to a temporary file and renamed, so under its own name it is found complete.
bool AtomicFile::Batch::writeJournal(const std::vector<std::pair<std::string, std::string>>& names) {
    std::string text = kJournalHead;
    for (const auto& n : names) text += n.first + "\t" + n.second + "\n";
    text += "end " + std::to_string(names.size()) + "\n";
    const std::string tmp = journal + "." + std::to_string(getpid()) + ".0.tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    keepTemp(tmp);
    bool ok = writeAll(fd, text) && fsync(fd) == 0;
    int e = errno;
    if (close(fd) != 0 && ok) {
        e = errno;
        ok = false;
    }
    if (ok && rename(tmp.c_str(), journal.c_str()) != 0) {
        e = errno;
        ok = false;
    }
    if (ok && !syncDir(dirOf(journal))) {
        e = errno;
        // The batch is about to be reported as failed and its files dropped, so no journal may
        // remain that asks for them.
        unlink(journal.c_str());
        ok = false;
    }
    if (ok)
        forgetTemp(tmp);
    else
        dropTemp(tmp);
    errno = e;
    return ok;
}

// Moves the collected files into place. On failure, failed holds the path concerned and errno the
// reason. Up to the written journal a failure changes no destination; after that, the journaled
// entries are meant to be completed.
bool AtomicFile::Batch::commit() {
    // Journaled entries first (in their commit order), then any entry outside the journal's
    // directory. An entry without a temporary file is a removal.
    std::vector<std::pair<std::string, std::string>> order, names;
    const std::string dir = journal.empty() ? std::string() : dirOf(journal);
    auto inDir = [&](const std::pair<std::string, std::string>& p) {
        // The journal stores names without directories, so only entries lying wholly in its own
        // directory can be recorded. A removal has no temporary file to check.
        return !dir.empty() && (p.first.empty() || dirOf(p.first) == dir) && dirOf(p.second) == dir;
    };
    for (const auto& p : pending)
        if (inDir(p)) {
            order.push_back(p);
            names.emplace_back(p.first.empty() ? std::string(kRemoveWord) : baseOf(p.first), baseOf(p.second));
        }
    for (const auto& p : pending)
        if (!inDir(p)) order.push_back(p);
    // From here order is responsible for the files; the destructor must not delete temporaries
    // that the journal refers to.
    pending.clear();

    // A directory in a file's place would stop a rename half way: refused before anything moves.
    for (const auto& p : order) {
        struct stat st;
        if (!p.first.empty() && lstat(p.second.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            for (const auto& q : order)
                if (!q.first.empty()) dropTemp(q.first);
            failed = p.second;
            errno = EISDIR;
            return false;
        }
    }
    const bool journaled = !names.empty();
    if (journaled && !writeJournal(names)) {
        const int e = errno;
        for (const auto& q : order)
            if (!q.first.empty()) dropTemp(q.first);
        failed = journal;
        errno = e;
        return false;
    }
    // The journaled temporaries belong to the journal now: an exit leaves them for the next
    // start to complete.
    for (const auto& p : order)
        if (inDir(p) && !p.first.empty()) forgetTemp(p.first);
    if (journaled) step();
    size_t done = 0;
    int e = 0;
    for (; done < order.size(); ++done) {
        const auto& p = order[done];
        // A file that is already gone counts as removed.
        const bool ok = p.first.empty() ? unlink(p.second.c_str()) == 0 || errno == ENOENT
                                        : rename(p.first.c_str(), p.second.c_str()) == 0;
        if (!ok) {
            e = errno;
            failed = p.second;
            break;
        }
        if (!p.first.empty()) forgetTemp(p.first);
        step();
    }
    // Journaled entries come first in order, so done tells which group failed. With 3 journaled
    // and 2 other entries, a stop at done == 1 returns here and keeps the journal; a stop at done
    // == 4 goes on, since the journal's part is finished.
    if (journaled && done < names.size()) {
        // Decided with the journal: its temporary files stay for the next start to complete.
        errno = e;
        return false;
    }
    bool ok = done == order.size();
    if (journaled) {
        // The renames must be on disk before the journal goes. Otherwise a crash could lose both a
        // rename and the record of it.
        if (!syncDir(dir) || unlink(journal.c_str()) != 0) {
            if (ok) {
                e = errno;
                failed = journal;
            }
            ok = false;
        } else {
            step();
        }
    }
    for (size_t i = done; i < order.size(); ++i)
        if (!order[i].first.empty()) dropTemp(order[i].first);
    errno = e;
    return ok;
}

// In a batch the removal waits for its commit, marked by an empty temporary name. Outside one it
// happens at once and its result is ignored.
void AtomicFile::remove(const std::string& path) {
    if (openBatch != nullptr)
        openBatch->pending.emplace_back(std::string(), path);
    else
        unlink(path.c_str());
}

// Finishes the batch an interrupted process left behind. None means there is no journal, Damaged
// that its content was refused, Failed that a system call or read went wrong. In the last two
// cases problem says why.
AtomicFile::JournalState AtomicFile::completeJournal(const std::string& journalPath, std::string& problem) {
    problem.clear();
    FILE* in = fopen(journalPath.c_str(), "r");
    if (in == nullptr) {
        if (errno == ENOENT) return JournalState::None;
        problem = strerror(errno);
        return JournalState::Failed;
    }
    // The whole journal is checked before anything is renamed.
    std::string text;
    // The text is limited to 1 MiB, which bounds the memory used for a file that may not be a
    // journal at all.
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    const bool readError = ferror(in) != 0;
    fclose(in);
    if (readError) {
        problem = "unreadable";
        return JournalState::Failed;
    }
    std::vector<std::pair<std::string, std::string>> names;
    const size_t headLen = strlen(kJournalHead);
    if (text.compare(0, headLen, kJournalHead) != 0) {
        problem = "not a journal";
        return JournalState::Damaged;
    }
    size_t at = headLen;
    bool ended = false;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos) {
            problem = "cut short";
            return JournalState::Damaged;
        }
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        if (line.compare(0, 4, "end ") == 0) {
            // The count must match the entries read and nothing may follow. Fewer than 14
            // characters means at most 9 digits, so the number cannot overflow.
            ended = allDigits(line, 4, line.size()) && line.size() < 14 &&
                    strtoull(line.c_str() + 4, nullptr, 10) == names.size() && at == text.size();
            if (!ended) {
                problem = "wrong end";
                return JournalState::Damaged;
            }
            break;
        }
        const size_t tab = line.find('\t');
        // An entry has exactly one tab. A zero byte is refused because the system calls would see
        // the name end there.
        if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos ||
            line.find('\0') != std::string::npos) {
            problem = "wrong entry";
            return JournalState::Damaged;
        }
        std::string tmp = line.substr(0, tab), dest = line.substr(tab + 1);
        if (tmp == kRemoveWord && plainName(dest)) {
            names.emplace_back(std::string(), std::move(dest));
            continue;
        }
        long process = 0;
        // The temporary's name is the destination's, ".<process>.<serial>.tmp".
        const bool ownTemp = tmp.compare(0, dest.size() + 1, dest + ".") == 0 &&
                             tmp.find('.', dest.size() + 1) == tmp.rfind('.', tmp.size() - 5);
        // For "a.txt", "a.txt.812.3.tmp" passes because a single dot separates the two numbers;
        // "a.txt.b.812.3.tmp" has one more and fails. Plain names keep the renames below inside
        // the journal's directory.
        if (!plainName(tmp) || !plainName(dest) || !isTempName(tmp, process) || !ownTemp) {
            problem = "wrong name " + tmp + " " + dest;
            return JournalState::Damaged;
        }
        names.emplace_back(std::move(tmp), std::move(dest));
    }
    if (!ended) {
        problem = "cut short";
        return JournalState::Damaged;
    }
    const std::string dir = dirOf(journalPath);
    const std::string journalName = baseOf(journalPath);
    for (const auto& nm : names) {
        // Such an entry would replace or remove the journal while it is being carried out.
        if (nm.second == journalName) {
            problem = "wrong name " + nm.second;
            return JournalState::Damaged;
        }
    }
    for (const auto& nm : names) {
        struct stat st;
        if (nm.first.empty()) {
            const std::string path = dir + "/" + nm.second;
            // A file already removed is no error, so the journal can be worked through again after
            // another interruption.
            if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(path.c_str()) != 0) {
                problem = strerror(errno);
                return JournalState::Failed;
            }
            continue;
        }
        const std::string from = dir + "/" + nm.first;
        if (lstat(from.c_str(), &st) != 0) continue;  // renamed before the end
        if (!S_ISREG(st.st_mode)) {
            problem = "not a file: " + nm.first;
            return JournalState::Damaged;
        }
        if (rename(from.c_str(), (dir + "/" + nm.second).c_str()) != 0) {
            problem = strerror(errno);
            return JournalState::Failed;
        }
    }
    // Same order as in Batch::commit(): the directory is synced before the journal is removed.
    if (!syncDir(dir) || unlink(journalPath.c_str()) != 0) {
        problem = strerror(errno);
        return JournalState::Failed;
    }
    return JournalState::Completed;
}
