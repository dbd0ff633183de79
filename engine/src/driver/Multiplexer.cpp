/*
 * Runs one child engine per barcoded sample of a multiplex project and merges the samples' results
 * into project-wide tables. The sample list is a tab-separated file; its first field names a
 * directory under typeDir, and missing directories are set up by helper programs before the
 * engines start. A fixed number of children runs at once, with a stop flag on disk checked between
 * starts. Afterwards, for mapping projects, the metrics and difference files of each sample are
 * read into member tables and written out as reports. Those tables are filled by one method and
 * consumed by the next, so the call order in generateReport matters.
 */
#include "driver/Multiplexer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

#include "project/Context.h"
#include "project/InputFile.h"
#include "project/ProjectDirectory.h"
#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/ProcessRunner.h"
#include "util/Util.h"
#include "util/stringbuffer.h"

namespace {

// Shared by the report-only path and by a completed batch run, so both end with the same line in
// the progress file.
const char* const kAllCompleted = "All samples completed.\n";

/// Reads one line without its line end; false at the end of the file.
bool readLine(FILE* f, stringbuffer& buf, std::string& line) {
    if (!buf.getline(f)) return false;
    line.assign(buf.c_str(), (size_t)buf.getLen());
    // Only the newline is removed. A carriage return stays in the line, and callers that mind it
    // must strip it themselves, as the metrics parser does through isBlank.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return true;
}

// Carriage return counts as blank, so metrics files with CRLF line ends parse like those with
// plain newlines.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Turns a sample directory back into its sample name, since directories are built as typeDir + "/"
// + name. A path ending in a slash would give an empty string.
std::string afterLastSlash(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void appendProgress(const Context* ctx, const char* text) {
    FILE* f = FileWrite::open(ctx->progressPath, "a");
    // The caller has already printed the text on standard output, so a progress file that can't be
    // opened is skipped without a message.
    if (f == nullptr) return;
    fputs(text, f);
    fclose(f);
}

/// Prints on standard output and into the progress file (when open), flushing both.
void say(FILE* progress, const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
    if (progress != nullptr) {
        fputs(text.c_str(), progress);
        fflush(progress);
    }
}

/// Streams are flushed before a fork, so that no buffered text is written twice.
pid_t start(const MplexCommand& cmd) {
    fflush(nullptr);
    ProcessOptions options;
    // A bare name, which programPath returns when the executable directory is unknown, is looked
    // up on the search path; a name with a slash is run as it stands.
    options.searchPath = cmd.program.find('/') == std::string::npos;
    return startProcess(cmd.program, cmd.args, options);
}

}  // namespace

// Orders by accession, then start, end and sample. Every field is compared only when the earlier
// ones tie, which gives the strict ordering std::stable_sort requires; variants at the same place
// in different samples end up on neighbouring rows.
bool mplexReportLTfn(const MplexReportEntry& a, const MplexReportEntry& b) {
    if (int c = a.accno.compare(b.accno)) return c < 0;
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.sample.compare(b.sample) < 0;
}

// --- commands ---

int Multiplexer::cpuShare(int processors, int batchSize, int cpuSetting) {
    // With one sample at a time the share goes unused: childCommand adds its own -cpu only for
    // larger batches.
    if (batchSize <= 1) return 1;
    // Splits the processors over the batch and rounds to nearest. With 16 processors, a batch of 4
    // and a setting of 1 the divisor is 4 * 1 + 4 + 1 = 9, so 16 / 9 + 0.5 = 2.28 gives 2.
    const float divisor = (float)(batchSize * cpuSetting + batchSize + 1);
    return (int)((float)processors / divisor + 0.5f);
}

std::string Multiplexer::programPath(const std::string& execDir, const std::string& name) {
    return execDir.empty() ? name : execDir + "/" + name;
}

MplexCommand Multiplexer::velInitCommand(const std::string& execDir, const std::string& subDir) const {
    MplexCommand cmd;
    cmd.program = programPath(execDir, "velInit");
    cmd.args = {cmd.program, "-t", context->isMapping() ? "map" : "asm"};
    if (context->cDNAMode) cmd.args.push_back("-cdna");
    cmd.args.push_back(subDir);
    return cmd;
}

// For an assembly project the command comes back with an empty program, which setupProject takes
// to mean that there is no reference to set.
MplexCommand Multiplexer::velGenomeCommand(const std::string& execDir, const std::string& subDir) const {
    MplexCommand cmd;
    if (!context->isMapping()) return cmd;
    cmd.program = programPath(execDir, "velGenome");
    // The first element of args repeats the program, as argv[0]; the reference files follow the
    // project directory.
    cmd.args = {cmd.program, context->referenceMode == Context::REFERENCE_CDNA ? "-cref" : "-gref", subDir};
    for (const InputFile* ref : context->refFiles) cmd.args.push_back(ref->getPath());
    return cmd;
}

MplexCommand Multiplexer::velImportCommand(const std::string& execDir, const std::string& subDir,
                                           const std::vector<std::string>& fields) {
    MplexCommand cmd;
    cmd.program = programPath(execDir, "velImport");
    cmd.args.push_back(cmd.program);
    // Options are read only from a line with exactly four fields. They go before the project
    // directory, while the read files go after it.
    if (fields.size() == 4) {
        // Import options: words at blanks; the leading blank velBarcodes writes adds nothing.
        std::vector<std::string> words;
        split(fields[3].c_str(), ' ', words, false);
        for (const std::string& w : words)
            if (!w.empty()) cmd.args.push_back(w);
    }
    cmd.args.push_back(subDir);
    std::vector<std::string> files;
    if (fields.size() >= 3) split(fields[2].c_str(), ',', files, false);
    for (const std::string& file : files) cmd.args.push_back(fields[1] == "-" ? file : fields[1] + "@" + file);
    return cmd;
}

// Rebuilds the user's own command line for one sample: the original options are kept, the project
// argument is swapped for the sample's directory. For a batch of 4 and a share of 2, "velmor -cpu
// 8 -x proj" becomes "velmor -multisub -quiet -cpu 2 -x <sample directory>".
MplexCommand Multiplexer::childCommand(const std::string& execDir, const std::string& subDir, int argc, char** argv,
                                       bool lastIsProject, int batchSize, int share) {
    MplexCommand cmd;
    cmd.program = programPath(execDir, "velmor");
    cmd.args = {cmd.program, "-multisub"};
    if (batchSize > 1) {
        cmd.args.push_back("-quiet");
        cmd.args.push_back("-cpu");
        cmd.args.push_back(itos(share));
    }
    // Leaves out the trailing project directory; if the user gave none, the last argument is an
    // ordinary option and must be passed on.
    const int last = lastIsProject ? argc - 1 : argc;
    for (int i = 1; i < last; i++) {
        // The share computed for the batch replaces the user's value, which applied to the whole
        // run. With a batch of one the user's -cpu passes through.
        if (batchSize > 1 && strcmp(argv[i], "-cpu") == 0) {
            i++;  // with its value
            continue;
        }
        cmd.args.push_back(argv[i]);
    }
    cmd.args.push_back(subDir);
    return cmd;
}

// --- runs ---

bool Multiplexer::readSampleList(std::vector<std::vector<std::string>>& lines) const {
    FILE* f = fopen(context->multiplexingMetadataPath.c_str(), "r");
    if (f == nullptr) return false;
    stringbuffer buf;
    std::string line;
    while (readLine(f, buf, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        split(line.c_str(), '\t', fields, false);
        const std::string name = fields.empty() ? std::string() : fields[0];
        // The name becomes a directory under typeDir and part of the child command lines, so a
        // name that isn't a plain path component ends the run before anything is created from this
        // list.
        if (!isSafePathComponent(name)) {
            fclose(f);
            die("Error:  Invalid sample name \"%s\" in multiplex project tsv file:  %s\n", name.c_str(),
                context->multiplexingMetadataPath.c_str());
        }
        lines.push_back(std::move(fields));
    }
    fclose(f);
    return true;
}

// Waits for the command to end. A failure is only a warning, so one bad sample does not keep the
// others from being set up.
void Multiplexer::runSetupCommand(const MplexCommand& cmd, const std::string& sample) {
    fflush(nullptr);
    ProcessOptions options;
    options.searchPath = cmd.program.find('/') == std::string::npos;
    const ProcessStatus status = runProcess(cmd.program, cmd.args, options);
    if (!status.ok())
        warn("Warning:  Setting up sample %s: %s failed (%s).\n", sample.c_str(), afterLastSlash(cmd.program).c_str(),
             status.describe().c_str());
}

void Multiplexer::setupProject(const std::string& subDir, const std::vector<std::string>& fields) {
    // velInit is run before velGenome, since both are given the same directory and the second one
    // works on the project the first sets up.
    const std::string execDir = getJustExecPath();
    runSetupCommand(velInitCommand(execDir, subDir), fields[0]);
    const MplexCommand genome = velGenomeCommand(execDir, subDir);
    if (!genome.program.empty()) runSetupCommand(genome, fields[0]);
}

void Multiplexer::velImportsToProject(const std::string& subDir, const std::vector<std::string>& fields) {
    runSetupCommand(velImportCommand(getJustExecPath(), subDir, fields), fields[0]);
}

void Multiplexer::processProjects(int argc, char** argv) {
    const std::string& mrerun = context->mrerun;
    // Report-only mode takes no lock and starts no engine; it just reads what earlier runs left in
    // the sample directories.
    if (mrerun == "report") {
        generateReport();
        fputs(kAllCompleted, stdout);
        fflush(stdout);
        appendProgress(context, kAllCompleted);
        return;
    }
    if (context->multiplexBatchSize < 1)
        die("Error:  Invalid batch size %d: at least one sample must run at a time.\n", context->multiplexBatchSize);

    std::vector<std::string> names;
    if (mrerun.empty()) {
        std::vector<std::vector<std::string>> lines;
        // If the list can't be read, no sample is started. generateReport below then ends a
        // mapping run with the message that asks for velBarcodes, and returns at once for an
        // assembly.
        if (readSampleList(lines)) {
            // Held from before the set-up, so that a velHalt during the set-up finds the master
            // running and its stop is kept for the first start.
            takeRunLock();
            // Collapses repeated sample names and sorts them, so that each sample is started once
            // however many lines it has.
            std::set<std::string> set;
            for (const auto& fields : lines) {
                set.insert(fields[0]);
                const std::string subDir = context->typeDir + "/" + fields[0];
                // A non-null result means the directory already holds a project. The Context
                // returned belongs to this code; its locks are given up before it is deleted,
                // because the child engine opens the same project later.
                if (Context* sub = checkProjectDirectory(subDir.c_str(), false)) {
                    // Already set up: neither created again nor given its read files again.
                    sub->releaseRunningLock();
                    sub->releaseProjectLock();
                    delete sub;
                    continue;
                }
                if (fields.size() < 3) {
                    std::string shown;
                    join(fields, '\t', shown);
                    warn("Warning:  Sample line \"%s\" has fewer than three fields; the sample is not set up.\n",
                         shown.c_str());
                    continue;
                }
                setupProject(subDir, fields);
                velImportsToProject(subDir, fields);
            }
            names.assign(set.begin(), set.end());
            executeProjects(names, argc, argv);
        }
    } else {
        // A rerun starts just the named samples, in the order given, with no set-up. The names
        // come from the command line rather than the list, so they need their own check.
        split(mrerun.c_str(), ',', names, false);
        for (const std::string& name : names)
            if (!isSafePathComponent(name)) die("Error:  Invalid sample name \"%s\" in mrerun.\n", name.c_str());
        executeProjects(names, argc, argv);
    }
    // Reached after a stopped batch too. Samples without output then cause warnings and blank
    // cells, not a failure.
    generateReport();
}

// Sets runLockTaken so that executeProjects, when the lock was already taken for the set-up, does
// not mistake this process for another running master.
void Multiplexer::takeRunLock() {
    if (!context->getRunningLock()) die("Error:  A velmor process is already running for this project.\n");
    runLockTaken = true;
}

void Multiplexer::executeProjects(const std::vector<std::string>& names, int argc, char** argv) {
    if (!runLockTaken) {
        if (context->isRunning()) die("Error:  A velmor process is already running for this project.\n");
        takeRunLock();
    }
    const int batch = context->multiplexBatchSize;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when the count is unknown; that is treated as one processor.
    const int share = cpuShare(online > 0 ? (int)online : 1, batch, context->numCPU);
    // The argument is compared after resolving its path, so a relative path or a link to the
    // project is recognised as well.
    const bool lastIsProject = argc > 1 && realPathOf(argv[argc - 1]) == context->projectDir;
    const std::string execDir = getJustExecPath();
    std::vector<MplexCommand> commands;
    // commands[i] and names[i] must describe the same sample: forkBatches uses one index for both.
    for (const std::string& name : names)
        commands.push_back(childCommand(execDir, context->typeDir + "/" + name, argc, argv, lastIsProject, batch, share));
    forkBatches(commands, batch, names);
}

// With false it only tests whether the stop file exists and changes nothing, so it can be called
// between starts. With true it hands the stop to the context and polls until the context acts or
// the file is gone; that form always returns false.
bool Multiplexer::checkForVelHalt(bool flag) {
    if (!flag) {
        struct stat st;
        return stat(context->stopFlagPath.c_str(), &st) == 0;
    }
    // The context looks at the disk at most every two seconds: ask until it acts or the file is gone.
    while (checkForVelHalt(false)) {
        if (!context->checkForVelHalt()) return false;
        millisleep(250);
    }
    return false;
}

// Keeps at most batchSize children alive: the first loop fills the slots, the second waits for one
// child to end before each further start. With 5 samples and a batch of 2, samples 0 and 1 start
// at once, and sample 2 starts when either ends.
void Multiplexer::forkBatches(const std::vector<MplexCommand>& commands, int batchSize,
                              const std::vector<std::string>& names) {
    FILE* progress = FileWrite::open(context->progressPath, "ae");  // not inherited by the engines
    if (progress == nullptr)
        warn("Warning:  Unable to open the progress file %s; sample lines go to standard output only.\n",
             context->progressPath.c_str());
    const size_t n = commands.size();
    std::map<pid_t, size_t> running;  // child process -> sample index

    auto launch = [&](size_t i) {
        say(progress, "Running sample " + names[i] + "...\n");
        const pid_t pid = start(commands[i]);
        // A child that could not be started is reported like a failed one but never enters the
        // map, so nothing waits for it later.
        if (pid < 0)
            say(progress, "Warning:  Non-zero exit value for sample " + names[i] + ".\n");
        else
            running[pid] = i;
    };
    auto collectOne = [&]() {
        pid_t pid = -1;
        const ProcessStatus status = waitAnyProcess(&pid);
        auto it = running.find(pid);
        // A process that isn't one of the sample engines is ignored; only children in the map
        // produce a message.
        if (it == running.end()) return;
        const std::string& name = names[it->second];
        say(progress, status.ok() ? "Finished sample " + name + ".\n"
                                  : "Warning:  Non-zero exit value for sample " + name + ".\n");
        running.erase(it);
    };

    size_t i = 0;
    bool stopped = false;
    while (!stopped && i < n && i < (size_t)batchSize) {
        if (checkForVelHalt(false)) stopped = true;
        else launch(i++);
    }
    while (!stopped && i < n) {
        if (checkForVelHalt(false)) { stopped = true; break; }
        if (!running.empty()) collectOne();
        // Checked again because collectOne may have blocked for as long as a sample takes, and a
        // stop requested meanwhile must prevent the next start.
        if (checkForVelHalt(false)) { stopped = true; break; }
        launch(i++);
    }

    if (stopped) {
        // Ask every sample engine to stop; the master signals no child itself.
        std::vector<std::string> paths;
        std::vector<std::vector<std::string>> lines;
        // The full list is preferred over names, so samples outside a partial rerun and samples
        // not yet started are asked to stop too; names is the fallback when the list can't be
        // read.
        if (readSampleList(lines)) {
            for (const auto& fields : lines) paths.push_back(context->typeDir + "/" + fields[0]);
        } else {
            for (const std::string& name : names) paths.push_back(context->typeDir + "/" + name);
        }
        const std::string execDir = getJustExecPath();
        MplexCommand halt;
        halt.program = execDir + "/velHalt";
        for (const std::string& path : paths) {
            halt.args = {halt.program, "-quiet", path};
            fflush(nullptr);
            runProcess(halt.program, halt.args);
        }
    }
    while (!running.empty()) collectOne();
    if (!stopped) {
        say(progress, kAllCompleted);
        if (progress != nullptr) fclose(progress);
        return;
    }
    say(progress, "\nWarning:  velHalt signal detected, not all samples are completed.\n");
    if (progress != nullptr) fclose(progress);
    // The context looks at the disk only every two seconds, so this pause lets the next look be a
    // real one before the stop is handed over.
    millisleep(2000);
    checkForVelHalt(true);
}

// --- metrics report ---

void Multiplexer::createMetricsReport(const std::vector<std::string>& subDirs) {
    for (const std::string& dir : subDirs) processMetricsFile(dir + "/mapping/JovVelmorMetrics.txt", dir);
    buildMetricsDisplayOrderLists();
}

// Parses one sample's metrics into metricsTable[section][subsection][key][sample]. A line starting
// with a letter opens a section, an indented word opens a subsection, and a line with "=" is a
// value; braces and comment lines match none of these. "numberOfReads = 120, 118;" is stored as
// "120, 118" under numberOfReads.
void Multiplexer::processMetricsFile(const std::string& path, const std::string& subDir) {
    const std::string sample = afterLastSlash(subDir);
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        warn("Warning: could not open metrics file %s.\n", path.c_str());
        return;
    }
    std::string section, subsection;
    // Numbers keep repeated blocks apart, as all would otherwise share one key. Files count anew
    // in each section (file_1, file_2), while libraries count on through the whole file.
    int fileCounter = 1, libraryCounter = 1;
    stringbuffer buf;
    std::string line;
    while (readLine(f, buf, line)) {
        while (!line.empty() && (isBlank(line.back()) || line.back() == ';')) line.pop_back();
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            if (isLetter(line[0])) {
                section = line;
                subsection.clear();
                fileCounter = 1;
            } else if (isBlank(line[0])) {
                size_t p = 0;
                while (p < line.size() && isBlank(line[p])) p++;
                if (p < line.size() && isLetter(line[p])) {
                    subsection = line.substr(p);
                    if (subsection == "file") subsection = "file_" + itos(fileCounter++);
                    else if (subsection == "library") subsection = "library_" + itos(libraryCounter++);
                }
            }
            continue;
        }
        size_t b = 0, e = eq;
        while (b < e && isBlank(line[b])) b++;
        while (e > b && isBlank(line[e - 1])) e--;
        // The line is split at its first "=", so a value such as a path may contain further ones.
        size_t v = eq + 1;
        while (v < line.size() && isBlank(line[v])) v++;
        metricsTable[section][subsection][line.substr(b, e - b)][sample] = line.substr(v);
    }
    fclose(f);
    // The counter stands one past the last library number: two libraries leave it at 3. The
    // largest value over all samples decides how many library names the display order holds.
    libraryLimit = std::max(libraryLimit, libraryCounter);
}

