#include "launch/EngineLauncher.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/ProcessRunner.h"
#include "util/Util.h"

std::string EngineLauncher::endMessage(int waitStatus) {
    if (waitStatus == 0 || waitStatus > 32766) return "";
    switch (waitStatus) {
    case 25:
        return "\nError:  The operating system file size limit has been reached for one of the output files.\n"
               "        The computation is unable to continue generating output.\n";
    case 11:
        return "\nError:  An internal error (segmentation fault) has occurred in the computation.\n"
               "        Please report this error to your customer support representative.\n";
    case 6:
        return "\nError:  An internal error (assertion failure) has occurred in the computation.\n"
               "        Please report this error to your customer support representative.\n";
    default:
        break;
    }
    return "\nError:  An internal error (exit status " + std::to_string(waitStatus) +
           ") has occurred in the computation.\n"
           "        Please report this error to your customer support representative.\n";
}

void EngineLauncher::displayProgress(const std::string& path) {
    FILE* fp = fopen(path.c_str(), "r");
    if (fp == nullptr) die("Error:  Unable to open current progress file:  %s\n", path.c_str());
    // One past the end: the size plus one.
    fseeko(fp, 1, SEEK_END);
    const off_t p = ftello(fp);
    bool partial = false;
    if (p > kTailBytes) {
        fseeko(fp, p - 200, SEEK_SET);
        partial = true;
    } else {
        fseeko(fp, 0, SEEK_SET);
    }
    std::vector<char> line(kLineBuffer);
    while (fgets(line.data(), kLineBuffer, fp) != nullptr) {
        fputs(line.data(), stdout);
        if (partial) {
            partial = false;
            continue;
        }
        if (strncmp(line.data(), "Error:", 6) == 0 || strstr(line.data(), "computation succeeded") != nullptr) break;
    }
    fclose(fp);
}

void EngineLauncher::reportEnd(const std::string& progressPath, const std::string& text) {
    FILE* fp = FileWrite::open(progressPath, "a");
    if (fp != nullptr) {
        fputs(text.c_str(), fp);
        fclose(fp);
    }
    fputs(text.c_str(), stderr);
    fflush(stderr);
}

pid_t EngineLauncher::spawn(const std::vector<std::string>& commandLine) {
    if (commandLine.empty()) return -1;
    ProcessOptions options;
    options.searchPath = true;
    fflush(nullptr);  // nothing buffered is written twice
    return startProcess(commandLine[0], commandLine, options);
}
