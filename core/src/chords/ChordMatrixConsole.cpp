// Interactive debug console over the chord graph.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/Thread.h"
#include "util/stringbuffer.h"

namespace {
/// The number after "x " when the third character is a digit.
bool lineNumber(const char* line, int* value) {
    // The test on line[1] comes first because a lone letter at end of input ends the string there,
    // and line[2] would lie past it. Requiring a digit turns away signs and extra blanks, so "c
    // -3" fails here. The separator is not looked at: "c=12" gives 12.
    if (line[1] == '\0' || !isdigit((unsigned char)line[2])) return false;
    return sscanf(line + 2, "%d", value) == 1;
}
}  // namespace

// Prompts go to file, while answers come from stdin and results go to stdout. A blank line or end
// of input returns to the caller; a command that breaks out of the switch leads back to the
// prompt.
void ChordMatrix::ask(FILE* file) {
    char line[1000];
    stringbuffer bases;
    for (;;) {
        fprintf(file, "Continue [c,e,g,s,t,b,r,a,d,?]? ");
        fflush(file);
        if (fgets(line, sizeof(line), stdin) == nullptr) {
            printf("\nEnd of input, continuing.\n");
            fflush(stdout);
            return;
        }
        if (line[0] == '\n' || line[0] == '\0') return;
        const char cmd = line[0];
        int id = 0;
        switch (cmd) {
        case '?':
            printf("  c # [# #] - print chord alignment [region].\n");
            printf("  e # - print chord summary.\n");
            printf("  g # - print chord edge graph.\n");
            printf("  s # - print seq chord list.\n");
            printf("  t # - print seq chord list with diffs.\n");
            printf("  b # - print seq bases.\n");
            printf("  r # - print seq revcomp bases.\n");
            printf("  a   - print all chord alignments to file.\n");
            printf("  d   - dump the current stack trace.\n");
            break;
        case 'c':
        case 'e':
        case 'g': {
            if (!lineNumber(line, &id)) break;
            if (id < 0 || id >= getNumChords()) {
                printf("Chord ID out of range:  %d\n", id);
                break;
            }
            Chord* chord = getChord(id);
            if (chord == nullptr) {
                printf("Chord does not exist:  %d\n", id);
                break;
            }
            if (cmd == 'c') {
                int a = 0, s = -1, e = -1;
                // The ID is parsed again just to step over it. A region needs both bounds: "c 7
                // 10" yields two numbers, so s and e both go back to -1, the values chordAssert
                // passes.
                if (sscanf(line + 2, "%d %d %d", &a, &s, &e) != 3) s = e = -1;
                printChordAndAlign(this, chord, stdout, false, false, s, e);
            } else if (cmd == 'e') {
                printChordSummary(this, chord, stdout, false, "");
            } else {
                printEdges(this, chord, stdout);
            }
            printf("\n");
            break;
        }
        case 's':
        case 't':
        case 'b':
        case 'r': {
            if (!lineNumber(line, &id)) break;
            if (id < 0 || id >= seqCache->getNumSequences()) {
                printf("Seq ID out of range:  %d\n", id);
                break;
            }
            if (cmd == 's' || cmd == 't') {
                printSeqOneLine("", this, id, stdout, cmd == 't');
                break;
            }
            // The buffer is reused across commands; clearing it makes a sequence with neither kind
            // of bases print as 0 bp instead of repeating the previous answer.
            bases.clear();
            if (seqCache->hasSeqBases(id))
                seqCache->getSeqBases(id, bases);
            else if (seqCache->hasRefBases(id))
                seqCache->getRefBases(id, bases);
            if (cmd == 'r') SeqUtil::revcomplement(bases);
            printf("Seq %d [%d bp]:  %s\n", id, bases.getLen(), bases.c_str());
            break;
        }
        case 'a': {
            // "a _old" gives "chords_old.txt", while a bare "a" passes "chords" without a suffix.
            std::string name = "chords";
            if (line[1] == ' ') {
                std::string rest(line + 2);
                const size_t nl = rest.find('\n');
                if (nl != std::string::npos) rest.erase(nl);
                // An empty rest gives "chords.txt"; the name stays in the working directory.
                if (rest.find('/') != std::string::npos || rest.find("..") != std::string::npos) {
                    printf("Invalid file name:  \"%s\" (with '/' or '..').\n", rest.c_str());
                    break;
                }
                name += rest + ".txt";
            }
            printAllChords(this, name);
            break;
        }
        case 'd':
            printStackTrace(stdout);
            break;
        case 'n':
            // Answers the Continue prompt with no: the process ends instead of resuming the
            // caller.
            safeExit(-1);
            return;
        default:
            break;
        }
        // file may be a different stream, so results are flushed before the next prompt to keep
        // the two in order.
        fflush(stdout);
    }
}

// On failure this prints the chord and opens the console, but execution resumes after the call
// once ask returns, so callers cannot rely on ok holding afterwards.
void ChordMatrix::chordAssert(Chord* chord, bool ok, const char* text) {
    if (ok) return;
    printf("Thread:  %d\n", Thread::currentNumber());
    printChordAndAlign(this, chord, stdout, true, true, -1, -1);
    printf("chkEdges failed:  %s\n", text);
    ask(stdout);
}