// Must follow the parsing of all samples, since it needs the final libraryLimit. Names here
// without data print nothing, and sections missing from sectionOrder are not printed even if they
// were parsed.
void Multiplexer::buildMetricsDisplayOrderLists() {
    sectionOrder = {"referenceSequenceData", "runData",          "pairedReadData",        "runMetrics",
                    "readMappingResults",    "pairedReadResults", "consensusDistribution", "consensusResults"};
    std::vector<std::string>& results = subsectionOrder["consensusResults"];
    results = {"readStatus", "pairedReadStatus"};
    for (int i = 1; i <= libraryLimit; i++) results.push_back("library_" + itos(i));
    results.push_back("largeContigMetrics");
    results.push_back("allContigMetrics");
    subsectionOrder["consensusDistribution"] = {"fullDistribution", "distributionPeaks", "thresholdsUsed"};
}

void Multiplexer::displayMetricsKeyVals(const std::string& name,
                                        const std::map<std::string, std::map<std::string, std::string>>& keys,
                                        FILE* out) {
    if (!name.empty()) fprintf(out, "\t%s\n", name.c_str());
    for (const auto& key : keys) {
        fprintf(out, "\t\t%s", key.first.c_str());
        // Each sample gets its tab even without a value; skipping one would shift later values
        // under the wrong sample.
        for (const std::string& sample : sampleNames) {
            auto v = key.second.find(sample);
            fputc('\t', out);
            if (v != key.second.end()) fputs(v->second.c_str(), out);
        }
        fputc('\n', out);
    }
}

