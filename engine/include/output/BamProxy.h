/*
 * Forwards the output phase's BAM calls through one pointer, so code that includes this header
 * compiles without the BamTools headers. Setters describe the current read, and writeEntry builds
 * its record from them.
 */
#pragma once
#include <cstddef>
#include <string>

class BamAdaptor;

/// The output phase's BAM writer; hides the BAM library behind its adaptor. Every call is the
/// adaptor's (see BamAdaptor). The destructor only releases memory: call closeFile first.
class BamProxy {
public:
    BamProxy();
    // Needs a body where BamAdaptor is a complete type; here it is only declared.
    ~BamProxy();
    // A copied pointer would give one adaptor two owners.
    BamProxy(const BamProxy&) = delete;
    BamProxy& operator=(const BamProxy&) = delete;

    void setThreads(int n);
    bool openMapFile(const std::string& path);
    bool openAssyTmpFile(const std::string& tmpPath, const std::string& bamPath, bool isotigMode);
    void addRef(const std::string& name, int length, bool hasAlignments);
    // Isotig ids are kept negated: 5 with isIsotig true becomes -5, which getRefName turns into
    // "isotig00005".
    void assignRefId(int id, bool isIsotig);
    void assignRefPos(int readId, int pos);
    void assignRefCol(int readId, int col);
    void assignRefStr(const std::string& s);
    void assignRefView(const char* s, size_t n);
    void setQueryId(int id);
    void setQueryLen(int len);
    void setQueryStart(int s);
    void setQueryEnd(int e);
    void setQueryOtherId(int id);
    void setQueryIsDuplicate(bool b);
    void setQueryIsPairedRead(bool b);
    void setQueryIsLeftPair(bool b);
    void setStrandDir(bool forward);
    void setQueryStrAligned(const std::string& s);
    void setQueryAccno(const char* name);
    void setFastQ(const char* quals);
    void addPairInfo(int readId, bool isLeft, int refId, int pos, int pos2, bool forward);
    void writeEntry(const char* version, int readGroup, const char* sample, bool subsCigar);
    bool closeFile();
    int writeErrno() const;

    // Using the result takes BamAdaptor.h, which brings in the BamTools headers.
    BamAdaptor& adaptor() { return *adaptor_; }

private:
    BamAdaptor* adaptor_;  ///< owned
};
