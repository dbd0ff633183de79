#pragma once
// The flow shared by velMoveReads (read files) and velMoveGenome (reference files): listing a
// project's files, moving their recorded paths from one directory to another, and (read files
// only) switching their paired-end flag.
#include <string>
#include <utility>
#include <vector>

class Context;
class OptionParser;
class SeqCache;

class PathMove {
public:
    /// genome: velMoveGenome's files and texts, else velMoveReads'.
    PathMove(OptionParser& opts, bool genome) : opts(opts), genome(genome) {}
    PathMove(const PathMove&) = delete;
    PathMove& operator=(const PathMove&) = delete;

    /// The whole command; returns its exit status (every failure ends the process instead).
    int run();

    /// Rewrites the file through a temporary file renamed over it, replacing every line equal to
    /// the first of a pair by its second. False (file unchanged) when it cannot.
    static bool rewritePathLines(const std::string& path,
                                 const std::vector<std::pair<std::string, std::string>>& changes);
    /// Points every link (first) at its new target (second), all or nothing: new links are made
    /// under temporary names beside the old ones and renamed over them only when all exist. On a
    /// failure the temporaries are removed, the links renamed so far get their old targets back,
    /// the warning names the link, and false is returned.
    static bool relinkAll(const std::vector<std::pair<std::string, std::string>>& links);

private:
    struct Change {
        int fileIdx;          ///< in the read store's file list
        std::string newPath;
    };

    void checkOptions();
    void openProject();
    int pairedMode();
    void readDirectories();
    void checkArgumentCount();
    void keepStoredQualityFlags();
    void checkStaleState();
    int listFiles();
    void matchFiles();
    int applyChanges();
    /// Whether the read store file at idx is handled by this command.
    bool handles(int idx) const;
    [[noreturn]] void usageError(const char* fmt, const char* value, const char* arg = nullptr);

    OptionParser& opts;
    bool genome;
    bool p = false, np = false, relink = false;
    int verbose = 0;
    int next = 0;            ///< next positional argument
    Context* ctx = nullptr;  ///< owned until the process ends
    SeqCache* store = nullptr;
    int numRefEntries = 0;   ///< reference files at the head of the store's file list
    std::string oldDir, newDir;
    std::vector<Change> changes;
};