void Multiplexer::writeMetrics() {
    const std::string& path = context->multiplexMetricsPath;
    AtomicFile file(path);
    if (!file.open()) file.fail(("Error: Unable to open " + path + " for writing.\n").c_str());
    FILE* out = file.file();
    // Two tabs, then one before each name, match the rows below: the key sits in the third column
    // and the first sample in the fourth.
    fputs("\t\t", out);
    for (const std::string& sample : sampleNames) fprintf(out, "\t%s", sample.c_str());
    fputc('\n', out);
    for (const std::string& section : sectionOrder) {
        auto s = metricsTable.find(section);
        if (s == metricsTable.end()) continue;
        fprintf(out, "%s\n", section.c_str());
        auto order = subsectionOrder.find(section);
        if (order == subsectionOrder.end()) {
            // Without a fixed order the map's text order applies, so file_10 comes before file_2.
            for (const auto& sub : s->second) displayMetricsKeyVals(sub.first, sub.second, out);
            continue;
        }
        for (const std::string& name : order->second) {
            auto sub = s->second.find(name);
            if (sub != s->second.end()) displayMetricsKeyVals(sub->first, sub->second, out);
        }
    }
    if (!file.commit()) file.fail();
}

// --- variant reports ---

void Multiplexer::generateReport() {
    if (!context->isMapping()) return;
    sampleNames.clear();
    std::vector<std::vector<std::string>> lines;
    if (!readSampleList(lines))
        die("Error: Unable to read multiplex project tsv file. Please run velBarcodes on this project.\n");
    // Sorted sets fix the order of directories and sample columns, whatever the order of the list.
    // Index 0, whose file supplies the report header, is thus the first name in text order.
    std::set<std::string> dirSet;
    for (const auto& fields : lines) {
        dirSet.insert(context->typeDir + "/" + fields[0]);
        sampleNames.insert(fields[0]);
    }
    const std::vector<std::string> subDirs(dirSet.begin(), dirSet.end());
    createMetricsReport(subDirs);
    // The high-confidence pass has to come first: only it collects the header lines, which the
    // second pass reuses.
    for (bool hc : {true, false}) {
        reportEntries.clear();
        for (size_t i = 0; i < subDirs.size(); i++)
            processDiffFile(subDirs[i] + "/mapping/" + (hc ? "JovHCDiffs.txt" : "JovAllDiffs.txt"), subDirs[i], (int)i,
                            hc);
        writeReport(hc, false);
        writeReport(hc, true);
        makeGenotypeReport();
        writeGenoTypeReport(hc, false);
        writeGenoTypeReport(hc, true);
    }
    writeMetrics();
}

