#pragma once
#include <cstdint>
#include <functional>
#include <string>

class Logger;
class ScaffoldIterJob;

/// The output phase's section pipeline: workers build the sections' alignments, the calling
/// thread writes them strictly in sequence order and prints the progress lines. A read section
/// is loaded only when every section of the one before has been written.
class SectionPipeline {
public:
    /// What the pipeline drives. Every hook but build runs on the calling thread.
    struct Hooks {
        std::function<bool()> hasMoreReadSections;
        std::function<void()> nextReadSection;
        std::function<bool(ScaffoldIterJob*)> nextSection;  ///< fills the job; false: read section done
        std::function<void(ScaffoldIterJob*)> build;        ///< worker threads
        std::function<void(ScaffoldIterJob*)> write;        ///< in sequence order
        std::function<void()> poll;                         ///< the stop signal
    };

    int numWorkers = 1;
    int numJobs = 1;
    int64_t total = 0;        ///< bases of every section, for the progress lines
    int64_t step = 10000;     ///< bases between progress lines
    bool quiet = false;       ///< sqo: no read-section lines
    Logger* log = nullptr;    ///< progress lines; none when null

    /// Workers and jobs for a cpu option (0: the online processors).
    static void countWorkers(int cpu, int online, int& workers, int& jobs);
    /// Bases between progress lines for a total: 10,000 up to 10,000,000, 100,000 up to
    /// 100,000,000, else 1,000,000; ten times that in sqo mode.
    static int64_t progressStep(int64_t total, bool sqo);

    SectionPipeline(int cpu, int64_t total, bool sqo, Logger* log);

    /// Runs every section through the hooks. Sections written, in order, numbered from 1.
    int64_t run(const Hooks& hooks);

private:
    std::string current, totalText;
    void progress(const char* tail);
};
