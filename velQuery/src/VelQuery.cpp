/*
 * Starts the server and speaks its line protocol: initialize opens the project and loads its
 * stores, run reads one request at a time, and handleRequest finds the command and calls the
 * method that writes the reply to out. initialize must come first, since the handlers use the
 * context, the caches and the lists it fills. Replies of variable length end with an endOfFile
 * line, and so do parameter errors, which tells the reader where to stop. Handlers may leave
 * output buffered because run flushes after each request. The contig filter is state that one
 * request sets and later ones see.
 */
#include "query/VelQuery.h"

#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstring>

#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "options/OptionParser.h"
#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "reads/CompressedSimpleDNA.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/Util.h"

namespace {

// PLAIN prints "OK name command received" and DASHED "OK - name command received". NO_HEADER
// belongs to stop, which echoes its request line instead.
enum Header { NO_HEADER, PLAIN, DASHED };

// A name must stand ahead of any shorter name it contains: getFlowgramLiteral comes before
// getFlowgram, or a literal request would be taken for the plain one. The space that ends
// "getAlignSection " is part of the match, which is why the label is kept apart from the name.
struct Command {
    const char* name;    // searched for as a substring
    const char* label;   // name in the header line
    Header header;
};

// Recognition order: the first name found in a line decides.
const Command kCommands[] = {
    {"stop", "stop", NO_HEADER},
    {"getFlowgramLiteral", "getFlowgramLiteral", PLAIN},
    {"getQualityScores", "getQualityScores", PLAIN},
    {"getFlowgram", "getFlowgram", PLAIN},
    {"getContigNames", "getContigNames", PLAIN},
    {"getContigsMeta", "getContigsMeta", PLAIN},
    {"getRefSeqList", "getRefSeqList", PLAIN},
    {"getReferencesMeta", "getReferencesMeta", PLAIN},
    {"getReferenceContigsInfo", "getReferenceContigsInfo", PLAIN},
    {"isMetadataPresent", "isMetadataPresent", PLAIN},
    {"isMetadataStale", "isMetadataStale", PLAIN},
    {"isHcDiffsMetadataPresent", "isHcDiffsMetadataPresent", PLAIN},
    {"isHcStructVarsMetadataPresent", "isHcStructVarsMetadataPresent", PLAIN},
    {"isHcStructRearrangementsMetadataPresent", "isHcStructRearrangementsMetadataPresent", PLAIN},
    {"isRefStatusMetadataPresent", "isRefStatusMetadataPresent", PLAIN},
    {"isGeneStatusMetadataPresent", "isGeneStatusMetadataPresent", PLAIN},
    {"getAlignSection ", "getAlignSection", DASHED},
    {"getContigMetadata", "getContigMetadata", DASHED},
    {"getHcDiffsStats", "getHcDiffsStats", DASHED},
    {"getHcStructVarsStats", "getHcStructVarsStats", DASHED},
    {"getHcStructRearrangementsStats", "getHcStructRearrangementsStats", DASHED},
    {"getGeneStatus", "getGeneStatus", DASHED},
    {"getRefStatus", "getRefStatus", DASHED},
    {"setContigFilterOn", "setContigFilterOn", DASHED},
    {"setContigFilterOff", "setContigFilterOff", DASHED},
    {"isContigFilterOn", "isContigFilterOn", DASHED},
};

// The values are indexes into kCommands, so both lists must keep the same order. A swapped pair
// would print one command's label and run the other's handler.
enum CommandId {
    STOP, GET_FLOWGRAM_LITERAL, GET_QUALITY_SCORES, GET_FLOWGRAM, GET_CONTIG_NAMES, GET_CONTIGS_META,
    GET_REF_SEQ_LIST, GET_REFERENCES_META, GET_REFERENCE_CONTIGS_INFO, IS_METADATA_PRESENT,
    IS_METADATA_STALE, IS_HC_DIFFS, IS_HC_STRUCT_VARS, IS_HC_STRUCT_REARR, IS_REF_STATUS, IS_GENE_STATUS,
    GET_ALIGN_SECTION, GET_CONTIG_METADATA, GET_HC_DIFFS_STATS, GET_HC_STRUCT_VARS_STATS,
    GET_HC_STRUCT_REARR_STATS, GET_GENE_STATUS, GET_REF_STATUS, SET_FILTER_ON, SET_FILTER_OFF,
    IS_FILTER_ON, NUM_COMMANDS
};
// Catches a missing or extra entry when compiling, but not a wrong order.
static_assert(sizeof kCommands / sizeof kCommands[0] == NUM_COMMANDS, "command table");

const char* yesNo(bool b) { return b ? "yes\n" : "no\n"; }

}  // namespace

