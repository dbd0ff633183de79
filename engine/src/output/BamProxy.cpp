/*
 * Owns one BamAdaptor and forwards every call to it unchanged, with no checks, locking or state
 * besides the pointer. The order in which calls must come, the meaning of the arguments and the
 * results are therefore those of the adaptor.
 */
#include "output/BamProxy.h"

#include "output/BamAdaptor.h"

// The adaptor is created here and freed in the destructor, and no method in between replaces it,
// so the forwarding calls need no null test.
BamProxy::BamProxy() : adaptor_(new BamAdaptor()) {}
BamProxy::~BamProxy() { delete adaptor_; }

void BamProxy::setThreads(int n) { adaptor_->setThreads(n); }
int BamProxy::writeErrno() const { return adaptor_->writeErrno(); }
bool BamProxy::openMapFile(const std::string& path) { return adaptor_->openMapFile(path); }
bool BamProxy::openAssyTmpFile(const std::string& tmpPath, const std::string& bamPath, bool isotigMode) {
    return adaptor_->openAssyTmpFile(tmpPath, bamPath, isotigMode);
}
void BamProxy::addRef(const std::string& name, int length, bool hasAlignments) {
    adaptor_->addRef(name, length, hasAlignments);
}
// The assembly output passes an isotig number with true, or a contig number with false, once per
// section before its rows.
void BamProxy::assignRefId(int id, bool isIsotig) { adaptor_->assignRefId(id, isIsotig); }
void BamProxy::assignRefPos(int readId, int pos) { adaptor_->assignRefPos(readId, pos); }
// The assembly output gives the column relative to the start of the current section, while
// assignRefPos gets a position looked up by the alignment column.
void BamProxy::assignRefCol(int readId, int col) { adaptor_->assignRefCol(readId, col); }
void BamProxy::assignRefStr(const std::string& s) { adaptor_->assignRefStr(s); }
void BamProxy::assignRefView(const char* s, size_t n) { adaptor_->assignRefView(s, n); }
void BamProxy::setQueryId(int id) { adaptor_->setQueryId(id); }
void BamProxy::setQueryLen(int len) { adaptor_->setQueryLen(len); }
void BamProxy::setQueryStart(int s) { adaptor_->setQueryStart(s); }
void BamProxy::setQueryEnd(int e) { adaptor_->setQueryEnd(e); }
void BamProxy::setQueryOtherId(int id) { adaptor_->setQueryOtherId(id); }
void BamProxy::setQueryIsDuplicate(bool b) { adaptor_->setQueryIsDuplicate(b); }
void BamProxy::setQueryIsPairedRead(bool b) { adaptor_->setQueryIsPairedRead(b); }
void BamProxy::setQueryIsLeftPair(bool b) { adaptor_->setQueryIsLeftPair(b); }
void BamProxy::setStrandDir(bool forward) { adaptor_->setStrandDir(forward); }
void BamProxy::setQueryStrAligned(const std::string& s) { adaptor_->setQueryStrAligned(s); }
void BamProxy::setQueryAccno(const char* name) { adaptor_->setQueryAccno(name); }
void BamProxy::setFastQ(const char* quals) { adaptor_->setFastQ(quals); }
void BamProxy::addPairInfo(int readId, bool isLeft, int refId, int pos, int pos2, bool forward) {
    adaptor_->addPairInfo(readId, isLeft, refId, pos, pos2, forward);
}
void BamProxy::writeEntry(const char* version, int readGroup, const char* sample, bool subsCigar) {
    adaptor_->writeEntry(version, readGroup, sample, subsCigar);
}
// The result has to be looked at by the caller, as nothing is recorded here.
bool BamProxy::closeFile() { return adaptor_->closeFile(); }
