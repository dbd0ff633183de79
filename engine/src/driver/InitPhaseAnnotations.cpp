// Start-up: reference type, annotation discovery and loading, output defaults by size.
#include "driver/InitPhase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "annotation/SequenceAnnotator.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/Logger.h"

namespace {

/// A path that exists and is not a directory.
bool isFile(const std::string& path) {
    // stat follows symbolic links, so a link is judged by its target and a dangling link fails the
    // test.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isDir(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives the absolute path with links resolved. With a null second argument realpath allocates the
// buffer, so it is copied and freed here; on failure out keeps its old value.
bool realPathOf(const std::string& path, std::string& out) {
    char* r = realpath(path.c_str(), nullptr);
    if (r == nullptr) return false;
    out = r;
    free(r);
    return true;
}

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = strlen(tail);
    // The length test has to come first, because s.size() - n would wrap around for a string
    // shorter than the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

/// dir lies at or below root, compared by whole path components ("/gp" is not under "/gp2").
bool underDirectory(const std::string& dir, const std::string& root) {
    // The root directory needs its own case: for dir "/gp" the general test below would look for a
    // '/' at index 1 and find 'g'.
    if (root == "/") return !dir.empty() && dir[0] == '/';
    // With root "/gp", dir "/gp2/x" matches the first three characters but has '2' at index 3, so
    // it is refused. The size comparison lets dir equal root. Root must not end in '/', which
    // holds for a path from realpath.
    return dir.compare(0, root.size(), root) == 0 && (dir.size() == root.size() || dir[root.size()] == '/');
}

// Every mode other than REFERENCE_GENOME reads as "cDNA", REFERENCE_AUTO included, so settle the
// mode before calling this.
const char* typeWord(int referenceMode) { return referenceMode == Context::REFERENCE_GENOME ? "gDNA" : "cDNA"; }

/// Candidates of the annotation discovery.
struct Discovery {
    Context* ctx = nullptr;
    // Empty means nothing was found. These stay candidates until checkReferencesAndAnnotations
    // copies them into the Context, whereas geneFiles changes the Context's referenceMode at once.
    std::string gene, snp, accno;
    bool found = false;

    /// The gene-table and transcript-name tests shared by both look-ups.
    void geneFiles(const std::string& refGene, const std::string& refLink) {
        // Order matters while the mode is still REFERENCE_AUTO: a gene table found here turns it
        // into REFERENCE_GENOME, which makes the transcript test below fail. With both files
        // present in a cDNA project, the gene table therefore wins.
        if (!(ctx->cDNAMode && ctx->referenceMode == Context::REFERENCE_CDNA) && isFile(refGene)) {
            gene = refGene;
            found = true;
            if (ctx->referenceMode == Context::REFERENCE_AUTO) ctx->referenceMode = Context::REFERENCE_GENOME;
        }
        if (ctx->cDNAMode && ctx->referenceMode != Context::REFERENCE_GENOME && isFile(refLink)) {
            gene = refLink;
            found = true;
            if (ctx->referenceMode == Context::REFERENCE_AUTO) ctx->referenceMode = Context::REFERENCE_CDNA;
        }
    }

    // Looks for the fixed table names in d. Unlike byName it neither resets nor returns a result;
    // the caller reads the candidate fields instead.
    void directory(const std::string& d, bool productName) {
        geneFiles(d + "/refGene.txt", d + "/refLink.txt");
        std::string snpName;
        InitPhase::findSNPName(snpName, d.c_str());
        // findSNPName picks by name when it scans, so the file test here rejects a directory that
        // happens to have a matching name.
        if (!snpName.empty() && isFile(snpName)) snp = snpName;
        if (productName && isFile(d + "/productName.txt")) accno = d + "/productName.txt";
    }

    /// File-name look-up; true when the ".accno" file of base exists or any file was found.
    bool byName(const std::string& base) {
        // Reset for each base name, since one Discovery may be asked about the full name and then
        // the name without its extension.
        found = false;
        geneFiles(base + ".refGene", base + ".refLink");
        if (isFile(base + ".snp")) {
            snp = base + ".snp";
            found = true;
        }
        const bool hasAccno = isFile(base + ".accno");
        if (hasAccno) {
            accno = base + ".accno";
            found = true;
        }
        return hasAccno || found;
    }
};

/// base without its extension (a run of letters and digits after a '.' that is not the first
/// character); false when it has none.
bool cutExtension(const std::string& base, std::string& out) {
    // For "ref.fa" the scan stops at i = 4, just after the dot, and out becomes "ref". For ".fa"
    // it stops at i = 1 and is refused, as the base would be empty. A dot in a directory name does
    // no harm, because '/' ends the run.
    size_t i = base.size();
    while (i > 0 && isalnum(static_cast<unsigned char>(base[i - 1]))) --i;
    if (i < 2 || base[i - 1] != '.') return false;
    out = base.substr(0, i - 1);
    return true;
}

// Creates the annotator on first need and shares it between the loaders. It stays null when
// nothing has to be loaded, a state isBigProject checks for.
SequenceAnnotator* annotatorOf(Context* ctx, SeqCache* seqCache) {
    if (ctx->annotator == nullptr) ctx->annotator = new SequenceAnnotator(seqCache);
    return ctx->annotator;
}

}  // namespace

// Leaves result unchanged when dir holds no matching table, so the caller should pass an empty
// string to recognise that case.
void InitPhase::findSNPName(std::string& result, const char* dir) {
    const std::string snp128 = std::string(dir) + "/snp128.txt";
    // This choice stands when the directory cannot be listed; otherwise the scan below replaces it
    // with its own pick.
    if (isFile(snp128)) result = snp128;
    DIR* d = opendir(dir);
    if (d == nullptr) return;
    // Several tables: the first by name, so that the choice never depends on the file system.
    std::string best;
    while (struct dirent* e = readdir(d)) {
        const char* n = e->d_name;
        // Ten characters are "snp", three digits and ".txt". With snp130.txt and snp126.txt
        // present, snp126.txt is kept whichever readdir returns first.
        if (strlen(n) == 10 && strncmp(n, "snp", 3) == 0 && isdigit(static_cast<unsigned char>(n[3])) &&
            isdigit(static_cast<unsigned char>(n[4])) && isdigit(static_cast<unsigned char>(n[5])) &&
            strcmp(n + 6, ".txt") == 0 && (best.empty() || best > n))
            best = n;
    }
    closedir(d);
    if (!best.empty()) result = std::string(dir) + "/" + best;
}

// Returns true only if an annotation file already set in the Context settled a REFERENCE_AUTO
// mode. A mode settled by discovery returns false, so printReferenceNotes does not announce it.
bool InitPhase::checkReferencesAndAnnotations(Context* ctx, bool noAnnot, bool noSnp, bool noAccno) {
    const bool mapping = ctx->isMapping();
    if (mapping && ctx->refFiles.empty()) {
        die("Error:  At least one reference file must be present in the project\n"
            "        in order to proceed with the mapping.\n");
        return false;
    }

    bool autoDetected = false;
    if (!ctx->annotationFile.empty()) {
        // A throwaway annotator without a sequence cache is enough to recognise the format; the
        // one that keeps the data is created in loadAnnotations.
        SequenceAnnotator probe(nullptr);
        int found;
        if (probe.checkGoldenPathGeneFile(ctx->annotationFile)) {
            found = Context::REFERENCE_GENOME;
        } else if (probe.checkGoldenPathRefLinkFile(ctx->annotationFile)) {
            found = Context::REFERENCE_CDNA;
        } else {
            warn("Error:\n");
            warn("    The annotation file: \"%s\"\n", ctx->annotationFile.c_str());
            warn("    does not have a recognized file formatting (refLink.txt or refGene.txt alike formats),\n");
            warn("    therefore unable to auto-detect reference type. Please manually specify -cref or -gref\n");
            warn("    command-line option, and/or change specified annotation file content to follow formatting\n");
            die("    convention for either cDNA (refLink.txt) or genomic (refGene.txt) RefSeq annotation files.\n");
            return false;
        }
        // The file's format decides only when the mode is open. An explicit mode must agree with
        // it, or the file would later be parsed by the wrong reader.
        if (ctx->referenceMode == Context::REFERENCE_AUTO) {
            ctx->referenceMode = found;
            autoDetected = true;
        } else if (ctx->referenceMode != found) {
            die("Error:  RefSeq mode is %s, but gene annotation file \"%s\" is for %s RefSeq.\n",
                typeWord(ctx->referenceMode), ctx->annotationFile.c_str(), typeWord(found));
            return false;
        }
    }

    // A path that is already set is never replaced by discovery, and the no-flags keep an empty
    // one empty.
    const bool wantGene = ctx->annotationFile.empty() && !noAnnot;
    const bool wantSnp = ctx->knownSNPFile.empty() && !noSnp;
    const bool wantAccno = ctx->accessionRenameFile.empty() && !noAccno;
    if (!mapping || !(wantGene || wantSnp || wantAccno)) return autoDetected;

    // The references' directory; an unresolvable reference path means no discovery.
    std::string refDir;
    bool sameDir = true;
    // Directories are compared after resolving links, so references linked from several places
    // still count as together when their real files share a directory.
    for (size_t i = 0; i < ctx->refFiles.size(); ++i) {
        std::string real;
        if (!realPathOf(ctx->refFiles[i]->getPath(), real)) return autoDetected;
        const std::string dir = real.substr(0, real.rfind('/'));
        if (i == 0)
            refDir = dir;
        else if (dir != refDir)
            sameDir = false;
    }

    Discovery disc;
    disc.ctx = ctx;
    const char* goldenPath = getenv("GOLDENPATH");
    // Setting GOLDENPATH switches off the look-ups beside the reference, even if the variable does
    // not resolve or the references lie outside it.
    if (goldenPath != nullptr) {
        // A GOLDENPATH that does not resolve holds no genome package.
        std::string g;
        if (sameDir && realPathOf(goldenPath, g) && underDirectory(refDir, g)) {
            std::string annotDir = refDir;
            // The tables are expected in a sibling of the sequence directory: "/gp/hg/chromosomes"
            // loses its last 11 characters and becomes "/gp/hg/database".
            if (endsWith(refDir, "chromosomes"))
                annotDir = refDir.substr(0, refDir.size() - 11) + "database";
            else if (endsWith(refDir, "bigZips"))
                annotDir = refDir.substr(0, refDir.size() - 7) + "database";
            else
                annotDir = refDir + "database";
            // Without a database directory the tables are looked for next to the references.
            if (!isDir(annotDir)) annotDir = refDir;
            disc.directory(annotDir, !ctx->cDNAMode);
        }
    } else if (ctx->refFiles.size() == 1) {
        const std::string base = ctx->refFiles[0]->getPath();
        std::string cut;
        // Tries "ref.fa.refGene" and its kin, then "ref.refGene", and the directory's fixed names
        // last. Any hit ends the search, and a reference without an extension stops after the
        // first step.
        if (!disc.byName(base) && cutExtension(base, cut) && !disc.byName(cut)) disc.directory(refDir, true);
    } else if (sameDir) {
        disc.directory(refDir, true);
    }

    if (!disc.gene.empty() && ctx->annotationFile.empty() && !noAnnot) ctx->annotationFile = disc.gene;
    // The SNP table is taken for a genomic reference only. The test must follow the look-ups,
    // because finding a gene table may just have set that mode.
    if (!disc.snp.empty() && ctx->referenceMode == Context::REFERENCE_GENOME && ctx->knownSNPFile.empty() && !noSnp)
        ctx->knownSNPFile = disc.snp;
    if (!disc.accno.empty() && ctx->accessionRenameFile.empty() && !noAccno) ctx->accessionRenameFile = disc.accno;
    return autoDetected;
}

void InitPhase::printReferenceNotes(Context* ctx, bool autoDetected) {
    if (autoDetected)
        warn("Auto-detect %s RefSeq based on annotations in \"%s\" file.\n",
             ctx->referenceMode == Context::REFERENCE_GENOME ? "gDNA" : "cDNA", ctx->annotationFile.c_str());
    const bool cDNAMapping = ctx->isMapping() && ctx->cDNAMode;
    if (cDNAMapping && ctx->referenceMode == Context::REFERENCE_GENOME)
        warn("Performing cDNA (reads) to gDNA (RefSeq) mapping.\n");
    else if (!cDNAMapping && ctx->referenceMode == Context::REFERENCE_CDNA)
        warn("Performing gDNA (reads) to cDNA (RefSeq) mapping.\n");
}

// Needs referenceMode settled first, since it selects the parser for the gene annotations. Run it
// before isBigProject, which asks the annotator for the size of the targeted regions.
void InitPhase::loadAnnotations(Context* ctx, SeqCache* seqCache) {
    Logger* log = ctx->logger;
    if (!ctx->targetedRegionFile.empty()) {
        SequenceAnnotator* a = annotatorOf(ctx, seqCache);
        log->print("Parsing region information...\n");
        if (!a->readTargetedRegionsOption(ctx->targetedRegionFile)) {
            die("Error:  Targeted Region string not file or accno:#-# string:  %s\n", ctx->targetedRegionFile.c_str());
            return;
        }
    }
    if (!ctx->annotationFile.empty()) {
        SequenceAnnotator* a = annotatorOf(ctx, seqCache);
        if (ctx->referenceMode == Context::REFERENCE_GENOME) {
            log->print("Parsing gDNA gene annotations...\n");
            if (!a->readGoldenPathGeneFile(ctx->annotationFile)) {
                die("Error:  Unable to parse gene annotation file: %s.\n", ctx->annotationFile.c_str());
                return;
            }
        } else {
            log->print("Parsing cDNA gene annotations...\n");
            a->readTranscriptAnnotationsData(ctx->annotationFile);
        }
    }
    if (!ctx->knownSNPFile.empty()) {
        SequenceAnnotator* a = annotatorOf(ctx, seqCache);
        log->print("Parsing Known SNPs information...\n");
        if (!a->readGoldenPathSnpFile(ctx->knownSNPFile)) {
            die("Error:  Unable to parse Known SNPs file: %s.\n", ctx->knownSNPFile.c_str());
            return;
        }
    }
    if (!ctx->accessionRenameFile.empty()) {
        SequenceAnnotator* a = annotatorOf(ctx, seqCache);
        log->print("Parsing accession information...\n");
        // The same file serves two users: the cache's rename table and the annotator.
        seqCache->buildSeqRenameTable(ctx->accessionRenameFile);
        if (!a->readGoldenPathAccnoFile(ctx->accessionRenameFile)) {
            die("Error:  Unable to parse accession information file: %s.\n", ctx->accessionRenameFile.c_str());
            return;
        }
    }
}

// Other projects than mapping keep bases at 0 and are judged by their number of sequences alone.
bool InitPhase::isBigProject(Context* ctx, SeqCache* seqCache) {
    uint64_t bases = 0;
    if (ctx->isMapping()) {
        // Targeted regions replace the whole reference as the measure. The clamp matters because a
        // negative count cast to unsigned would be huge and make the project big.
        if (!ctx->targetedRegionFile.empty() && ctx->annotator != nullptr)
            bases = uint64_t(std::max<int64_t>(0, ctx->annotator->getNumTargetedRegionBases()));
        else
            bases = seqCache->getNumRefSeqBases();
    }
    // The limits differ at the edge: exactly 4000000 sequences is big, exactly 40000000 bases is
    // not.
    return uint64_t(seqCache->getNumSequences()) >= 4000000ULL || bases > 40000000ULL;
}

// Fills in only what was left open, so explicit choices survive. It must run after the sequences
// and regions are loaded, as the size decides.
void InitPhase::setOutputDefaults(Context* ctx, SeqCache* seqCache, bool nobig, bool bamChoiceMade) {
    const bool big = isBigProject(ctx, seqCache);
    if (ctx->aceMode == Context::ACE_AUTO_MODE)
        ctx->aceMode = big || nobig ? Context::NO_ACE_MODE : Context::ACE_FILE_MODE;
    if (!bamChoiceMade) ctx->bamFlag = ctx->isMapping() && !big;
    if (ctx->alignInfoMode == Context::ALIGN_INFO_AUTO)
        ctx->alignInfoMode = big ? Context::ALIGN_INFO_FALSE : Context::ALIGN_INFO_TRUE;
}

// Turns the text into a sequence id. Text starting with a digit is always taken as an id, never
// looked up as an accession.
void InitPhase::setDiagnosticRead(Context* ctx, SeqCache* seqCache) {
    const std::string& text = ctx->nonProductionPrintSeq;
    if (text.empty()) return;
    if (isdigit(static_cast<unsigned char>(text[0]))) {
        errno = 0;
        char* end = nullptr;
        const long v = strtol(text.c_str(), &end, 10);
        // "12x" stops at 'x' and is refused. No lower bound is needed, because the first character
        // is a digit.
        if (*end != '\0' || errno != 0 || v > INT_MAX)
            warn("Warning:  Invalid nonProductionPrintSeqId:  %s\n", text.c_str());
        else
            ctx->nonProductionPrintSeqId = int(v);
        return;
    }
    // A linear search in id order, so the first of several equal accessions wins.
    for (int id = 0; id < seqCache->getNumSequences(); ++id) {
        if (text == seqCache->getAccno(id)) {
            printf("Setting nonProductionPrintSeqId %s to seqId %d\n", text.c_str(), id);
            ctx->nonProductionPrintSeqId = id;
            return;
        }
    }
    warn("Warning:  Unable to find nonProductionPrintSeq:  %s\n", text.c_str());
}