VelQuery::VelQuery() : logger(new Logger(stdout)), out(stdout), in(stdin) {}

// The two caches go with chordMatrix, so deleting them here would free them twice. Pointers that
// initialize never filled are null, which delete accepts. The logger goes last because context
// points to it.
VelQuery::~VelQuery() {
    delete alignment;
    delete chordMatrix;
    delete context;
    delete logger;
}

// Writes to out, whatever stream that is set to, and flushes at once, so such a message is visible
// even if the process ends right after it.
void VelQuery::outputFmtToStdOut(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(out, fmt, ap);
    va_end(ap);
    fflush(out);
}

// ---------------------------------------------------------------- start-up

void VelQuery::initialize(int argc, char** argv) {
    CompressedSimpleDNA::initCompressedSimpleDNA();
    OptionParser usageParser(argc, argv);
    if (argc < 2) usageParser.usage(true);

    // Leading arguments that begin with a dash are kept whole, dash included, for one-shot use.
    // The first other argument is the project directory; with none left, the current directory is
    // tried.
    int k = 1;
    for (; k < argc && argv[k][0] == '-'; k++) oneShotParams.push_back(argv[k]);
    if (k < argc) {
        context = checkProjectDirectory(argv[k]);
        if (context == nullptr) {
            outputFmtToStdOut("Error:  Not a project directory:  %s.\n", argv[k]);
            outputFmtToStdOut("endOfFile\n");
            usageParser.usage(true);
        }
    } else {
        context = checkCurrentDirectory();
        if (context == nullptr) {
            outputFmtToStdOut("Error:  Current working directory is not a project directory.\nendOfFile\n");
            usageParser.usage(true);
        }
    }
    context->logger = logger;

    // No lock is held while serving; a running computation refuses the start.
    context->releaseProjectLock();
    if (!context->getRunningLock())
        die("Error:  Unable to lock the project.  The computation is currently running.\n");
    context->releaseRunningLock();

    seqCache = new SeqCache(context, false);
    chordCache = new ChordCache();
    chordMatrix = new ChordMatrix(chordCache, seqCache);
    alignment = new Alignment();
    seqCache->readAndUpdate(nullptr, true, true);
    chordMatrix->constructorPart2();

    // A known chord count lets the cache be sized now and the chords be loaded on demand. INTNULL
    // means there is no such count, and the whole file is read up front.
    const int numChords = ChordMatrix::readNumChords(context->cmmPath);
    if (numChords == INTNULL) {
        chordMatrix->read(context->cmmPath);
        lazyChords = false;
    } else {
        chordCache->reset(numChords);
        lazyChords = true;
    }
    // Copied once, after readAndUpdate has run; isMetadataStale answers from this copy.
    isStale = seqCache->stale;
    isIndexRead = readContigMetadataIndex(context->guiMetadataPath);
    // Without an index the presence flags stay false even if the files exist. They are tested only
    // here, while readFile opens its file anew for each request.
    if (isIndexRead) {
        hasHcDiffs = fileExist(context->hcDiffsMetadataPath);
        hasHcStructVars = fileExist(context->hcStructVarsMetadataPath);
        hasHcStructRearrangements = fileExist(context->hcStructRearrangementsMetadataPath);
        hasGeneStatus = fileExist(context->geneStatusMetadataPath);
        hasRefStatus = fileExist(context->refStatusMetadataPath);
    }
    readSFFInfo();
}

// ---------------------------------------------------------------- loop

