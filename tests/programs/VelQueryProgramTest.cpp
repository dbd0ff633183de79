// velQuery as the front end runs it: start-up, the line protocol, lists, report files, hostile
// input and the one-shot parameters, over projects with hand-made contig indexes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "GuiMetadataWriter.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "QueryClient.h"

namespace {

// Runs the velQuery program on small hand-made projects and compares its replies line by line,
// along with its exit status and error text. Most tests build an AssemblyProject, start a Server
// on its directory, exchange requests and replies through ask, and close with finish. The files
// that start-up should see must be written before the Server is constructed. One server process
// answers all the requests sent through it, so a filter setting made by one request still holds
// for the next, and their order matters.
const std::string kVelQuery = std::string(VEL_BIN_DIR) + "/velQuery";
using Lines = std::vector<std::string>;
using QC = QueryClient;

// Builds an index record whose text has no pads, so it has as many columns as bases. That is why
// the lists below show the same number twice, such as 500 and 500.
GuiMetadataWriter::Record contigRecord(const std::string& name, int bases) {
    GuiMetadataWriter::Record r;
    r.name = name;
    r.text = std::string(size_t(bases), 'A');
    r.numBases = uint32_t(bases);
    // One chord entry spans the whole record. The length is narrowed to 16 bits here, so a contig
    // above 65535 bases would wrap.
    r.chords.push_back(GuiMetadataWriter::Chord{0, 0, uint16_t(bases), false, 1, uint16_t(bases)});
    return r;
}

// An assembly project with empty state and an index of contig00001 (500 bases), contig00002
// (99 bases) and contig00012 (300 bases).
struct AssemblyProject {
    // Initialised before the constructor body runs, so the fixture exists when the state files and
    // index are written into it.
    ProjectFixture fx{ProjectFixture::ASSEMBLY};
    AssemblyProject() {
        addEmptyStateFiles(fx);
        GuiMetadataWriter w(false);
        w.add(contigRecord("contig00001", 500));
        w.add(contigRecord("contig00002", 99));
        // Third in the index, so its position is 2 although its name ends in 12. Position 3 is the
        // first one refused.
        w.add(contigRecord("contig00012", 300));
        w.write(fx.typeFile(".GuiMetadata"));
    }
};

// A running server tied to the scope of a test. The constructor uses EXPECT because ASSERT returns
// from the function, which a constructor does not allow; a failed start is recorded and the test
// goes on.
struct Server {
    QueryClient c;
    explicit Server(const std::string& dir) : c(kVelQuery, {dir}) { EXPECT_TRUE(c.waitReady()); }
    // The kind must fit the form of the reply, since it tells the client where to stop reading.
    // The closing line, such as endOfFile, is part of the result.
    Lines ask(const std::string& line, QC::End kind) { return c.request(line, kind); }
};

TEST(VelQueryProtocol, RequestsAreRecognisedBySubstringInTableOrder) {
    AssemblyProject p;
    Server s(p.fx.dir());
    // A sound index starts without a message; the test of broken indexes finds its start-up error
    // in this same member.
    EXPECT_TRUE(s.c.before.empty());
    // The literal command is tested before its prefix; invalid ids name the value.
    EXPECT_EQ(s.ask("getFlowgramLiteral seqID=7 raw=true", QC::END_OF_FILE),
              (Lines{"OK getFlowgramLiteral command received", "Error:  Invalid seqID: 7", "endOfFile"}));
    // The value runs up to the blank, so the message repeats "5;raw=1" whole. The state files are
    // empty, so there is no read 5 to find.
    EXPECT_EQ(s.ask("getFlowgram seqID=5;raw=1 forward=true", QC::END_OF_FILE),
              (Lines{"OK getFlowgram command received", "Error:  Invalid seqID: 5;raw=1", "endOfFile"}));
    // "getAlignSection" needs a blank after it.
    EXPECT_EQ(s.ask("getAlignSection", QC::ONE_LINE), (Lines{"unrecognized command"}));
    // An empty line is a request too and gets its own reply, which keeps requests and replies in
    // step.
    EXPECT_EQ(s.ask("", QC::ONE_LINE), (Lines{"unrecognized command"}));
    // The filter starts off. The next three requests switch it on, read it back and switch it off
    // again.
    EXPECT_EQ(s.ask("isContigFilterOn", QC::YES_NO), (Lines{"OK - isContigFilterOn command received", "no"}));
    EXPECT_EQ(s.ask("setContigFilterOn", QC::HEADER_ONLY), (Lines{"OK - setContigFilterOn command received"}));
    EXPECT_EQ(s.ask("isContigFilterOn", QC::YES_NO), (Lines{"OK - isContigFilterOn command received", "yes"}));
    EXPECT_EQ(s.ask("setContigFilterOff", QC::HEADER_ONLY), (Lines{"OK - setContigFilterOff command received"}));
    EXPECT_EQ(s.ask("isMetadataPresent", QC::YES_NO), (Lines{"OK isMetadataPresent command received", "yes"}));
    EXPECT_EQ(s.ask("isMetadataStale", QC::YES_NO), (Lines{"OK isMetadataStale command received", "no"}));
    for (const char* flag : {"isHcDiffsMetadataPresent", "isHcStructVarsMetadataPresent",
                             "isHcStructRearrangementsMetadataPresent", "isRefStatusMetadataPresent",
                             "isGeneStatusMetadataPresent"})
        EXPECT_EQ(s.ask(flag, QC::YES_NO), (Lines{std::string("OK ") + flag + " command received", "no"}));
    // "stop" inside a parameter stops the server: the line comes back, then the stop line.
    EXPECT_EQ(s.ask("getContigMetadata contigName=mystop", QC::ONE_LINE),
              (Lines{"getContigMetadata contigName=mystop"}));
    std::string last;
    // The ask above took just the echoed line, so the stop line is still waiting to be read.
    EXPECT_TRUE(s.c.readLine(last));
    EXPECT_EQ(last, "VelQuery stopped. ");
    EXPECT_EQ(s.c.finish(), 0);
}

TEST(VelQueryProtocol, ContigAndReferenceLists) {
    AssemblyProject p;
    Server s(p.fx.dir());
    EXPECT_EQ(s.ask("getContigNames", QC::END_OF_FILE),
              (Lines{"OK getContigNames command received", "contig00001", "contig00002", "contig00012", "endOfFile"}));
    // An assembly has no outside reference, so each contig is listed as its own, with RefSeq_ put
    // before its name.
    EXPECT_EQ(s.ask("getRefSeqList", QC::END_OF_FILE),
              (Lines{"OK getRefSeqList command received", "RefSeq_contig00001", "RefSeq_contig00002",
                     "RefSeq_contig00012", "endOfFile"}));
    // After the header comes the count, then four lines for each contig: position, name, bases and
    // columns. For contig00002 these are 1, contig00002, 99 and 99.
    const Lines all{"OK getContigsMeta command received", "3", "0", "contig00001", "500", "500", "1", "contig00002",
                    "99", "99", "2", "contig00012", "300", "300", "endOfFile"};
    EXPECT_EQ(s.ask("getContigsMeta", QC::END_OF_FILE), all);
    // With the filter on, the 99-base contig falls under the threshold of 100; positions keep.
    s.ask("setContigFilterOn", QC::HEADER_ONLY);
    // The count drops to 2, yet contig00012 is still listed at position 2. A client has to take
    // the position from the reply and not count entries itself.
    EXPECT_EQ(s.ask("getContigsMeta", QC::END_OF_FILE),
              (Lines{"OK getContigsMeta command received", "2", "0", "contig00001", "500", "500", "2", "contig00012",
                     "300", "300", "endOfFile"}));
    s.ask("setContigFilterOff", QC::HEADER_ONLY);
    // Switching the filter off brings back the full list, so the filter hides records and does not
    // drop them.
    EXPECT_EQ(s.ask("getContigsMeta", QC::END_OF_FILE), all);
    // The given text comes back, not the name matched.
    EXPECT_EQ(s.ask("getContigMetadata contigName=contig0000", QC::END_OF_FILE),
              (Lines{"OK - getContigMetadata command received", "contig0000", "1", "500", "endOfFile"}));
    // An unknown name is no error: it comes back with two zeros, where the partial name above got
    // 1 and 500.
    EXPECT_EQ(s.ask("getContigMetadata contigName=nosuchcontig", QC::END_OF_FILE),
              (Lines{"OK - getContigMetadata command received", "nosuchcontig", "0", "0", "endOfFile"}));
    EXPECT_EQ(s.ask("getReferencesMeta", QC::END_OF_FILE),
              (Lines{"OK getReferencesMeta command received",
                     "Error:  A call to getReferencesMeta() made for assembly project.", "endOfFile"}));
    EXPECT_EQ(s.c.finish(), 0);
}

TEST(VelQueryProtocol, ReportFilesAreCopiedOrAnsweredEmpty) {
    AssemblyProject p;
    FILE* f = fopen(p.fx.typeFile(".HCDiffsMetadata").c_str(), "w");
    // Holds an empty line and a last line without a newline. The reply must keep the first and end
    // the second, or endOfFile would be glued to the last text.
    fputs("a\tb\n\nlast line without newline", f);
    fclose(f);
    Server s(p.fx.dir());
    EXPECT_EQ(s.ask("isHcDiffsMetadataPresent", QC::YES_NO),
              (Lines{"OK isHcDiffsMetadataPresent command received", "yes"}));
    EXPECT_EQ(s.ask("getHcDiffsStats", QC::END_OF_FILE),
              (Lines{"OK - getHcDiffsStats command received", "a\tb", "", "last line without newline", "endOfFile"}));
    // The project has no file for this report. The client sees an empty reply without an error
    // line; the message goes to the error stream, checked below.
    EXPECT_EQ(s.ask("getGeneStatus", QC::END_OF_FILE), (Lines{"OK - getGeneStatus command received", "endOfFile"}));
    EXPECT_EQ(s.c.finish(), 0);
    EXPECT_NE(s.c.errorText().find("Can not open file "), std::string::npos);
}

TEST(VelQueryProtocol, EmptyIndexIsPresentAndMissingIndexIsNot) {
    AssemblyProject p;
    // Replaces the index of three contigs with one that has no records.
    GuiMetadataWriter(false).write(p.fx.typeFile(".GuiMetadata"));
    {
        Server s(p.fx.dir());
        EXPECT_EQ(s.ask("isMetadataPresent", QC::YES_NO), (Lines{"OK isMetadataPresent command received", "yes"}));
        EXPECT_EQ(s.ask("getContigsMeta", QC::END_OF_FILE),
                  (Lines{"OK getContigsMeta command received", "0", "endOfFile"}));
        EXPECT_EQ(s.c.finish(), 0);
    }
    unlink(p.fx.typeFile(".GuiMetadata").c_str());
    // The report file exists but is empty, so the "no" below comes from the missing index and not
    // from a missing report.
    FILE* f = fopen(p.fx.typeFile(".HCDiffsMetadata").c_str(), "w");
    fclose(f);
    Server s(p.fx.dir());
    EXPECT_EQ(s.ask("isMetadataPresent", QC::YES_NO), (Lines{"OK isMetadataPresent command received", "no"}));
    // Without an index every presence flag stays off.
    EXPECT_EQ(s.ask("isHcDiffsMetadataPresent", QC::YES_NO),
              (Lines{"OK isHcDiffsMetadataPresent command received", "no"}));
    EXPECT_EQ(s.c.finish(), 0);
}

TEST(VelQueryProtocol, BrokenIndexesAtStartUp) {
    AssemblyProject p;
    GuiMetadataWriter w(false, 4);
    w.add(contigRecord("contig00001", 10));
    w.write(p.fx.typeFile(".GuiMetadata"));
    {
        Server s(p.fx.dir());
        // The error arrives before the ready line and the server still starts. It then answers as
        // if there were no index, and ends with status 0.
        EXPECT_EQ(s.c.before, (Lines{"Error:  Invalid format of project state files.", "endOfFile"}));
        EXPECT_EQ(s.ask("isMetadataPresent", QC::YES_NO), (Lines{"OK isMetadataPresent command received", "no"}));
        EXPECT_EQ(s.c.finish(), 0);
    }
    // A record cut by the end of the file stops the server when a section needs it.
    GuiMetadataWriter cut(false);
    GuiMetadataWriter::Record r = contigRecord("contig00001", 10);
    // The record claims 4000 columns but its text has 10, so reading it runs past the end of the
    // file.
    r.numColsOverride = 4000;
    cut.add(r);
    cut.write(p.fx.typeFile(".GuiMetadata"));
    Server s(p.fx.dir());
    // Sent without waiting for a whole reply: the server ends after the header line, so no
    // endOfFile would come.
    s.c.send("getAlignSection contigIndex=0 startBaseNum=1 endBaseNum=5\n");
    std::string line;
    EXPECT_TRUE(s.c.readLine(line));
    EXPECT_EQ(line, "OK - getAlignSection command received");
    EXPECT_NE(s.c.finish(), 0);
    EXPECT_NE(s.c.errorText().find("Error:  Invalid format of project state files.\n"), std::string::npos);
}

TEST(VelQueryHostile, EveryRequestIsAnsweredAndTheProjectStaysUntouched) {
    AssemblyProject p;
    // Every file's bytes and modification time before the run.
    auto snapshot = [&] {
        // Keyed by path, so two snapshots compare equal whatever order readdir returns the entries
        // in.
        std::map<std::string, std::pair<std::string, long long>> files;
        const std::string dirs[] = {p.fx.dir(), p.fx.typeDir(), p.fx.dir() + "/sff"};
        for (const std::string& d : dirs) {
            DIR* dp = opendir(d.c_str());
            if (dp == nullptr) continue;
            while (dirent* e = readdir(dp)) {
                const std::string path = d + "/" + e->d_name;
                struct stat st;
                // lstat does not follow links, so symbolic links are skipped here along with
                // directories, "." and "..".
                if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                // Seconds and nanoseconds are joined into one number, so a file rewritten with the
                // same bytes still shows up by its time.
                files[path] = {readFileBytes(path), (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
            }
            closedir(dp);
        }
        return files;
    };
    const auto before = snapshot();
    Server s(p.fx.dir());
    s.c.request("isMetadataPresent", QC::YES_NO);
    // 9,999 bytes with the newline: one request. 10,000 and 20,000: the rest comes as the next ones.
    EXPECT_EQ(s.ask(std::string(9998, 'x'), QC::ONE_LINE), (Lines{"unrecognized command"}));
    // This makes 10,000 bytes. The first 9,999 are one request and the newline left over is an
    // empty second one, hence two replies.
    s.c.send(std::string(9999, 'x') + "\n");
    for (int k = 0; k < 2; k++) {
        std::string l;
        ASSERT_TRUE(s.c.readLine(l));
        EXPECT_EQ(l, "unrecognized command");
    }
    // 20,001 bytes split into 9,999, 9,999 and 3, the last being two letters and the newline,
    // hence three replies.
    s.c.send(std::string(20000, 'y') + "\n");
    for (int k = 0; k < 3; k++) {
        std::string l;
        ASSERT_TRUE(s.c.readLine(l));
        EXPECT_EQ(l, "unrecognized command");
    }
    // The length of 18 keeps the zero byte and what follows it; without it the string would end
    // after "isMeta".
    EXPECT_EQ(s.ask(std::string("isMeta\0dataPresent", 18), QC::ONE_LINE), (Lines{"unrecognized command"}));
    // Requests with a value just outside or far outside its range. Positions count from 1 and
    // include both ends, so 1..100 is one base too many for the 99 bases of contig00002.
    const struct {
        const char* line;
        const char* reply;
    } bad[] = {
        {"getQualityScores seqID=-1", "Error:  Invalid seqID: -1"},
        {"getFlowgram seqID=99999999999", "Error:  Invalid seqID: 99999999999"},
        {"getReferenceContigsInfo seqID=-7", "Error:  Invalid seqID: -7"},
        {"getAlignSection contigIndex=-5 startBaseNum=1 endBaseNum=10", "Error:  Invalid contigIndex: -5"},
        {"getAlignSection contigIndex=3 startBaseNum=1 endBaseNum=10", "Error:  Invalid contigIndex: 3"},
        {"getAlignSection contigIndex=0 startBaseNum=1 endBaseNum=4294967295", "Error:  Invalid endBaseNum: 4294967295"},
        {"getAlignSection contigIndex=0 startBaseNum=0 endBaseNum=10",
         "Error:  Invalid start..end base pair positions: 0..10 for RefSeq_contig00001 1..500"},
        {"getAlignSection contigIndex=0 startBaseNum=20 endBaseNum=10",
         "Error:  Invalid start..end base pair positions: 20..10 for RefSeq_contig00001 1..500"},
        {"getAlignSection contigIndex=1 startBaseNum=1 endBaseNum=100",
         "Error:  Invalid start..end base pair positions: 1..100 for RefSeq_contig00002 1..99"},
    };
    for (const auto& b : bad) {
        const Lines reply = s.ask(b.line, QC::END_OF_FILE);
        // Header, error, endOfFile. The size is asserted first because the next line reads the
        // second entry.
        ASSERT_EQ(reply.size(), 3u) << b.line;
        EXPECT_EQ(reply[1], b.reply);
    }
    // A fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 rng(41);
    for (int k = 0; k < 200; k++) {
        std::string junk(size_t(rng() % 300), '\0');
        for (char& ch : junk) {
            ch = char(rng() % 256);
            // A newline inside the junk would split it into two requests, and the replies would no
            // longer match the lines sent.
            if (ch == '\n') ch = ' ';
        }
        // "stop" would end the server; a random line holding it is left out.
        if (junk.find("stop") != std::string::npos) continue;
        s.c.send(junk + "\n");
        std::string l;
        ASSERT_TRUE(s.c.readLine(l));
        if (l != "unrecognized command") {
            // A random line can name a command: read its reply to the end.
            while (l != "endOfFile" && l != "yes" && l != "no" && l.rfind("OK - set", 0) != 0) ASSERT_TRUE(s.c.readLine(l));
        }
    }
    EXPECT_EQ(s.ask("isMetadataPresent", QC::YES_NO), (Lines{"OK isMetadataPresent command received", "yes"}));
    // End of input without "stop": the stop line and status 0.
    EXPECT_EQ(s.c.finish(), 0);
    std::string l;
    EXPECT_TRUE(s.c.readLine(l));
    EXPECT_EQ(l, "VelQuery stopped. ");
    // Compared after the server has ended, so anything written during start-up or shutdown would
    // show as well.
    EXPECT_EQ(snapshot(), before);
}

TEST(VelQueryStart, RunningComputationRefusesStartAndNoProjectIsNamed) {
    AssemblyProject p;
    // Opened without O_CREAT, so the lock file must already be in the project.
    const int fd = open(p.fx.typeFile(".RunLock").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to this open file, so the program, which opens the file for itself,
    // finds it taken.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    ChildResult r = runProgram(kVelQuery, {p.fx.dir()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.find("ready"), std::string::npos);
    EXPECT_NE(r.err.find("Error:  Unable to lock the project.  The computation is currently running.\n"),
              std::string::npos);
    // Closing the descriptor drops the lock; the server started below could not run otherwise.
    close(fd);

    // A leftover stop request is removed when the run lock is released.
    FILE* f = fopen(p.fx.typeFile(".VelHalt").c_str(), "w");
    fclose(f);
    {
        Server s(p.fx.dir());
        EXPECT_EQ(s.c.finish(), 0);
    }
    // Checked after the inner block, when that server has ended and released its lock.
    EXPECT_NE(access(p.fx.typeFile(".VelHalt").c_str(), F_OK), 0);

    r = runProgram(kVelQuery, {p.fx.temp().path()});
    EXPECT_EQ(r.status, 255);
    // rfind with position 0 tests that the output starts with this text. Unlike the lock error,
    // this one goes to standard output and is closed by endOfFile.
    EXPECT_EQ(r.out.rfind("Error:  Not a project directory:  " + p.fx.temp().path() + ".\nendOfFile\n", 0), 0u) << r.out;
    r = runProgram(kVelQuery, {});
    EXPECT_EQ(r.status, 255);
}

TEST(VelQueryOneShot, ParametersRefusedBeforeAnySection) {
    AssemblyProject p;
    const struct {
        std::string param;
        std::string error;
    } cases[] = {
        {"-contig00012,1,500,9", "Error:  Invalid parameter(s):  -contig00012\n"},
        {"-refseq,RefSeq_contig00012,1", "Error:  Invalid parameter(s):  -refseq\n"},
        {"-contig00099,1,50", "Error:  Invalid Contig Name: contig00099\n"},
        // Not a one-shot parameter at all: the option parser refuses it.
        {"-Contig00012,1,50", "Error:  Invalid option: -Contig00012,1,50."},
        {"-refseq,refseq_contig00012,1,50", "Error:  Invalid RefSeq Name: refseq_contig00012\n"},
        // The contig's last base is its numBases in assembly.
        {"-contig00012,,1,301",
         "Error:  Invalid basepair positions 1..301 for 'contig00012' which is mapped to 'RefSeq_contig00012' from base "
         "1 to 300\n"},
        {"-refseq,RefSeq_contig00012,0,50",
         "Error:  Invalid basepair positions 0..50 for refseq 'RefSeq_contig00012' which is long 300 bases\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        // The second parameter is valid by itself, so the refusal must come from the first one,
        // and the valid one does not rescue the run.
        const ChildResult r = runProgram(kVelQuery, {c.param, "-contig00001,1,5", p.fx.dir()});
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("ready"), std::string::npos);
    }
}

}  // namespace
