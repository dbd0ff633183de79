/*
 * Builds on runInChild: the child prepares its input, directory and environment and then replaces
 * itself with the program, so the captured output and the timeout apply to that program. Exit
 * codes 120 to 122 mark a step that failed before the program started.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "project/ProjectFiles.h"

ChildResult runProgram(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& env, int timeoutMs) {
    return runInChild(
        [&] {
            const int in = open("/dev/null", O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0) _exit(120);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(121);
            // putenv keeps the pointer it is given, so these copies must stay alive and unmoved
            // until execv.
            std::vector<std::string> envStore = env;
            for (std::string& e : envStore) putenv(&e[0]);
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(122);
        },
        timeoutMs);
}

void addEmptyStateFiles(const ProjectFixture& project) {
    for (const char* name : {scmBasename, sfmBasename, cmmBasename, statsBasename}) {
        FILE* f = fopen(project.typeFile(name).c_str(), "w");
        if (f == nullptr) throw std::runtime_error("cannot create " + project.typeFile(name));
        fclose(f);
    }
}
