#pragma once
// Test-only stand-in for the read store: just the services the annotation code uses
// (references with accessions and lengths, the project, the rename table and the
// reference gene names). The read store replaces it.

#include <map>
#include <string>
#include <vector>

class Context;
class SequenceAnnotator;

/// New name and description of an accession or gene name in the rename table.
class RenameInfo {
public:
    std::string newName;
    std::string description;  ///< may be empty
};

class SeqCache {
public:
    std::map<std::string, RenameInfo> renameMap;  ///< old name -> new name and description
    std::map<int, std::string> refGeneNames;      ///< reference id -> gene text

    SeqCache(Context* context, bool keepAll);
    SeqCache(const SeqCache&) = delete;
    SeqCache& operator=(const SeqCache&) = delete;

    Context* getContext() const { return context_; }
    int getNumRefSeq() const { return (int)accnos_.size(); }
    /// Accession of a reference id (ids 0 .. getNumRefSeq() - 1).
    const char* getAccno(int seqId) const { return accnos_.at(seqId).c_str(); }
    /// Recorded length of a reference id.
    int getSeqLength(int seqId) const { return lengths_.at(seqId); }

    /// setGeneName for every reference with a gene text, typed by the reference mode.
    void createGeneAnnotations(SequenceAnnotator* annotator);

    /// Test set-up: appends a reference and returns its id.
    int addReference(const std::string& accno, int length);

private:
    Context* context_;
    std::vector<std::string> accnos_;
    std::vector<int> lengths_;
};
