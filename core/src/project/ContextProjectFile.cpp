// The project file: writing it whole from the Context, reading it back, its multiplex elements,
// and the sample list of a multiplex master project.
#include "project/Context.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "util/AtomicFile.h"
#include "util/Failure.h"
#include "reads/SeqUtil.h"
#include "util/Util.h"
#include "util/XMLnode.h"
#include "util/stringbuffer.h"

namespace {
// Filled with the element name. The readers below warn and go on when they meet an unknown
// element, so extra elements in the file do not stop a project from loading.
const char kUnrecognizedNode[] = "Warning:  Unrecognized node in JovProject.xml file: \"%s\".\n";

// Local time as ctime writes it, without the line end.
std::string ctimeText(time_t t) {
    // ctime_r needs room for at least 26 characters, and it returns null for a time it cannot
    // convert, which comes out here as an empty string.
    char buf[64] = "";
    if (ctime_r(&t, buf) == nullptr) return std::string();
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The new node belongs to the tree once it is added, so callers never free it themselves. In
// serialize the single deleteTree on the root releases it.
void addLeaf(XMLnode* parent, const char* name, const std::string& value) {
    parent->addChild(new XMLnode(name, value));
}

// Takes its argument by value, so the caller's string keeps its case. uppered works the same way.
std::string lowered(std::string s) {
    toLowerCase(s);
    return s;
}

std::string uppered(std::string s) {
    toUpperCase(s);
    return s;
}

// Appends children in constant time each (a project may list many thousands of files).
struct ChildAppender {
    // The appender owns neither node. While it is in use, children must be added to this parent
    // through add() only, because a child linked in some other way would leave tail pointing at a
    // node that is no longer last.
    XMLnode* parent;
    XMLnode* tail;
    // Walks once to the last existing child, so children added earlier, such as the set count in
    // serialize, stay in front. With no children yet, tail stays null and add() sets firstChild
    // instead.
    explicit ChildAppender(XMLnode* p) : parent(p), tail(p->firstChild) {
        while (tail != nullptr && tail->nextSibling != nullptr) tail = tail->nextSibling;
    }
    void add(XMLnode* child) {
        // Ends the list at the new child, which must therefore be a single node that is not linked
        // into another list.
        child->nextSibling = nullptr;
        if (tail == nullptr)
            parent->firstChild = child;
        else
            tail->nextSibling = child;
        tail = child;
    }
};

// The reverse of the mapping in processReadFile. Both sides fall back to the general kind, so a
// new accession type needs a case here and a branch there, or it is read back as general.
const char* accnoWord(InputFile::FastqAccnoType t) {
    switch (t) {
    case InputFile::SRAJOV_ACCNO: return SRAJOV_TYPE;
    case InputFile::SRA_ACCNO: return SRA_TYPE;
    case InputFile::ILLUMINA_ACCNO: return ILLUMINA_TYPE;
    default: return GENERAL_TYPE;
    }
}

// Writes the tree to a fresh temporary file beside dest, then renames it over dest, so that a
// crash or a failed write never leaves a partial project file. False when nothing was replaced.
bool writeFileAtomically(const std::string& path, XMLnode* root) {
    AtomicFile file(path);
    // The order matters, and each step runs only if the one before it succeeded: the temporary
    // path is used after open, and commit is not reached when writing the document fails.
    return file.open() && writeXMLDocument(file.tempPath(), root) && file.commit();
}
}  // namespace

// Builds the whole tree in memory first and touches the disk only at the end. The result is false
// when the file was not replaced. The element names written here must stay in step with those the
// process functions look for.
bool Context::serialize() {
    XMLnode* root = new XMLnode(TRELVAN_PROJECT);

    // Taken once, so a project saved for the first time gets identical creation and modification
    // dates.
    const std::string now = ctimeText(time(nullptr));
    // Set only on the first save. Later runs get the value back through processProjectInfo, so the
    // creation date survives rewriting the file.
    if (dateCreated.empty()) dateCreated = now;
    XMLnode* info = new XMLnode(PROJECT_INFORMATION);
    addLeaf(info, PROJECT_TYPE, projectType == ASSEMBLY_PROJECT ? "Assembly" : "Mapping");
    addLeaf(info, PROJECT_DIR, projectDir);
    addLeaf(info, DATE_CREATED, dateCreated);
    addLeaf(info, DATE_MODIFIED, now);
    addLeaf(info, SOFTWARE_VERSION, PROJECT_SOFTWARE_VERSION);
    root->addChild(info);

    serializeConfiguration(root);

    XMLnode* refs = new XMLnode(REFERENCE_FILES);
    addLeaf(refs, SET_REF_COUNT, itos(refSetCount));
    // Must come after the count leaf is added, since the appender looks up the last child when it
    // is constructed.
    ChildAppender refList(refs);
    for (InputFile* file : refFiles) {
        // Empty slots are skipped. The count written above comes from refSetCount and not from the
        // list, so it need not match the number of file elements.
        if (file == nullptr) continue;
        SAFE_ASSERT(file->isFastaFile() || file->isFastqFile());
        XMLnode* f = new XMLnode(FILE_NODE);
        addLeaf(f, PATH_NODE, file->path);
        addLeaf(f, TYPE_NODE, file->isFastaFile() ? FASTA_TYPE : FASTQ_TYPE);
        refList.add(f);
    }
    root->addChild(refs);

    XMLnode* reads = new XMLnode(READ_FILES);
    addLeaf(reads, SET_READ_COUNT, itos(readSetCount));
    ChildAppender readList(reads);
    for (InputFile* file : readFiles) {
        if (file == nullptr) continue;
        SAFE_ASSERT(!file->isRefSeq());
        XMLnode* f = new XMLnode(FILE_NODE);
        // The link name goes out before the type element. On reading, the link name alone already
        // selects the SFF type, and the type element after it confirms that.
        if (file->isSFFFile()) addLeaf(f, SFF_DIR_FILENAME, file->sffDirFilename);
        addLeaf(f, PATH_NODE, file->path);
        addLeaf(f, TYPE_NODE, file->isSFFFile() ? SFF_TYPE : file->isFastaFile() ? FASTA_TYPE : FASTQ_TYPE);
        if (file->isFastqFile()) {
            addLeaf(f, FASTQ_SCORE_NODE,
                    file->fastqScoreType == InputFile::ILLUMINA_SCORES ? ILLUMINA_TYPE : STANDARD_TYPE);
            addLeaf(f, FASTQ_ACCNO_NODE, accnoWord(file->fastqAccnoType));
        }
        // The region is stored only together with a run name; a file with an empty run name gets
        // neither element.
        if (file->isSFFFile() && !file->runName.empty()) {
            addLeaf(f, RUN_NAME, file->runName);
            addLeaf(f, REGION, file->region);
        }
        addLeaf(f, IS_PAIRED_END, file->pairedEnd ? TRUE_STRING : FALSE_STRING);
        if (!file->library.empty()) addLeaf(f, DEFAULT_LIBRARY, file->library);
        addLeaf(f, RESCORE_FLAG, file->rescore ? TRUE_STRING : FALSE_STRING);
        if (!file->rescoreConfigFile.empty()) addLeaf(f, RESCORE_CONFIG_FILE, file->rescoreConfigFile);
        addLeaf(f, REMOVE_FILE, file->removeFlag ? TRUE_STRING : FALSE_STRING);
        serializeMultiplexing(f, file->midScheme, file->midList, file->midsChanged);
        readList.add(f);
    }
    root->addChild(reads);

    // A stop raised while the tree was built (the process is exiting) must not reach the disk.
    const bool ok = !atexitFlag && writeFileAtomically(projectXMLPath, root);
    // The tree is freed whether or not it was written, so the result has to be worked out before
    // this point.
    deleteTree(root);
    return ok;
}

// Fills the Context from the project file. The file lists are appended to, not cleared, so a
// second call on the same object would list every file twice.
void Context::deserialize() {
    // Released on every way out, also when an error unwinds instead of ending the process
    // (fuzz builds).
    std::unique_ptr<XMLnode, void (*)(XMLnode*)> doc(readXMLFile(projectXMLPath), deleteTree);
    // A file that could not be read gives a null document and is handled like one without a root
    // element.
    XMLnode* node = doc != nullptr ? doc->getFirstChild() : nullptr;
    SAFE_ASSERT(node != __null && node->getName() == "TrelvanProject");
    if (node == nullptr || node->name != TRELVAN_PROJECT) return;  // reached only while exiting
    // Sections are chosen by name, so their order in the file does not matter.
    for (XMLnode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const std::string& name = child->name;
        if (name == PROJECT_INFORMATION)
            processProjectInfo(child);
        else if (name == CONFIG)
            processConfiguration(child);
        else if (name == REFERENCE_FILES)
            processRefFiles(child);
        else if (name == READ_FILES)
            processReadFiles(child);
        else
            warn(kUnrecognizedNode, name.c_str());
    }
}

void Context::processProjectInfo(XMLnode* node) {
    for (XMLnode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const std::string& name = child->name;
        // These elements are known but deliberately not loaded: the values already in the Context
        // stay as they are, and no warning is printed.
        if (name == PROJECT_TYPE || name == PROJECT_DIR || name == SOFTWARE_VERSION) continue;
        if (name == DATE_CREATED)
            dateCreated = child->value;
        else if (name == DATE_MODIFIED)
            dateModified = child->value;
        else
            warn(kUnrecognizedNode, name.c_str());
    }
}

void Context::processRefFiles(XMLnode* node) {
    for (XMLnode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const std::string& name = child->name;
        if (name == SET_REF_COUNT) {
            int v = 0;
            // Text that is not a number leaves refSetCount at its former value. processReadFiles
            // treats its own count the same way.
            if (str2int(child->value, v)) refSetCount = v;
        } else if (name == FILE_NODE) {
            // A null result means the entry was rejected, and it is left out of the list.
            if (InputFile* f = processRefFile(child, true)) refFiles.push_back(f);
        } else {
            warn(kUnrecognizedNode, name.c_str());
        }
    }
}

// Builds one InputFile from a file element. Without a type element it counts as FASTA. The caller
// takes over the returned object, or gets null for an unknown type.
InputFile* Context::processRefFile(XMLnode* node, bool refSeq) {
    std::string path;
    InputFile::FileType type = InputFile::FASTA_FILE;
    for (XMLnode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const std::string& name = child->name;
        if (name == PATH_NODE) {
            path = child->value;
        } else if (name == TYPE_NODE) {
            // Both sides are put in upper case, so the match ignores case, as the error text
            // promises.
            const std::string t = uppered(child->value);
            if (t == uppered(FASTA_TYPE)) {
                type = InputFile::FASTA_FILE;
            } else if (t == uppered(FASTQ_TYPE)) {
                type = InputFile::FASTQ_FILE;
            } else {
                die("Error:  Unrecognized fasta file type in the JovProject.xml file.\n"
                    "   The value in the project file is %s\n"
                    "   The allowed values are %s or %s (case-insensitive).\n",
                    child->value.c_str(), FASTA_TYPE, FASTQ_TYPE);
                return nullptr;
            }
        } else {
            warn(kUnrecognizedNode, name.c_str());
        }
    }
    return new InputFile(path, type, refSeq);
}

void Context::processReadFiles(XMLnode* node) {
    for (XMLnode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const std::string& name = child->name;
        if (name == SET_READ_COUNT) {
            int v = 0;
            if (str2int(child->value, v)) readSetCount = v;
        } else if (name == FILE_NODE) {
            if (InputFile* f = processReadFile(child)) readFiles.push_back(f);
        } else {
            warn(kUnrecognizedNode, name.c_str());
        }
    }
}

// Values are gathered in locals first, because which constructor is used depends on the type, and
// the elements may come in any order. The defaults set here apply to every element that is absent.
InputFile* Context::processReadFile(XMLnode* node) {
    InputFile::FileType type = InputFile::FASTA_FILE;
    InputFile::FastqScoreType scoreType = InputFile::STANDARD_SCORES;
    InputFile::FastqAccnoType accnoType = InputFile::GENERAL_ACCNO;
    std::string path, linkName, runName, region, library, rescoreConfig, midScheme;
    bool pairedEnd = false, rescore = false, removeFlag = false, midsChanged = false;
    std::vector<MIDInfo> mids;

    for (XMLnode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const std::string& name = child->name;
        const std::string& value = child->value;
        // If a type element follows, its value wins, since each one overwrites the type found so
        // far.
        if (name == SFF_DIR_FILENAME) {
            linkName = value;
            type = InputFile::SFF_FILE;
        } else if (name == PATH_NODE) {
            path = value;
        } else if (name == TYPE_NODE) {
            // Unlike processRefFile, this match is case-sensitive and has no error branch: any
            // value other than the SFF and FASTA words is taken as FASTQ.
            type = value == SFF_TYPE     ? InputFile::SFF_FILE
                   : value == FASTA_TYPE ? InputFile::FASTA_FILE
                                         : InputFile::FASTQ_FILE;
        } else if (name == FASTQ_SCORE_NODE) {
            // Any value other than the standard word selects Illumina scores, while a missing
            // element keeps the standard ones.
            scoreType = value == STANDARD_TYPE ? InputFile::STANDARD_SCORES : InputFile::ILLUMINA_SCORES;
        } else if (name == FASTQ_ACCNO_NODE) {
            accnoType = value == SRAJOV_TYPE     ? InputFile::SRAJOV_ACCNO
                        : value == SRA_TYPE      ? InputFile::SRA_ACCNO
                        : value == ILLUMINA_TYPE ? InputFile::ILLUMINA_ACCNO
                                                 : InputFile::GENERAL_ACCNO;
        } else if (name == RUN_NAME) {
            runName = value;
        } else if (name == REGION) {
            region = value;
        } else if (name == IS_PAIRED_END) {
            pairedEnd = lowered(value) == TRUE_STRING;
        } else if (name == DEFAULT_LIBRARY) {
            library = value;
        } else if (name == RESCORE_FLAG) {
            rescore = lowered(value) == TRUE_STRING;
        } else if (name == RESCORE_CONFIG_FILE) {
            rescoreConfig = value;
        } else if (name == REMOVE_FILE) {
            removeFlag = value == TRUE_STRING;
        } else if (name == MULTIPLEX_NODE) {
            // A later "Multiplex" element replaces an earlier one.
            std::string scheme;
            // Fresh locals are needed because deserializeMultiplexing appends to the list and
            // leaves the scheme alone when none is given. Passing the outer variables would mix
            // the entries of two elements.
            std::vector<MIDInfo> list;
            bool changed = false;
            deserializeMultiplexing(child, scheme, list, changed);
            midScheme = scheme;
            mids = list;
            midsChanged = changed;
        } else {
            warn(kUnrecognizedNode, name.c_str());
        }
    }

    InputFile* f = nullptr;
    if (type == InputFile::SFF_FILE) {
        // The link name becomes a path inside the sff directory (and is deleted at removal).
        if (!isSafePathComponent(linkName)) {
            die("Error:  Invalid SFF link name in the JovProject.xml file:  \"%s\"\n", linkName.c_str());
            return nullptr;
        }
        // With sffDir "/p/sff" and link name "a.sff" the first argument becomes "/p/sff/a.sff",
        // while path stays the location recorded in the file.
        f = new InputFile(sffDir + "/" + linkName, path, runName, region, removeFlag);
    } else {
        f = new InputFile(false, path, type, scoreType, accnoType, removeFlag);
    }
    // Only switches the flag on, so without it the value set by the constructor stands. The
    // library below is likewise replaced only when the file gives one.
    if (pairedEnd) f->pairedEnd = true;
    if (!library.empty()) f->library = library;
    // A rescore configuration file takes effect only when the rescore flag is set too; otherwise
    // it is dropped here.
    if (rescore) {
        f->rescore = true;
        if (!rescoreConfig.empty()) f->rescoreConfigFile = rescoreConfig;
    }
    f->midScheme = midScheme;
    f->midList = mids;
    // Not stored in the project file but derived from the list, so the two agree after loading.
    f->multiplexed = !f->midList.empty();
    f->midsChanged = midsChanged;
    return f;
}

// --- multiplexing ---

void Context::serializeMultiplexing(XMLnode* fileNode, const std::string& midScheme,
                                    const std::vector<MIDInfo>& midList, bool midsChanged) {
    // With no entries no element is written at all, so the scheme name and the changed flag are
    // not stored either.
    if (midList.empty()) return;
    XMLnode* mplex = new XMLnode(MULTIPLEX_NODE);
    fileNode->addChild(mplex);  // owned by the file element from here on, also if we stop below
    // Written only when true. The reader starts from false, so absence carries the other value.
    if (midsChanged) addLeaf(mplex, MULTIPLEX_CHANGE_NODE, TRUE_STRING);
    if (!midScheme.empty()) addLeaf(mplex, MULTIPLEX_SCHEME_NODE, midScheme);
    for (const MIDInfo& mid : midList) {
        XMLnode* m = new XMLnode(MULTIPLEX_MID_NODE);
        mplex->addChild(m);
        // The key decides whether there is a name, but the name itself is written, in its own
        // case. The reader rebuilds the key by putting the name in upper case.
        if (!mid.nameKey.empty()) addLeaf(m, MULTIPLEX_NAME_NODE, mid.name);
        // Checked on writing as well as on reading, so that a sequence the reader would refuse
        // does not get into the file.
        if (!SeqUtil::checkDnaSeq(mid.seq)) {
            die("Error:  Invalid format of JovProject.xml file (invalid DNA multipex sequence).\n");
            return;
        }
        addLeaf(m, MULTIPLEX_SEQ_NODE, mid.seq);
        // The value -2 means that no error count is given. A count of 1 is written as "1", while
        // -2 produces no element.
        if (mid.numErrors != -2) addLeaf(m, MULTIPLEX_ERROR_NODE, itos(mid.numErrors));
        if (mid.hasThreepSeq) addLeaf(m, MULTIPLEX_THREEP_SEQ_NODE, mid.threepSeq);
    }
}

// Appends to midList and sets midScheme only for a non-empty value, so callers should pass empty
// ones. On an invalid sequence it stops early, and the entries read before it remain in the list.
void Context::deserializeMultiplexing(XMLnode* node, std::string& midScheme, std::vector<MIDInfo>& midList,
                                      bool& midsChanged) {
    const char kBadSequence[] = "Error:  Invalid format of JovProject.xml file (invalid DNA multiplex sequence).\n";
    midsChanged = false;
    for (XMLnode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const std::string& name = child->name;
        if (name == MULTIPLEX_SCHEME_NODE) {
            if (!child->value.empty()) midScheme = child->value;
        } else if (name == MULTIPLEX_CHANGE_NODE) {
            midsChanged = child->value == TRUE_STRING;
        } else if (name == MULTIPLEX_MID_NODE) {
            MIDInfo mid;
            for (XMLnode* e = child->getFirstChild(); e != nullptr; e = e->getNextSibling()) {
                const std::string& en = e->name;
                const std::string& value = e->value;
                if (en == MULTIPLEX_NAME_NODE) {
                    mid.name = value;
                    // The upper-case key must be set together with the name, since
                    // serializeMultiplexing writes the name only when the key is not empty.
                    mid.nameKey = uppered(value);
                } else if (en == MULTIPLEX_SEQ_NODE) {
                    if (!SeqUtil::checkDnaSeq(value)) {
                        die(kBadSequence);
                        return;
                    }
                    mid.seq = value;
                } else if (en == MULTIPLEX_ERROR_NODE) {
                    int v = 0;
                    if (str2int(value, v)) {
                        mid.numErrors = v;
                    } else {
                        warn("Warning:  Invalid value in JovProject.xml file %s=%s.\n", MULTIPLEX_ERROR_NODE,
                             value.c_str());
                        // An unreadable number is downgraded to "not given" with a warning, and
                        // the next save then leaves the element out.
                        mid.numErrors = -2;
                    }
                } else if (en == MULTIPLEX_THREEP_SEQ_NODE) {
                    if (!SeqUtil::checkDnaSeq(value)) {
                        die(kBadSequence);
                        return;
                    }
                    mid.threepSeq = value;
                    mid.hasThreepSeq = true;
                    // This limit is not in the project file: each 3' sequence that is read gets 2
                    // here, so a different value set in memory does not survive a save and reload.
                    mid.threepNumErrors = 2;
                } else {
                    warn(kUnrecognizedNode, en.c_str());
                }
            }
            midList.push_back(mid);
        } else {
            warn(kUnrecognizedNode, name.c_str());
        }
    }
}

// Adds one path per sample, in file order, to whatever paths already holds. The paths are only put
// together, and nothing here checks that the directories exist.
void Context::getMultiplexSubprojectPaths(std::vector<std::string>& paths) {
    SAFE_ASSERT(isMultiplexMode());
    FILE* f = fopen(multiplexingMetadataPath.c_str(), "r");
    if (f == nullptr) {
        die("Error:  Error: Unable to read multiplex project tsv file:  %s\n", multiplexingMetadataPath.c_str());
        return;
    }
    stringbuffer line;
    while (line.getline(f)) {
        std::string text(line.c_str(), (size_t)line.getLen());
        // The line end has to go first, or a blank line would not be seen as empty and a line
        // without tabs would keep the newline in its name. A last line with no newline works too.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.empty() || text[0] == '#') continue;
        // The name is the first column: "S1\tACGT" gives "S1". Without a tab, find returns npos
        // and substr takes the whole line.
        const std::string name = text.substr(0, text.find('\t'));
        // The sample name becomes a directory inside the type subdirectory.
        if (!isSafePathComponent(name)) {
            // Closed before die, so the handle is released on this way out too. Paths collected
            // from earlier lines stay in the caller's list.
            fclose(f);
            die("Error:  Invalid sample name \"%s\" in multiplex project tsv file:  %s\n", name.c_str(),
                multiplexingMetadataPath.c_str());
            return;
        }
        // With typeDir "/p/sub" and sample "S1" this adds "/p/sub/S1". A name listed twice is
        // added twice.
        paths.push_back(typeDir + "/" + name);
    }
    fclose(f);
}