void Multiplexer::processDiffFile(const std::string& path, const std::string& subDir, int index, bool hcPass) {
    const std::string sample = afterLastSlash(subDir);
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        warn("Warning: could not open diff file %s.\n", path.c_str());
        return;
    }
    stringbuffer buf;
    std::string line;
    std::vector<std::string> cols;
    while (readLine(f, buf, line)) {
        if (line.empty() || line[0] != '>') continue;
        line.erase(0, 1);
        cols.clear();
        split(line.c_str(), '\t', cols, false);
        const std::string first = cols.empty() ? std::string() : cols[0];
        if (first.compare(0, 9, "Reference") == 0 || first.compare(0, 5, "Accno") == 0) {
            // The header is taken from one sample only, as the files would each repeat it. The
            // added first column lines up with the sample name put before every row.
            if (index == 0 && hcPass) reportHeader.push_back((first[0] == 'R' ? "Sample\t" : "Name\t") + line);
            continue;
        }
        if (cols.size() < 7) {
            warn("Warning:  Difference line with fewer than seven columns skipped in %s:  %s\n", path.c_str(),
                 line.c_str());
            continue;
        }
        MplexReportEntry entry;
        entry.accno = cols[0];
        entry.sample = sample;
        // Positions beyond int are clamped rather than overflowing.
        if (!str2int(cols[1], entry.start)) entry.start = 0;
        if (!str2int(cols[2], entry.end)) entry.end = 0;
        entry.refNuc = cols[3];
        entry.varNuc = cols[4];
        // strtof stops at the first character that isn't part of a number, so "45%" reads as 45,
        // and text without a number gives 0.
        entry.varFreq = strtof(cols[6].c_str(), nullptr);
        // The whole line is kept for output; the parsed fields serve only sorting and the genotype
        // table.
        entry.row = sample + "\t" + line;
        reportEntries.push_back(std::move(entry));
    }
    fclose(f);
}

