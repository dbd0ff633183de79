// Read files whose names hold blanks, quotes and ';' through the commands and the engine's
// runs: every run stops where the same project with plain names stops, with the same state.
// Names holding a tab or a newline are refused before anything changes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "project/ProjectDirectory.h"

namespace {
const std::string kBin = VEL_BIN_DIR;
const char* const kStop = " computation succeeded at: ";

/// The engine's state files that name read files.
const char* const kPathFiles[] = {".SeqFileMetadata", ".StatsMetadata"};

/// An assembly project of four FASTA files and one SFF file, imported by velImport, with either
/// hostile or plain file names; both kinds hold the same reads in the same order.
struct NamedProject {
    ProjectFixture project{ProjectFixture::ASSEMBLY};
    std::vector<std::string> names;
    std::string tempDir, projDir, moveDir;
    std::vector<int> numReads;

    explicit NamedProject(bool hostile) {
        names = hostile ? std::vector<std::string>{"a b.fna", "c;d.fna", "e'f.fna", "g h.sff", "q\"u\\o$x.fna"}
                        : std::vector<std::string>{"ab.fna", "cd.fna", "ef.fna", "gh.sff", "quox.fna"};
        addEmptyStateFiles(project);
        tempDir = realPathOf(project.temp().path());
        projDir = realPathOf(project.dir());
        FlowSimOptions o;
        o.meanLength = 220;
        o.sdLength = 20;
        FlowSim sim(29, o);
        sim.addReference("g", sim.randomSequence(12000));
        numReads = {30, 25, 20, 30, 15};
        for (size_t i = 0; i < names.size(); ++i) {
            const std::vector<SimRead> reads = sim.reads(numReads[i]);
            const std::string path = project.temp().file(names[i]);
            EXPECT_TRUE(i == 3 ? FlowSim::writeSff(path, reads, sim.options()) : FlowSim::writeFasta(path, "", reads));
        }
        // The directory the first file moves to.
        moveDir = project.temp().file(hostile ? "new dir $x" : "newdir");
        mkdir(moveDir.c_str(), 0777);
        project.temp().write(baseNameOf(moveDir) + "/" + names[0], readFileBytes(file(0)));
        moveDir = realPathOf(moveDir);
    }
    std::string file(size_t i) const { return tempDir + "/" + names[i]; }
    /// Runs a command program: options (leading "-" words), the project, the other arguments.
    ChildResult run(const std::string& program, std::vector<std::string> args) const {
        size_t at = 0;
        while (at < args.size() && !args[at].empty() && args[at][0] == '-') at += args[at] == "-lib" ? 2 : 1;
        args.insert(args.begin() + long(std::min(at, args.size())), project.dir());
        return runProgram(kBin + "/" + program, args, "", {}, 120000);
    }
    ChildResult velmor(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> args = {"-cpu", "1"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(project.dir());
        return runProgram(kBin + "/velmor", args, "", {}, 120000);
    }
    /// A state file with the directories and names written as placeholders.
    std::string state(const char* name) const {
        std::string text = readFileBytes(project.typeFile(name));
        std::vector<std::pair<std::string, std::string>> subst = {
            {moveDir, "<MOVED>"}, {projDir, "<PROJECT>"}, {tempDir, "<TEMP>"}};
        for (size_t i = 0; i < names.size(); ++i) subst.push_back({names[i], "<F" + std::to_string(i) + ">"});
        for (const auto& s : subst)
            for (size_t at = text.find(s.first); at != std::string::npos; at = text.find(s.first, at))
                text.replace(at, s.first.size(), s.second);
        return text;
    }
    /// The reads of the read store's file table.
    int storedReads() const {
        std::istringstream in(readFileBytes(project.typeFile(".SeqFileMetadata")));
        std::string line;
        std::getline(in, line);  // the reference set count
        int total = 0;
        while (std::getline(in, line)) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
            if (f.size() > 5) total += atoi(f[5].c_str());
        }
        return total;
    }
    bool statsNames(const std::string& path) const {
        return readFileBytes(project.typeFile(".StatsMetadata")).find("\n" + path + "\n") != std::string::npos;
    }
};

/// The last line a run wrote to standard output, without the time of a success line.
std::string lastLine(const std::string& out) {
    const size_t end = out.size() > 0 && out.back() == '\n' ? out.size() - 1 : out.size();
    const size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
    std::string line = out.substr(start == std::string::npos ? 0 : start + 1);
    const size_t at = line.find(kStop);
    if (at != std::string::npos) line.resize(at + strlen(kStop));
    return line;
}

/// Empty when the texts are equal, else the first line where they differ (state files have
/// lines of thousands of values).
std::string firstDifference(const std::string& a, const std::string& b) {
    if (a == b) return "";
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool ga = bool(std::getline(ia, la)), gb = bool(std::getline(ib, lb));
        if (!ga && !gb) return "line endings differ";
        if (ga != gb || la != lb)
            return "line " + std::to_string(n) + ":\n  " + (ga ? la.substr(0, 200) : "(end)") + "\n  " +
                   (gb ? lb.substr(0, 200) : "(end)");
    }
}

