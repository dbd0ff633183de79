/*
 * Owns a set of atomic output files and commits them together or one at a time. Pointers and
 * streams handed out must not be used once commitAll, commitNow or discard has removed their
 * entry.
 */
#include "output/ResultFiles.h"

#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

#include <cerrno>

ResultFiles::ResultFiles() = default;

ResultFiles::~ResultFiles() = default;

AtomicFile* ResultFiles::keep(std::unique_ptr<AtomicFile> f) {
    Entry e;
    if (f->file() != nullptr) {
        // setvbuf has to come before other use of the stream, and stdio needs the buffer until the
        // stream is closed, so it is stored beside its file.
        e.buffer.reset(new char[BufferSize]);
        setvbuf(f->file(), e.buffer.get(), _IOFBF, BufferSize);
    }
    e.file = std::move(f);
    files.push_back(std::move(e));
    return files.back().file.get();
}

AtomicFile* ResultFiles::add(const std::string& path) {
    std::unique_ptr<AtomicFile> f(new AtomicFile(path));
    if (!f->open()) f->fail(("Error:  Unable to open file:  " + path + "\n").c_str());
    return keep(std::move(f));
}

// Unlike add, this reports a failed open as null and keeps no entry.
AtomicFile* ResultFiles::tryAdd(const std::string& path) {
    std::unique_ptr<AtomicFile> f(new AtomicFile(path));
    if (!f->open()) return nullptr;
    return keep(std::move(f));
}

FILE* ResultFiles::open(const std::string& path) {
    return add(path)->file();
}

bool ResultFiles::has(const std::string& path) const {
    for (const auto& e : files)
        if (e.file->destPath() == path) return true;
    return false;
}

void ResultFiles::commitAll() {
    {
        // The inner scope ends the batch before files.clear() destroys the files committed under
        // it.
        AtomicFile::Batch batch;
        for (const auto& e : files)
            if (!e.file->commit()) e.file->fail("Error:  Unable to write output file.\n");
        if (!batch.commit())
            FileWrite::fail(files.empty() ? std::string() : files[0].file->destPath(), "Error:  Unable to write output file.\n",
                            errno);
    }
    files.clear();
}

void ResultFiles::commitNow(AtomicFile* f) {
    for (size_t i = 0; i < files.size(); i++) {
        if (files[i].file.get() != f) continue;
        if (!f->commit()) f->fail("Error:  Unable to write output file.\n");
        files.erase(files.begin() + long(i));
        return;
    }
}

// Removes the file without calling commit; a pointer that is not in the set is ignored.
void ResultFiles::discard(AtomicFile* f) {
    for (size_t i = 0; i < files.size(); i++) {
        if (files[i].file.get() != f) continue;
        files.erase(files.begin() + long(i));
        return;
    }
}