void VelQuery::run() {
    std::vector<char> line(LINE_BUFFER);
    for (;;) {
        // At most LINE_BUFFER - 1 bytes a request; the rest of a longer line comes next.
        size_t len = 0;
        int ch = EOF;
        // The length is tested before getc, so a full buffer does not swallow a byte that belongs
        // to the next piece. A line of 12000 bytes arrives as requests of 9999 and 2001 bytes.
        while (len < size_t(LINE_BUFFER - 1) && (ch = getc(in)) != EOF) {
            line[len++] = char(ch);
            if (ch == '\n') break;
        }
        // A last line without a newline has len above 0 and is answered first; the next pass then
        // finds the end of input here.
        if (len == 0 && ch == EOF) {
            // The front end went away without "stop": end as a stop would.
            outputFmtToStdOut("VelQuery stopped. \n");
            return;
        }
        // The terminator is needed by the string searches in handleRequest and getToken; the array
        // has room for it because reading stops at LINE_BUFFER - 1.
        line[len] = '\0';
        const bool goOn = handleRequest(line.data(), len);
        // Most handlers write through the stream buffer, so without this flush the other side
        // could wait for a reply that is still held here.
        fflush(out);
        if (pauseMicros > 0) usleep(useconds_t(pauseMicros));
        if (!goOn) {
            outputFmtToStdOut("VelQuery stopped. \n");
            return;
        }
    }
}

// Returns the text after the first '=' that follows name. If name is not in the line, the search
// for the end starts at the line's beginning and the result is its first word; a name with no '='
// after it gives an empty string.
std::string VelQuery::getToken(const char* line, const char* name) {
    const char* start = line;
    const char* at = strstr(line, name);
    if (at != nullptr) {
        const char* eq = strchr(at, '=');
        start = eq != nullptr ? eq + 1 : at + strlen(at);
    }
    // Terminators are tried by kind, not by position, so a later space wins over a nearer
    // semicolon. In "seqID=12; raw=true" the token for seqID is "12;", which toInt still reads as
    // 12.
    const char* end = strchr(start, ' ');
    if (end == nullptr) end = strchr(start, ';');
    if (end == nullptr) end = strchr(start, '\n');
    if (end == nullptr) end = strchr(start, '\t');
    if (end == nullptr) end = start + strlen(start);
    return std::string(start, size_t(end - start));
}

// Skips leading white space, takes at most one sign and reads digits up to the first other
// character. Text without digits gives 0 and true. value is written only on success.
bool VelQuery::toInt(const std::string& text, int& value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        i++;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        v = v * 10 + (text[i] - '0');
        // 2147483648 has to pass here because with a minus sign it is INT_MIN; without one, the
        // range test after the loop refuses it. Leaving early also keeps v from overflowing on a
        // long run of digits.
        if (v > int64_t(INT_MAX) + 1) return false;
    }
    if (neg) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = int(v);
    return true;
}

// Accepts ids from 0 up to, but not including, the number of sequences. On failure it sends the
// complete error reply, end marker included, so callers have nothing to add.
bool VelQuery::checkSeqId(const std::string& token, int& seqId) {
    if (toInt(token, seqId) && seqId >= 0 && seqId < seqCache->getNumSequences()) return true;
    outputFmtToStdOut("Error:  Invalid seqID: %s\nendOfFile\n", token.c_str());
    return false;
}

