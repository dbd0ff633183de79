#pragma once

#include <map>
#include <string>

#include "annotation/ProdInfo.h"
#include "annotation/TranscriptInfo.h"

class Context;

/// The refLink table of a path and the "productName.txt" beside it, as lookup tables.
/// Lives for one load of transcript annotations.
class TranscriptAnnotationsReader {
public:
    Context* context;  ///< not owned
    std::map<std::string, TranscriptInfo> transcripts;  ///< by mRNA accession
    std::map<std::string, TranscriptInfo>::const_iterator cursor;     ///< next for nextAccno
    std::map<std::string, TranscriptInfo>::const_iterator cursorEnd;
    std::map<std::string, ProdInfo> products;  ///< by product id

    /// Loads both tables; a file that cannot be opened only warns (the tables stay empty).
    TranscriptAnnotationsReader(const std::string& path, Context* context);
    TranscriptAnnotationsReader(const TranscriptAnnotationsReader&) = delete;
    TranscriptAnnotationsReader& operator=(const TranscriptAnnotationsReader&) = delete;

    /// The accession at the cursor (then advanced), "" when exhausted or never loaded.
    std::string nextAccno();
    std::string getGeneId(const std::string& accno) const;    ///< accno itself when absent
    std::string getGeneName(const std::string& accno) const;  ///< accno itself when absent
    std::string getTxDescription(const std::string& accno) const;
    std::string getGeneDescription(const std::string& accno) const;

    /// The directory part of path (as dirname gives it).
    static std::string dirName(const std::string& path);

private:
    void processAnnotationData(const std::string& path);
};