// Merges the two header lines into one, column by column: "Sample, Reference" over "Name, Accno"
// becomes "Sample Name, Reference Accno", with tabs in place of the commas.
void Multiplexer::buildMetadataReportHeader(const std::vector<std::string>& header, std::string& out) {
    out.clear();
    if (header.empty()) return;
    std::vector<std::string> first, second;
    split(header[0].c_str(), '\t', first, true);
    if (header.size() > 1) split(header[1].c_str(), '\t', second, true);
    // A lone line gives its own fields; two lines pair their columns up to the shorter one.
    const size_t columns = header.size() > 1 ? std::min(first.size(), second.size()) : first.size();
    for (size_t i = 0; i < columns; i++) {
        if (i > 0) out += '\t';
        out += first[i];
        if (header.size() > 1) out += ' ' + second[i];
    }
}

void Multiplexer::writeReport(bool hcPass, bool hidden) {
    // Stable, so entries that compare equal keep the order of their difference file; sorting again
    // for the hidden variant changes nothing.
    std::stable_sort(reportEntries.begin(), reportEntries.end(), mplexReportLTfn);
    const std::string& path = hidden ? (hcPass ? context->hcMplexReportMetadataPath : context->allMplexReportMetadataPath)
                                     : (hcPass ? context->hcMplexReportPath : context->allMplexReportPath);
    AtomicFile file(path);
    if (!file.open()) file.fail(("Error:  Unable to open report file " + path + " for writing.\n").c_str());
    FILE* out = file.file();
    if (!hidden) {
        if (reportHeader.size() < 2) {
            warn("Warning:  The first sample's difference file has %d of its two header lines; %s has them only.\n",
                 (int)std::min(reportHeader.size(), (size_t)2), path.c_str());
        } else {
            std::vector<std::string> a, b;
            split(reportHeader[0].c_str(), '\t', a, false);
            split(reportHeader[1].c_str(), '\t', b, false);
            if (a.size() != b.size())
                warn("Warning:  The difference header lines have %d and %d columns (%s).\n", (int)a.size(),
                     (int)b.size(), path.c_str());
        }
        // The visible report keeps both header lines; the hidden one has a single merged line, so
        // that one line names all columns.
        for (size_t i = 0; i < reportHeader.size() && i < 2; i++) fprintf(out, "%s\n", reportHeader[i].c_str());
    } else {
        std::string header;
        const std::vector<std::string> two(reportHeader.begin(),
                                           reportHeader.begin() + std::min(reportHeader.size(), (size_t)2));
        buildMetadataReportHeader(two, header);
        fprintf(out, "%s\n", header.c_str());
    }
    for (const MplexReportEntry& e : reportEntries) fprintf(out, "%s\n", e.row.c_str());
    if (!file.commit()) file.fail();
}

