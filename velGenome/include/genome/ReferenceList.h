#pragma once
// The reference list of a mapping project as velGenome builds it from its arguments.
#include <string>
#include <vector>

class InputFile;

/// Builds the new reference list from FASTA files, directories of FASTA files and genome
/// package names (looked up under goldenPath). Every failure ends the process with its message.
class ReferenceList {
public:
    ReferenceList(bool cdna, bool random, const std::string& goldenPath, bool hasGoldenPath)
        : cdna(cdna), random(random), goldenPath(goldenPath), hasGoldenPath(hasGoldenPath) {}
    ~ReferenceList();
    ReferenceList(const ReferenceList&) = delete;
    ReferenceList& operator=(const ReferenceList&) = delete;

    /// Adds the files of every argument, in order; arguments that name nothing usable are
    /// collected into one message that ends the process after the last argument.
    void addAll(const std::vector<std::string>& args);
    /// The list built; ownership passes to the caller.
    std::vector<InputFile*> release();

    /// True when the file named a comes before the one named b: chr<n> by number, then chrM,
    /// chrX, chrY in that order (equal to each other when the same letter), else byte order.
    static bool chrNameSortFn(const std::string& a, const std::string& b);

private:
    void addDirectory(const std::string& dir, bool genomePackage);
    void append(const std::string& path);

    bool cdna, random;
    std::string goldenPath;
    bool hasGoldenPath;
    std::vector<InputFile*> files;  ///< owned until released
    std::string errors;
};
