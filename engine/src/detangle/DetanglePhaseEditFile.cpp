/*
 * Reads edit commands as text and applies them to the chord graph. The contig index is loaded
 * first, since commands name contigs by number and the edits need chord ids. Command lines from
 * the type directory and then from the given edit file are parsed one by one, checked against the
 * index and passed to the matching edit. A set of chord ids already used keeps a later command
 * from touching the same chord, because the index describes the graph as it was before editing. At
 * the end the chords are packed, the edited ones first.
 */
#include "detangle/DetanglePhase.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// One line of a text file whole, without its line end; false at the end of the file.
bool readLine(FILE* f, stringbuffer& line) {
    if (!line.getline(f)) return false;
    // Both line end characters are stripped, because readEditIndex compares the line length with a
    // stored column count and a leftover carriage return would make it differ.
    while (line.getLen() > 0 && (line[line.getLen() - 1] == '\n' || line[line.getLen() - 1] == '\r'))
        line.erase(line.getLen() - 1, line.getLen());
    return true;
}

/// Reads one decimal integer (optional sign) after white space; false when there is none.
bool readInt(const char*& p, int& out) {
    while (*p == ' ' || *p == '\t') p++;
    char* end = nullptr;
    const long v = strtol(p, &end, 10);
    // The range is symmetric, so -2147483648 is refused. The position and the output change only
    // on success, which lets a caller try an optional field and carry on from the same place.
    if (end == p || v < -2147483647L || v > 2147483647L) return false;
    out = int(v);
    p = end;
    return true;
}

/// A contig end as written in edit files (5 or 3) as a chord end; -1 when invalid.
int chordEnd(int written) { return written == 5 ? 0 : written == 3 ? 1 : -1; }

}  // namespace

// Finds the chord at one end of a contig. With regions in chords 7, 8 and 9, end 0 gives 7 and end
// 1 gives 9. An end of -1 stands for the contig as a whole and is accepted only if it has no more
// than one region. INTNULL tells the caller to skip the command.
int getContigChordId(const std::vector<ContigInfo>& index, int contig, int end, const stringbuffer& line) {
    for (const ContigInfo& c : index) {
        if (c.number != contig) continue;
        if (end == -1 && c.regions.size() > 1) {
            warn("Warning:  Unable to edit multi-chord contig %d, skipping:  %s\n", contig, line.c_str());
            return INTNULL;
        }
        if (c.regions.empty()) return INTNULL;
        return (c.regions.size() == 1 || end == 0) ? c.regions.front().chordId : c.regions.back().chordId;
    }
    warn("Warning:  Unable to find contig %d, skipping:  %s\n", contig, line.c_str());
    return INTNULL;
}

// An entry is a line with contig number, column count and region count, then the consensus, then
// one line per region: 12 5 1, ACGTA, 7 0 5 is a contig with one region in chord 7. False means
// that the file could not be opened or is incomplete; entries read before that stay in index.
bool DetanglePhase::readEditIndex(const std::string& path, std::vector<ContigInfo>& index) {
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    bool complete = true;
    stringbuffer& line = seqBuf;
    while (readLine(f, line)) {
        const char* p = line.c_str();
        int number, columns, regions;
        if (!readInt(p, number) || !readInt(p, columns) || !readInt(p, regions) || columns < 0 || regions < 0) {
            complete = false;
            break;
        }
        ContigInfo info;
        info.number = number;
        // The consensus overwrites the buffer that held the numbers, which have been copied out by
        // now. A length other than the announced one shows that the file was cut short.
        if (!readLine(f, line) || line.getLen() != columns) {
            complete = false;
            break;
        }
        info.consensus.assign(line.c_str(), size_t(line.getLen()));
        // Leaving this loop early still stores the contig with the regions found so far, but
        // complete remains false and editGraph then refuses to run commands.
        for (int r = 0; r < regions; r++) {
            if (!readLine(f, line)) {
                complete = false;
                break;
            }
            const char* q = line.c_str();
            ContigRegion region;
            if (!readInt(q, region.chordId) || !readInt(q, region.startCol) || !readInt(q, region.endCol)) {
                complete = false;
                break;
            }
            info.regions.push_back(region);
        }
        index.push_back(info);
    }
    fclose(f);
    return complete;
}

