#pragma once
#include <string>

class SeqCache;
class SeqFile;

/// Checks of a project's files against its read-store state.
class ProjectUtil {
public:
    /// Whether the file at newPath holds, at the offsets the store records for oldFile, the
    /// entries the store records (names; for references also lengths). Samples the first 1001
    /// and last 1001 entries and one in 10000 between. The first mismatch is warned about and
    /// gives false. The store must have been loaded read-only.
    static bool compareSeqFileMetaData(SeqCache* store, SeqFile* oldFile, const std::string& newPath);
    /// The id checked after id among first .. last (a value above last ends the walk).
    static int nextSampledId(int id, int first, int last);
};