/// Both projects ran the same step: same status, same stop, same state files.
void expectSameRun(const NamedProject& h, const ChildResult& rh, const NamedProject& c, const ChildResult& rc) {
    EXPECT_EQ(rh.status, 0) << rh.err;
    EXPECT_EQ(rh.status, rc.status);
    EXPECT_EQ(lastLine(rh.out), lastLine(rc.out)) << rh.out << rh.err;
    EXPECT_NE(rh.out.find(kStop), std::string::npos) << rh.out << rh.err;
    EXPECT_EQ(rh.err, rc.err);
    for (const char* f : kPathFiles) EXPECT_EQ(firstDifference(h.state(f), c.state(f)), "") << f;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (const dirent* e = readdir(d)) out.push_back(e->d_name);
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST(HostilePathsProgram, EveryRunStopsAsWithPlainNames) {
    NamedProject h(true), c(false);
    for (NamedProject* p : {&h, &c}) {
        const ChildResult r = p->run("velImport", {p->file(0), p->file(1), p->file(2), p->file(3), p->file(4)});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const int all = 30 + 25 + 20 + 30 + 15;
    // The first run checkpoints; every later one reads what it wrote.
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const ChildResult rh = h.velmor(), rc = c.velmor();
        expectSameRun(h, rh, c, rc);
        EXPECT_EQ(h.storedReads(), all);
        for (size_t i : {0, 1, 2, 4}) EXPECT_TRUE(h.statsNames(h.file(i))) << h.names[i];
        EXPECT_TRUE(h.statsNames(h.projDir + "/sff/g h.sff"));
    }
    // The metrics file quotes its paths: a quote and a backslash behind a backslash.
    const std::string metrics = readFileBytes(h.project.typeFile("JovVelmorMetrics.txt"));
    EXPECT_NE(metrics.find("\t\tpath = \"" + h.tempDir + "/q\\\"u\\\\o$x.fna\";\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\t\tpath = \"" + h.tempDir + "/a b.fna\";\n"), std::string::npos);
    {
        SCOPED_TRACE("the blank-named file moved to a directory of a blank and a '$'");
        ChildResult mh = runProgram(kBin + "/velMoveReads", {"-relink", h.project.dir(), h.tempDir, h.moveDir});
        ChildResult mc = runProgram(kBin + "/velMoveReads", {"-relink", c.project.dir(), c.tempDir, c.moveDir});
        ASSERT_EQ(mh.status, 0) << mh.err;
        ASSERT_EQ(mc.status, 0) << mc.err;
        EXPECT_TRUE(h.statsNames(h.moveDir + "/a b.fna"));
        const ChildResult rh = h.velmor(), rc = c.velmor();
        expectSameRun(h, rh, c, rc);
        EXPECT_TRUE(h.statsNames(h.moveDir + "/a b.fna"));
    }
    {
        SCOPED_TRACE("the blank-named file excluded");
        ChildResult eh = h.run("velExclude", {h.moveDir + "/a b.fna"});
        ChildResult ec = c.run("velExclude", {c.moveDir + "/ab.fna"});
        ASSERT_EQ(eh.status, 0) << eh.err;
        ASSERT_EQ(ec.status, 0) << ec.err;
        const ChildResult rh = h.velmor(), rc = c.velmor();
        expectSameRun(h, rh, c, rc);
        EXPECT_EQ(h.storedReads(), all - 30);  // exactly its reads dropped
        EXPECT_FALSE(h.statsNames(h.moveDir + "/a b.fna"));
        EXPECT_TRUE(h.statsNames(h.file(1)));
        EXPECT_EQ(h.state(".SeqFileMetadata").find("<F0>"), std::string::npos);
    }
    {
        SCOPED_TRACE("the ';' file excluded, then a restart: the removal runs before the reset");
        ChildResult eh = h.run("velExclude", {h.file(1)});
        ChildResult ec = c.run("velExclude", {c.file(1)});
        ASSERT_EQ(eh.status, 0) << eh.err;
        ASSERT_EQ(ec.status, 0) << ec.err;
        const ChildResult rh = h.velmor({"-r"}), rc = c.velmor({"-r"});
        expectSameRun(h, rh, c, rc);
        EXPECT_EQ(h.storedReads(), 20 + 30 + 15);
        const ChildResult again = h.velmor();
        EXPECT_EQ(again.status, 0);
        EXPECT_NE(again.out.find(kStop), std::string::npos) << again.out << again.err;
    }
}

// velImport and velMoveReads refuse a path that a state file could not hold, before anything
// changes: project file, links, state files.
TEST(HostilePathsProgram, TabsAndNewlinesRefused) {
    NamedProject p(true);
    ASSERT_EQ(p.run("velImport", {p.file(3)}).status, 0);
    ASSERT_EQ(p.velmor().status, 0);
    auto snapshot = [&] {
        std::string s = p.project.readProjectFile();
        for (const char* f : {".SeqFileMetadata", ".StatsMetadata", ".SeqCacheMetadata", ".PairMetadata"})
            s += std::string("\n--") + f + "\n" + readFileBytes(p.project.typeFile(f));
        for (const std::string& e : entries(p.projDir + "/sff")) s += "\n" + e;
        return s;
    };
    const std::string before = snapshot();
    const std::string plain = p.tempDir + "/plain.fna", tab = p.tempDir + "/t\tab.fna",
                      newline = p.tempDir + "/n\nl.fna", tabSff = p.tempDir + "/s\tf.sff";
    p.project.temp().write("plain.fna", readFileBytes(p.file(1)));
    p.project.temp().write("t\tab.fna", readFileBytes(p.file(1)));
    p.project.temp().write("n\nl.fna", readFileBytes(p.file(1)));
    p.project.temp().write("s\tf.sff", readFileBytes(p.file(3)));
    const std::string head = "Error:  Read file path holds a tab or a newline, which the project state files cannot hold:  ";
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"a tab", {plain, tab}, head + p.tempDir + "/t\\tab.fna\n"},
        {"a newline", {newline}, head + p.tempDir + "/n\\nl.fna\n"},
        {"an SFF file, after r removed the links", {"-r", tabSff}, head + p.tempDir + "/s\\tf.sff\n"},
        {"a directory holding a tab",
         {p.tempDir + "/d\tir/x.fna"},
         head + p.tempDir + "/d\\tir/x.fna\n"},
        {"a library name", {"-p", "-lib", "my\tlib", plain},
         "Error:  Library name holds a tab or a newline, which the project state files cannot hold:  my\\tlib\n"},
    };
    mkdir((p.tempDir + "/d\tir").c_str(), 0777);
    p.project.temp().write("d\tir/x.fna", readFileBytes(p.file(1)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildResult r = p.run("velImport", c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(snapshot(), before);
    }
    {
        SCOPED_TRACE("velMoveReads to a directory holding a tab");
        const std::string dest = p.tempDir + "/m\tove";
        mkdir(dest.c_str(), 0777);
        p.project.temp().write("m\tove/g h.sff", readFileBytes(p.file(3)));
        const ChildResult r = runProgram(kBin + "/velMoveReads", {"-relink", p.project.dir(), p.tempDir, dest});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  Destination path holds a tab or a newline, which the project state files cannot "
                         "hold:  " + p.tempDir + "/m\\tove\n");
        EXPECT_EQ(snapshot(), before);
    }
    // The project still runs.
    EXPECT_NE(p.velmor().out.find(kStop), std::string::npos);
}
