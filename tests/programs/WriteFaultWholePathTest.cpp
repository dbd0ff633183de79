// A file system that fills at one write of a run, for writes spread over a whole mapping and a
// whole assembly run (a preload library fails the N-th write and all later ones with ENOSPC), or
// a directory that stops taking files (opens fail with EACCES): the run ends with status 255
// naming the file and the reason, leaves no temporary file, and a rerun ends as a run that never
// met the fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "VelmorRuns.h"

namespace {

using namespace velmorruns;

/// The engine run under the preload library, failing every write (or every open for writing)
/// from at on (0: none); the log tells the files that failed, or where each was first written.
ChildResult faultyRun(const SmallProject& p, bool opens, long at, const std::string& log) {
    std::vector<std::string> env{"LD_PRELOAD=" + std::string(VEL_FAULT_SHIM), "VEL_FAULT_DIR=" + p.fx.dir(),
                                 "VEL_FAULT_SKIP=" + p.fx.typeFile("JovVelmorProgress.txt"),
                                 "VEL_FAULT_AT=" + std::to_string(at), "VEL_FAULT_LOG=" + log,
                                 "ASAN_OPTIONS=verify_asan_link_order=0"};
    if (opens) env.push_back("VEL_FAULT_OPEN=1");
    return velmor(p, env);
}

/// The files a run leaves, less its progress file (which records the stop).
std::map<std::string, std::string> results(SmallProject& p) {
    std::map<std::string, std::string> files = projectFiles(p);
    files.erase(p.fx.typeFile("JovVelmorProgress.txt").substr(p.fx.dir().size() + 1));
    return files;
}

/// Temporary files anywhere in the project.
std::vector<std::string> temporaries(const SmallProject& p) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(p.fx.dir())) {
        long process = 0;
        if (AtomicFile::isTempName(e.path().filename().string(), process)) names.push_back(e.path().string());
    }
    return names;
}

/// The destination a failed temporary file stood for: "<name>.<process>.<serial>.tmp" -> name.
std::string destinationOf(const std::string& path) {
    long process = 0;
    const size_t slash = path.rfind('/');
    if (!AtomicFile::isTempName(path.substr(slash + 1), process)) return path;
    const size_t dot = path.rfind('.', path.rfind('.', path.size() - 5) - 1);
    return path.substr(0, dot);
}

/// Stops at the first write to each file the run writes, and at writes spread evenly over it
/// (or at each open for writing: a directory that takes no new files).
void faultsOverARun(bool mapping, bool opens, int spread) {
    const std::string reason = opens ? "Permission denied" : "No space left on device";
    TempDir logs("velfault");
    const std::string log = logs.file("log");
    SmallProject straight(mapping);
    const ChildResult whole = faultyRun(straight, opens, 0, log);
    ASSERT_EQ(whole.status, 0) << whole.err << straight.progress();
    std::set<long> stops;
    long writes = 0;
    std::set<std::string> files;
    std::istringstream lines(readFileBytes(log));
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        writes = atol(line.c_str());
        if (tab == std::string::npos) continue;
        stops.insert(writes);
        files.insert(line.substr(line.rfind('/') + 1));
    }
    ASSERT_GT(writes, spread);
    for (int i = 1; i < spread; ++i) stops.insert(writes * i / spread);
    stops.insert(writes);
    EXPECT_GT(files.size(), 20u);
    const std::map<std::string, std::string> want = results(straight);

    for (const long at : stops) {
        SCOPED_TRACE("write " + std::to_string(at) + " of " + std::to_string(writes));
        SmallProject p(mapping);
        unlink(log.c_str());
        const ChildResult stopped = faultyRun(p, opens, at, log);
        const std::string failed = readFileBytes(log);
        ASSERT_FALSE(failed.empty());
        EXPECT_EQ(stopped.status, 255) << stopped.err << p.progress();
        // The message names one of the files a write failed on.
        const std::string said = stopped.err + stopped.out + p.progress();
        bool named = false;
        for (size_t at = 0, nl; (nl = failed.find('\n', at)) != std::string::npos; at = nl + 1)
            named = named || said.find(destinationOf(failed.substr(at, nl - at)) + ":  " + reason + "\n") !=
                                 std::string::npos;
        EXPECT_TRUE(named) << failed << "\n" << said;
        EXPECT_EQ(said.find("internal error"), std::string::npos) << said;
        EXPECT_TRUE(temporaries(p).empty()) << temporaries(p).front();

        const ChildResult again = velmor(p);
        ASSERT_EQ(again.status, 0) << again.err << p.progress();
        expectSame(want, results(p));
        EXPECT_TRUE(temporaries(p).empty());
    }
}

TEST(WriteFault, AFullDiskAnywhereInAMappingRunNamesTheFileAndTheRerunCompletes) { faultsOverARun(true, false, 8); }

TEST(WriteFault, AFullDiskAnywhereInAnAssemblyRunNamesTheFileAndTheRerunCompletes) { faultsOverARun(false, false, 8); }

TEST(WriteFault, ADirectoryThatTakesNoFilesInAMappingRunNamesTheFile) { faultsOverARun(true, true, 2); }

TEST(WriteFault, ADirectoryThatTakesNoFilesInAnAssemblyRunNamesTheFile) { faultsOverARun(false, true, 2); }

}  // namespace
