#include "output/ResultFiles.h"

#include "util/AtomicFile.h"
#include "util/Failure.h"

ResultFiles::ResultFiles() = default;

ResultFiles::~ResultFiles() = default;

AtomicFile* ResultFiles::add(const std::string& path) {
    std::unique_ptr<AtomicFile> f(new AtomicFile(path));
    if (!f->open()) die("Error:  Unable to open file:  %s\n", path.c_str());
    files.push_back(std::move(f));
    return files.back().get();
}

AtomicFile* ResultFiles::tryAdd(const std::string& path) {
    std::unique_ptr<AtomicFile> f(new AtomicFile(path));
    if (!f->open()) return nullptr;
    files.push_back(std::move(f));
    return files.back().get();
}

FILE* ResultFiles::open(const std::string& path) {
    return add(path)->file();
}

bool ResultFiles::has(const std::string& path) const {
    for (const auto& f : files)
        if (f->destPath() == path) return true;
    return false;
}

void ResultFiles::commitAll() {
    {
        AtomicFile::Batch batch;
        for (const auto& f : files)
            if (!f->commit()) f->fail("Error:  Unable to write output file.");
        if (!batch.commit()) die("Error:  Unable to write output file:  %s\n", files.empty() ? "" : files[0]->destPath().c_str());
    }
    files.clear();
}

void ResultFiles::commitNow(AtomicFile* f) {
    for (size_t i = 0; i < files.size(); i++) {
        if (files[i].get() != f) continue;
        if (!f->commit()) f->fail("Error:  Unable to write output file.");
        files.erase(files.begin() + long(i));
        return;
    }
}

void ResultFiles::discard(AtomicFile* f) {
    for (size_t i = 0; i < files.size(); i++) {
        if (files[i].get() != f) continue;
        files.erase(files.begin() + long(i));
        return;
    }
}