// Collects the commands, applies them in order and then packs the chords. Packing also takes place
// when there are no commands, but not when commands are refused for an incomplete index.
void DetanglePhase::editGraph(const std::string& editPath) {
    const std::string indexPath = context->typeDir + "/.EditIndexMetadata";
    const std::string pathsPath = context->typeDir + "/.EditMetadata";
    std::vector<ContigInfo> index;
    bool complete = true;
    // readEditIndex returns false for a missing file as well as for a damaged one, so this test
    // tells them apart. A missing index is fatal only if an edit file was given.
    FILE* probe = fopen(indexPath.c_str(), "r");
    if (probe == nullptr) {
        if (!editPath.empty()) die("Error:  Unable to open edit metadata file:  %s\n", indexPath.c_str());
    } else {
        fclose(probe);
        complete = readEditIndex(indexPath, index);
    }
    std::vector<std::string> commands;
    stringbuffer line(128);
    auto readCommands = [&](FILE* f) {
        while (line.getline(f)) {
            const char* p = line.c_str();
            while (isspace(static_cast<unsigned char>(*p))) p++;
            if (*p == '\0') continue;
            commands.emplace_back(p);
        }
    };
    // These commands come before those of the edit file, so where both name the same chord, these
    // take effect and the later ones are skipped.
    if (FILE* f = fopen(pathsPath.c_str(), "r")) {
        readCommands(f);
        fclose(f);
    }
    if (!editPath.empty()) {
        FILE* f = fopen(editPath.c_str(), "r");
        if (f == nullptr) die("Error:  Unable to open edit file:  %s\n", editPath.c_str());
        readCommands(f);
        fclose(f);
    }
    // A damaged index matters only if there is something to edit, so without commands the run goes
    // on.
    if (!complete && !commands.empty()) {
        warn("Error:  Incomplete internal data required for editing.\n");
        warn("           This can happens if the output phase does not complete or runs out of disk space.\n");
        warn("           Let the assembler complete successfully, then it should be prepared for edits.\n");
        return;
    }
    // alreadyEdited bars chords from later commands, while edited collects ids reported by the
    // edits for the first round of packing.
    std::set<int> alreadyEdited, edited;
    for (const std::string& command : commands) {
        line.clear();
        line.append(command.c_str());
        applyEditLine(index, line, alreadyEdited, edited);
    }
    for (int id : edited) {
        Chord* c;
        // packchord is repeated until it reports nothing more to do. The lookup is renewed before
        // each call, since the chord may be gone after the last one.
        while (id < chordMatrix->getNumChords() && (c = chordMatrix->getChord(id)) != nullptr && packchord(c)) {
        }
    }
    // The chord count is read again on each turn, so chords added at the end of the matrix during
    // packing are visited too.
    for (int id = 0; id < chordMatrix->getNumChords(); id++) {
        Chord* c;
        while ((c = chordMatrix->getChord(id)) != nullptr && packchord(c)) {
        }
    }
}

