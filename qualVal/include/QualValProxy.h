#pragma once
#include <vector>

class PhredTableReader;

/// Up to four quality lookup tables, one per instrument generation, chosen by a read's flow count.
class QualValProxy {
public:
    /// Slot 0: every read no other slot serves (or the single table given); slot 1: 550 to 949
    /// flows; slot 2: 250 to 549; slot 3: 0 to 249. Owned; null when empty.
    PhredTableReader* readers[4];

    QualValProxy();
    ~QualValProxy();
    QualValProxy(const QualValProxy&) = delete;
    QualValProxy& operator=(const QualValProxy&) = delete;

    /// Loads slot 0 from path0 and slots 1 to 3 from the other paths (null or empty: slot left
    /// empty). Returns 1 when every table given was built, 0 at the first that cannot be opened
    /// (reported on the standard error stream).
    int setReader(const char* path0, const char* path1, const char* path2, const char* path3);
    /// CompactLookup on the first of slots 3, 2, 1 whose flag is set and that holds a table, else
    /// on slot 0 (0 when slot 0 is empty too).
    int lookupQV(std::vector<float>& values, bool useSlot1, bool useSlot2, bool useSlot3);
    void deleteReader();
};

/// The process-wide proxy; null until a create call passes its path check.
extern QualValProxy* qualProxyPtr;

extern "C" {
/// Null or empty path: the installation's default tables. Otherwise one table for every read:
/// -1 when the path does not exist, 1 when it cannot be opened, 0 when it loaded.
int qualCreateProxy(const char* path);
/// Four table paths in slot order (first null or empty: the default tables). -1 when the first
/// or a non-empty other path does not exist (nothing changes); 1 when a table cannot be opened;
/// 0 when all loaded.
int qualCreateProxy2(const char* path0, const char* path1, const char* path2, const char* path3);
/// Rewrites quals[0 .. numBases - 1] from the bases, the flow signals (hundredths) and the 1-based
/// flow of every base. Leaves them unchanged when no table serves the read.
void qualRescoreRead(int numFlows, int numBases, const char* bases, unsigned char* quals, const int* flowgram,
                     const int* flowIndex);
/// Deletes the proxy and its tables; 0.
int qualDeleteProxy();
}
