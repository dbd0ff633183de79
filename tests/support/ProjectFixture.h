#pragma once
#include <functional>
#include <string>

#include "TempDir.h"

class Context;

/// A fresh project directory under a temporary directory, laid out as the project-creating
/// command leaves it: the marker "JovProject.xml", "sff/", one type subdirectory holding the
/// empty ".ProjectLock", ".RunLock" and ".SeedTable" files and the project file of a new
/// project (every configuration key at its default). Removed with its contents on destruction.
class ProjectFixture {
public:
    enum Kind { MAPPING, ASSEMBLY };

    explicit ProjectFixture(Kind kind = MAPPING, const std::string& name = "proj");
    ProjectFixture(const ProjectFixture&) = delete;
    ProjectFixture& operator=(const ProjectFixture&) = delete;

    const std::string& dir() const { return dir_; }  ///< the project directory (not canonicalised)
    const std::string& typeWord() const { return typeWord_; }
    std::string typeDir() const { return dir_ + "/" + typeWord_; }
    std::string projectFile() const;  ///< the type's project file
    std::string typeFile(const std::string& name) const { return typeDir() + "/" + name; }
    TempDir& temp() { return tmp_; }   ///< the enclosing directory, for files beside the project

    /// Replaces the project file with the given bytes.
    void writeProjectFile(const std::string& xml) const;
    std::string readProjectFile() const;
    /// Opens the project (project lock taken, file read), lets fn change it, writes it back and
    /// releases the lock.
    void edit(const std::function<void(Context&)>& fn) const;
    /// The project as checkProjectDirectory opens it; the caller deletes it.
    Context* open() const;

private:
    TempDir tmp_;
    std::string dir_;
    std::string typeWord_;
};

/// What a function run in a forked child did: its exit status (-signal when killed) and
/// everything it wrote to standard output and standard error.
struct ChildResult {
    int status = 0;
    std::string out;
    std::string err;
};

/// Runs fn in a forked child (exit handler installed, stdout and stderr captured) and waits at
/// most timeoutMs for it to end; a child that returns from fn exits with status 0, one that
/// overruns is killed (status -SIGKILL).
ChildResult runInChild(const std::function<void()>& fn, int timeoutMs = 20000);