// Parses one command and runs it. A malformed line is fatal, while a contig that is unknown,
// already edited or reversed costs only this one line.
void DetanglePhase::applyEditLine(const std::vector<ContigInfo>& index, const stringbuffer& line,
                                  std::set<int>& alreadyEdited, std::set<int>& edited) {
    const char* text = line.c_str();
    const char c0 = char(toupper(static_cast<unsigned char>(text[0])));
    const char c1 = text[0] != '\0' ? char(toupper(static_cast<unsigned char>(text[1]))) : '\0';
    const bool secondLetter = isalpha(static_cast<unsigned char>(text[1])) != 0;
    enum { B, DE, D, M, RE, RC, C, J, S, UNKNOWN } cmd = UNKNOWN;
    // The second letter separates DE from D and RE from RC. B and D refuse other letters after
    // them, so DX is unknown; after M, C, J or S a stray letter is caught later, when a number is
    // expected.
    if (c0 == 'B' && !secondLetter) cmd = B;
    else if (c0 == 'D' && c1 == 'E') cmd = DE;
    else if (c0 == 'D' && !secondLetter) cmd = D;
    else if (c0 == 'M') cmd = M;
    else if (c0 == 'R' && c1 == 'E') cmd = RE;
    else if (c0 == 'R' && c1 == 'C') cmd = RC;
    else if (c0 == 'C') cmd = C;
    else if (c0 == 'J') cmd = J;
    else if (c0 == 'S') cmd = S;
    if (cmd == UNKNOWN) die("Error:  Unknown edit command line:  %s\n", text);

    const char* p = text + ((cmd == DE || cmd == RE || cmd == RC) ? 2 : 1);
    int v[7] = {0, 0, 0, 0, 0, 0, 0};
    // Returns how many numbers were read, so that a command can tell a missing optional field from
    // a complete line.
    auto fields = [&](int n) {
        for (int i = 0; i < n; i++)
            if (!readInt(p, v[i])) return i;
        return n;
    };
    auto invalid = [&](const char* name) { die("Error:  Invalid %s edit line:  %s\n", name, text); };
    auto edit = [&](std::initializer_list<int> chords) {
        for (int id : chords) alreadyEdited.insert(id);
    };
    auto anyEdited = [&](std::initializer_list<int> chords) {
        for (int id : chords)
            if (alreadyEdited.count(id) != 0) return true;
        return false;
    };
    switch (cmd) {
    case B: {
        const int n = fields(2);
        if (n < 1) invalid("B");
        // A missing end, or -1, means both ends, which editBlowoutEdges takes as a negative value.
        // The lookup below uses -1 in either case, so the contig must lie in a single chord.
        int end = -1;
        if (n == 2 && v[1] != -1) {
            end = chordEnd(v[1]);
            if (end < 0) invalid("B");
        }
        const int id = getContigChordId(index, v[0], -1, line);
        if (id == INTNULL) return;
        if (anyEdited({id})) {
            warn("Warning:  Contig %d already edited, skipping:  %s\n", v[0], text);
            return;
        }
        editBlowoutEdges(v[0], id, end, edited);
        edit({id});
        return;
    }
    case DE:
    case RE:
    case C: {
        const char* name = cmd == DE ? "DE" : cmd == RE ? "RE" : "C";
        if (fields(4) < 4) invalid(name);
        const int e1 = chordEnd(v[1]), e2 = chordEnd(v[3]);
        if (e1 < 0 || e2 < 0) invalid(name);
        const int id1 = getContigChordId(index, v[0], e1, line), id2 = getContigChordId(index, v[2], e2, line);
        if (id1 == INTNULL || id2 == INTNULL) return;
        if (anyEdited({id1, id2})) {
            warn("Warning:  Contig %d and/or %d already edited, skipping:  %s\n", v[0], v[2], text);
            return;
        }
        // This test reads the chord's present columns, so it comes after the check that no earlier
        // command has changed the chord.
        if (!endsMatchIndex(line, index, v[0], id1) || !endsMatchIndex(line, index, v[2], id2)) return;
        if (cmd == DE)
            editDivideEdge(v[0], id1, e1, v[2], id2, e2, edited);
        else if (cmd == RE)
            editRemoveEdge(v[0], id1, e1, v[2], id2, e2, edited);
        else
            editConcatenate(v[0], id1, e1, v[2], id2, e2, edited);
        // The chords are marked even if the edit itself gave a warning and did nothing, so later
        // commands that name them are skipped as well.
        edit({id1, id2});
        return;
    }
    case D: {
        if (fields(5) < 5) invalid("D");
        // The fields are the contig to divide, then contig and end on its 5' side, then contig and
        // end on its 3' side. D 5 3 3 8 5 picks the reads of contig 5 that touch the 3' end of
        // contig 3 or the 5' end of contig 8.
        const int eA = chordEnd(v[2]), eB = chordEnd(v[4]);
        if (eA < 0 || eB < 0) invalid("D");
        const int id = getContigChordId(index, v[0], -1, line);
        const int idA = getContigChordId(index, v[1], eA, line), idB = getContigChordId(index, v[3], eB, line);
        if (id == INTNULL || idA == INTNULL || idB == INTNULL) return;
        if (anyEdited({id, idA, idB})) {
            warn("Warning:  Contig %d, %d and/or %d already edited, skipping:  %s\n", v[0], v[1], v[3], text);
            return;
        }
        if (!endsMatchIndex(line, index, v[0], id) || !endsMatchIndex(line, index, v[1], idA) ||
            !endsMatchIndex(line, index, v[3], idB))
            return;
        editSplit(v[0], id, v[1], idA, eA, v[3], idB, eB, edited);
        edit({id, idA, idB});
        return;
    }
    case M: {
        if (fields(2) < 2) invalid("M");
        while (*p == ' ' || *p == '\t') p++;
        // The flag is optional and only its first letter is looked at: M 4 9 F merges with a flip,
        // M 4 9 and M 4 9 N without.
        bool flip = false;
        if (*p != '\0' && *p != '\n' && *p != '\r') {
            const char flag = char(toupper(static_cast<unsigned char>(*p)));
            if (flag != 'F' && flag != 'N') invalid("M");
            flip = flag == 'F';
        }
        const int id1 = getContigChordId(index, v[0], -1, line), id2 = getContigChordId(index, v[1], -1, line);
        if (id1 == INTNULL || id2 == INTNULL) return;
        if (anyEdited({id1, id2})) {
            warn("Warning:  Contig %d and/or %d already edited, skipping:  %s\n", v[0], v[1], text);
            return;
        }
        if (!endsMatchIndex(line, index, v[0], id1) || !endsMatchIndex(line, index, v[1], id2)) return;
        editMerge(v[0], id1, v[1], id2, flip, edited);
        edit({id1, id2});
        return;
    }
    case RC: {
        if (fields(1) < 1) invalid("RC");
        const ContigInfo* info = nullptr;
        for (const ContigInfo& ci : index)
            if (ci.number == v[0]) {
                info = &ci;
                break;
            }
        if (info == nullptr) {
            warn("Warning:  Unable to find contig %d, skipping:  %s\n", v[0], text);
            return;
        }
        // A contig may span several chords here, so they are checked together before the first
        // removal; otherwise a conflict could leave the contig half removed.
        for (const ContigRegion& r : info->regions)
            if (alreadyEdited.count(r.chordId) != 0) {
                warn("Warning:  Contig %d already edited, skipping:  %s\n", v[0], text);
                return;
            }
        for (const ContigRegion& r : info->regions) {
            editRemoveChord(v[0], r.chordId, edited);
            alreadyEdited.insert(r.chordId);
        }
        return;
    }
    case J: {
        // Each contig is followed by its end and a character count: J 4 3 50 9 5 60 joins 50
        // characters at the 3' end of contig 4 with 60 at the 5' end of contig 9.
        if (fields(6) < 6) invalid("J");
        const int e1 = chordEnd(v[1]), e2 = chordEnd(v[4]);
        if (e1 < 0 || e2 < 0) invalid("J");
        const int id1 = getContigChordId(index, v[0], e1, line), id2 = getContigChordId(index, v[3], e2, line);
        if (id1 == INTNULL || id2 == INTNULL) return;
        if (anyEdited({id1, id2})) {
            warn("Warning:  Contig %d and/or %d already edited, skipping:  %s\n", v[0], v[3], text);
            return;
        }
        if (!endsMatchIndex(line, index, v[0], id1) || !endsMatchIndex(line, index, v[3], id2)) return;
        editJoin(v[0], id1, e1, v[2], v[3], id2, e2, v[5], edited);
        edit({id1, id2});
        return;
    }
    case S: {
        // Reads pairs of contig and end up to the end of the line. The path is only stored in
        // recordedPaths; the graph is not touched here, and alreadyEdited is neither tested nor
        // changed. One contig that cannot be found drops the whole path.
        std::vector<ChordEnd> path;
        while (true) {
            while (isspace(static_cast<unsigned char>(*p))) p++;
            if (*p == '\0') break;
            if (!isdigit(static_cast<unsigned char>(*p))) die("Error:  Invalid S line:  %s\n", text);
            char* after = nullptr;
            const long contig = strtol(p, &after, 10);
            p = after;
            while (*p == ' ' || *p == '\t') p++;
            if (!isdigit(static_cast<unsigned char>(*p))) die("Error:  Invalid S line:  %s\n", text);
            const long written = strtol(p, &after, 10);
            p = after;
            const int end = written == 5 ? 0 : written == 3 ? 1 : -1;
            // The digit test above rules out negative numbers, so the upper bound is enough before
            // the value is cast to int.
            if (end < 0 || contig > 2147483647L) die("Error:  Invalid S line:  %s\n", text);
            const int id = getContigChordId(index, int(contig), end, line);
            if (id == INTNULL) return;
            logger->print("Path element  %d  %d-%s\n", int(contig), id, endLabel(end));
            path.emplace_back(id, end);
        }
        if (path.empty()) {
            warn("Warning:  No path found in S line, skipping:  %s\n", text);
            return;
        }
        chordMatrix->recordedPaths.push_back(path);
        return;
    }
    default:
        return;
    }
}