// The position of the first matching name in kCommands is also the CommandId for the switch. The
// header line goes out before parameters are checked, so an error reply follows an OK line. Yes/no
// answers and the filter switches send no endOfFile.
bool VelQuery::handleRequest(const char* line, size_t len) {
    int id = 0;
    while (id < NUM_COMMANDS && strstr(line, kCommands[id].name) == nullptr) id++;
    if (id == NUM_COMMANDS) {
        fputs("unrecognized command\n", out);
        return true;
    }
    const Command& cmd = kCommands[id];
    if (id == STOP) {
        // Written by length, so the echo is the request exactly as received. run adds the closing
        // line after the false return.
        fwrite(line, 1, len, out);
        return false;
    }
    fprintf(out, cmd.header == PLAIN ? "OK %s command received\n" : "OK - %s command received\n", cmd.label);
    int seqId = 0;
    switch (id) {
    case GET_FLOWGRAM_LITERAL:
        if (checkSeqId(getToken(line, "seqID"), seqId)) getFlowgramLiteral(seqId, getToken(line, "raw") == "true");
        break;
    case GET_QUALITY_SCORES:
        if (checkSeqId(getToken(line, "seqID"), seqId)) getQualityScores(seqId);
        break;
    case GET_FLOWGRAM:
        // The method takes the reverse direction, so the test is negated: anything without "true"
        // in it asks for reverse. Searching inside the token lets "true;" count as true.
        if (checkSeqId(getToken(line, "seqID"), seqId))
            getFlowgram(seqId, getToken(line, "forward").find("true") == std::string::npos);
        break;
    case GET_CONTIG_NAMES: getContigNames(); break;
    case GET_CONTIGS_META: getContigsMeta(); break;
    case GET_REF_SEQ_LIST: getRefSeqList(); break;
    case GET_REFERENCES_META: getReferencesMeta(); break;
    case GET_REFERENCE_CONTIGS_INFO:
        if (checkSeqId(getToken(line, "seqID"), seqId)) getReferenceContigsInfo(seqId);
        break;
    case IS_METADATA_PRESENT: fputs(yesNo(isIndexRead), out); break;
    case IS_METADATA_STALE: fputs(yesNo(isStale), out); break;
    case IS_HC_DIFFS: fputs(yesNo(hasHcDiffs), out); break;
    case IS_HC_STRUCT_VARS: fputs(yesNo(hasHcStructVars), out); break;
    case IS_HC_STRUCT_REARR: fputs(yesNo(hasHcStructRearrangements), out); break;
    case IS_REF_STATUS: fputs(yesNo(hasRefStatus), out); break;
    case IS_GENE_STATUS: fputs(yesNo(hasGeneStatus), out); break;
    case GET_ALIGN_SECTION: {
        // Sends the header line on its way before the section is worked out.
        fflush(out);
        const std::string idx = getToken(line, "contigIndex");
        const std::string from = getToken(line, "startBaseNum");
        const std::string to = getToken(line, "endBaseNum");
        int p = 0, a = 0, b = 0;
        // The parameter named contigIndex selects an entry of refSeqList, not of contigIndexList.
        // In assembly both positions agree because each contig is its own reference; in mapping it
        // picks a reference.
        if (!toInt(idx, p) || p < 0 || p >= int(refSeqList.size()))
            outputFmtToStdOut("Error:  Invalid contigIndex: %s\nendOfFile\n", idx.c_str());
        else if (!toInt(from, a))
            outputFmtToStdOut("Error:  Invalid startBaseNum: %s\nendOfFile\n", from.c_str());
        else if (!toInt(to, b))
            outputFmtToStdOut("Error:  Invalid endBaseNum: %s\nendOfFile\n", to.c_str());
        else
            getAlignSection(p, unsigned(a), unsigned(b));
        break;
    }
    case GET_CONTIG_METADATA: getContigMetadata(getToken(line, "contigName")); break;
    case GET_HC_DIFFS_STATS: readFile(context->hcDiffsMetadataPath); break;
    case GET_HC_STRUCT_VARS_STATS: readFile(context->hcStructVarsMetadataPath); break;
    case GET_HC_STRUCT_REARR_STATS: readFile(context->hcStructRearrangementsMetadataPath); break;
    case GET_GENE_STATUS: readFile(context->geneStatusMetadataPath); break;
    case GET_REF_STATUS: readFile(context->refStatusMetadataPath); break;
    // Stays in force for later requests until it is switched off; getContigsMeta reads it.
    case SET_FILTER_ON: contigFilterOn = true; break;
    case SET_FILTER_OFF: contigFilterOn = false; break;
    case IS_FILTER_ON: fputs(yesNo(contigFilterOn), out); break;
    default: break;
    }
    return true;
}

// A file that cannot be opened gives a warning and still the endOfFile line, so a reader that
// waits for the marker is not left hanging.
void VelQuery::readFile(const std::string& path) {
    FILE* fp = fopen(path.c_str(), "r");
    if (fp == nullptr) {
        warn("Can not open file %s\n", path.c_str());
    } else {
        // Lines are copied through whole; each ends with a newline on the way out.
        char buf[4096];
        // Starts true so that an empty file adds no blank line. After the loop it tells whether
        // the last piece ended in a newline; without one, endOfFile would be glued to the last
        // line.
        bool atLineStart = true;
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, fp)) > 0) {
            fwrite(buf, 1, n, out);
            atLineStart = buf[n - 1] == '\n';
        }
        if (!atLineStart) fputc('\n', out);
        fclose(fp);
    }
    fputs("endOfFile\n", out);
}