void Multiplexer::makeGenotypeReport() {
    for (const MplexReportEntry& e : reportEntries)
        genotypes[e.accno + "|" + itos(e.start) + "|" + e.refNuc + "/" + e.varNuc][e.sample] = e.varFreq;
}

// Writes samples as rows and variants as columns. Unlike writeReport, a failure here only warns,
// so the remaining reports are still produced.
void Multiplexer::writeGenoTypeReport(bool hcPass, bool hidden) {
    const std::string& path =
        hidden ? (hcPass ? context->multiplexingHCGenotypeMetadataPath : context->multiplexingAllGenotypeMetadataPath)
               : (hcPass ? context->multiplexHCGenotypePath : context->multiplexAllGenotypePath);
    AtomicFile file(path);
    if (!file.open()) {
        warn("Warning: could not open %s for writing.\n", path.c_str());
        return;
    }
    minFreqPct = context->minSampleVariantFreqPct;
    maxFreqPct = context->maxSampleVariantFreqPct;
    FILE* out = file.file();
    fputs("Sample\t", out);
    for (const auto& g : genotypes) fprintf(out, "%s\t", g.first.c_str());
    fputc('\n', out);
    for (const std::string& sample : sampleNames) {
        fprintf(out, "%s\t", sample.c_str());
        for (const auto& g : genotypes) {
            auto f = g.second.find(sample);
            // Both limits are inclusive. With limits 10 and 90, a frequency of 45.5 prints as
            // "45.50" and 95 leaves an empty cell, the same as a variant the sample lacks.
            if (f != g.second.end() && (double)minFreqPct <= f->second && f->second <= (double)maxFreqPct)
                fprintf(out, "%3.2f\t", f->second);
            else
                fputc('\t', out);
        }
        fputc('\n', out);
    }
    if (!file.commit()) warn("Warning: could not open %s for writing.\n", path.c_str());
}