// Returns false in one case, when the chord's bases are the exact reverse complement of the
// indexed consensus. If the two cannot be compared, or match in neither direction, the command may
// go on.
bool DetanglePhase::endsMatchIndex(const stringbuffer& line, const std::vector<ContigInfo>& index, int contig,
                                   int chordId) {
    // A single-chord contig whose chord reads as the reverse complement of the index's consensus
    // was left unflipped (a rip-mode or noc run): its ends would be the wrong ones.
    for (const ContigInfo& info : index) {
        if (info.number != contig) continue;
        if (info.regions.size() != 1) return true;
        Chord* c = chordMatrix->getChord(chordId);
        const ContigRegion& r = info.regions.front();
        if (c == nullptr || r.startCol < 0 || r.endCol > c->getLength() || r.endCol <= r.startCol) return true;
        std::string cols, cons;
        // Gap columns are left out here, and the consensus is reduced to its letters in upper
        // case, so the comparison does not depend on where gaps were placed.
        for (int col = r.startCol; col < r.endCol; col++) {
            const char ch = c->getColChar(col);
            if (ch != '*' && !c->spaces_test(col)) cols += ch;
        }
        for (char ch : info.consensus)
            if (isalpha(static_cast<unsigned char>(ch))) cons += char(toupper(static_cast<unsigned char>(ch)));
        // Equality is tested before the reversal because a sequence such as ACGT is its own
        // reverse complement and would otherwise be reported as reversed.
        if (cols.empty() || cols == cons) return true;
        std::string rc(cols.rbegin(), cols.rend());
        // AACG is reversed to GCAA and then complemented to CGTT. Characters other than A, C, G
        // and T are kept as they are.
        for (char& ch : rc) ch = ch == 'A' ? 'T' : ch == 'C' ? 'G' : ch == 'G' ? 'C' : ch == 'T' ? 'A' : ch;
        if (rc != cons) return true;
        warn("Warning:  Contig %d is reversed in the chord graph, skipping:  %s\n", contig, line.c_str());
        return false;
    }
    return true;
}
