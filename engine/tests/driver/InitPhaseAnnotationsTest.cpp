/*
 * Checks how a mapping run finds its gene, SNP and name files beside the references, how it
 * settles the reference type, and where a project starts to count as big. Trees of small files are
 * laid out under a temporary directory, discover() runs the search on a fresh Context, and the
 * settings left in that Context are compared with the expected paths. Inputs that must end the run
 * go through a child process, so that status and error text can be checked. The size test uses no
 * input files and fills the read table directly.
 */
#include "driver/InitPhase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "EnvGuard.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"

namespace {

// One row is enough for a table's form to be recognised: a row like this makes the reference type
// genomic, while one in the form of kRefLink makes it cDNA.
const char* const kGeneTable = "585\tNM_1\tchr1\t+\t0\t10\t0\t10\t1\t0,\t10,\n";
const char* const kRefLink = "A1BG\talpha\tNM_130786\tNP_570602\t1\t16\t1\t0\n";


/// A tree of files below a temporary directory; names with '/' create their directories.
struct Tree {
    TempDir dir;
    // The default content is a one-record FASTA file, enough for a reference. For "gp/hg/chr1.fa"
    // the loop creates "gp", then "gp/hg". A directory that already exists makes mkdir fail
    // without effect, so several calls can build up one tree.
    std::string put(const std::string& rel, const std::string& bytes = ">r\nACGT\n") {
        std::string path = dir.path();
        size_t at = 0;
        while ((at = rel.find('/', at)) != std::string::npos) {
            mkdir((dir.path() + "/" + rel.substr(0, at)).c_str(), 0755);
            // Steps past the slash just handled; without it find would return the same position
            // forever.
            ++at;
        }
        return dir.write(rel, bytes);
    }
};

/// A mapping Context listing the given reference files; the discovery's outcome.
struct Found {
    std::string gene, snp, accno;
    int mode = 0;
    bool autoDetected = false;
};

// Each call builds its own Context, so nothing found for one case carries over to the next. Inputs
// that end the run never reach the return, which is why those cases call this inside runInChild.
Found discover(const ProjectFixture& fx, const std::vector<std::string>& refs, bool cdna = false,
               int mode = Context::REFERENCE_AUTO, const std::string& annot = "") {
    Context ctx(fx.dir(), fx.typeWord(), false);
    for (const std::string& r : refs) ctx.refFiles.push_back(new InputFile(r, InputFile::FASTA_FILE, true));
    ctx.cDNAMode = cdna;
    ctx.referenceMode = mode;
    ctx.annotationFile = annot;
    Found f;
    f.autoDetected = InitPhase::checkReferencesAndAnnotations(&ctx, false, false, false);
    // The call returns only whether the type was detected from a given file; the paths and the
    // mode are read back from the Context it changed.
    f.gene = ctx.annotationFile;
    f.snp = ctx.knownSNPFile;
    f.accno = ctx.accessionRenameFile;
    f.mode = ctx.referenceMode;
    return f;
}

}  // namespace

TEST(InitPhaseAnnotations, GenomePackageUnderGoldenPath) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    Tree t;
    const std::string chr1 = t.put("gp/hg/chromosomes/chr1.fa"), chr2 = t.put("gp/hg/chromosomes/chr2.fa");
    const std::string gene = t.put("gp/hg/database/refGene.txt", kGeneTable);
    t.put("gp/hg/database/snp130.txt", "");
    const std::string snp = t.put("gp/hg/database/snp129.txt", "");
    // By plain text order snp12.txt would come before snp129.txt, since '.' sorts before '9'. It
    // has two digits instead of three, so it must be passed over and snp129.txt chosen, ahead of
    // snp130.txt too.
    t.put("gp/hg/database/snp12.txt", "");
    const std::string product = t.put("gp/hg/database/productName.txt", "");
    // A second gene table beside the chromosomes. The package case must prefer the one in the
    // database directory; the case without GOLDENPATH must find this one.
    t.put("gp/hg/chromosomes/refGene.txt", kGeneTable);
    {
        SCOPED_TRACE("package: the database directory, the first snpNNN.txt by name");
        EnvGuard g("GOLDENPATH", (t.dir.path() + "/gp").c_str());
        const Found f = discover(fx, {chr1, chr2});
        EXPECT_EQ(f.gene, gene);
        EXPECT_EQ(f.mode, Context::REFERENCE_GENOME);
        EXPECT_EQ(f.snp, snp);
        EXPECT_EQ(f.accno, product);
        EXPECT_FALSE(f.autoDetected);
    }
    {
        SCOPED_TRACE("cDNA mode: no product names from a package");
        EnvGuard g("GOLDENPATH", (t.dir.path() + "/gp").c_str());
        // The same package as above, with only cDNA mode switched on and one reference fewer: the
        // gene table is still taken, but productName.txt is not.
        const Found f = discover(fx, {chr1}, true);
        EXPECT_EQ(f.gene, gene);
        EXPECT_EQ(f.accno, "");
    }
    {
        SCOPED_TRACE("a GOLDENPATH that is only a text prefix of the references' directory");
        t.put("gp2/hg/chromosomes/chr1.fa");
        t.put("gp2/hg/database/refGene.txt", kGeneTable);
        // "/gp" is a text prefix of "/gp2", but not a parent directory of it, so the package rule
        // must not apply. The gp2 gene table lies only in the database directory, so a search of
        // the chromosomes directory finds nothing and the mode stays Auto.
        EnvGuard g("GOLDENPATH", (t.dir.path() + "/gp").c_str());
        const Found f = discover(fx, {t.dir.path() + "/gp2/hg/chromosomes/chr1.fa"});
        EXPECT_EQ(f.gene, "");
        EXPECT_EQ(f.mode, Context::REFERENCE_AUTO);
    }
    {
        SCOPED_TRACE("without GOLDENPATH: the chromosomes directory itself");
        EnvGuard g("GOLDENPATH", nullptr);
        const Found f = discover(fx, {chr1, chr2});
        EXPECT_EQ(f.gene, t.dir.path() + "/gp/hg/chromosomes/refGene.txt");
        // The SNP files are in the database directory, which is not searched here.
        EXPECT_EQ(f.snp, "");
    }
    {
        SCOPED_TRACE("references in two directories: nothing");
        EnvGuard g("GOLDENPATH", nullptr);
        // The second reference is the gp2 file written two blocks earlier. Although the first
        // reference's directory holds a gene table, it must not be used for a mixed set.
        const Found f = discover(fx, {chr1, t.dir.path() + "/gp2/hg/chromosomes/chr1.fa"});
        EXPECT_EQ(f.gene, "");
    }
}

TEST(InitPhaseAnnotations, FilesNamedAfterASingleReference) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    EnvGuard g("GOLDENPATH", nullptr);
    {
        Tree t;
        const std::string ref = t.put("d/ref.fna");
        // Both "ref.fna.refGene" and "ref.refGene" exist; the name made from the whole file name
        // wins over the one with the extension cut off.
        const std::string full = t.put("d/ref.fna.refGene", kGeneTable);
        t.put("d/ref.refGene", kGeneTable);
        const std::string snp = t.put("d/ref.fna.snp", "");
        const Found f = discover(fx, {ref});
        EXPECT_EQ(f.gene, full);
        EXPECT_EQ(f.snp, snp);
    }
    {
        Tree t;
        const std::string ref = t.put("d/ref.fna");
        // Only the shortened names exist now: "ref.fna" loses ".fna", and "ref" plus ".refGene" or
        // ".accno" is found. The gene table also turns the mode from Auto to genomic.
        const std::string cut = t.put("d/ref.refGene", kGeneTable);
        const std::string accno = t.put("d/ref.accno", "");
        const Found f = discover(fx, {ref});
        EXPECT_EQ(f.gene, cut);
        EXPECT_EQ(f.accno, accno);
        EXPECT_EQ(f.mode, Context::REFERENCE_GENOME);
    }
    {
        SCOPED_TRACE("no extension, nothing named after it: not even the directory is searched");
        Tree t;
        const std::string ref = t.put("d/reference");
        // A usable table in the same directory acts as bait: if the directory were searched, this
        // would be returned instead of an empty name.
        t.put("d/refGene.txt", kGeneTable);
        EXPECT_EQ(discover(fx, {ref}).gene, "");
    }
    {
        SCOPED_TRACE("an extension but nothing named after it: the directory, with product names");
        Tree t;
        const std::string ref = t.put("d/ref.fna");
        const std::string dirGene = t.put("d/refGene.txt", kGeneTable);
        const std::string product = t.put("d/productName.txt", "");
        // cDNA mode is on here as well, yet the product names are taken. Leaving them out in cDNA
        // mode holds for the package search, not for this directory search.
        const Found f = discover(fx, {ref}, true);
        EXPECT_EQ(f.gene, dirGene);
        EXPECT_EQ(f.accno, product);
    }
}

TEST(InitPhaseAnnotations, ReferenceTypeFromTheFiles) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    EnvGuard g("GOLDENPATH", nullptr);
    Tree t;
    const std::string a = t.put("d/a.fa"), b = t.put("d/b.fa");
    const std::string refGene = t.put("d/refGene.txt", kGeneTable);
    const std::string refLink = t.put("d/refLink.txt", kRefLink);
    t.put("d/snp128.txt", "");
    {
        SCOPED_TRACE("cDNA, Auto, both tables: refGene and genomic");
        // With both tables present and the mode on Auto, cDNA reads alone do not make the
        // references cDNA.
        const Found f = discover(fx, {a, b}, true);
        EXPECT_EQ(f.gene, refGene);
        EXPECT_EQ(f.mode, Context::REFERENCE_GENOME);
        EXPECT_EQ(f.snp, t.dir.path() + "/d/snp128.txt");
    }
    {
        SCOPED_TRACE("cDNA references: the transcript table, and no known SNPs");
        // snp128.txt is still in the directory, so the empty SNP path comes from the reference
        // mode and not from a lack of files.
        const Found f = discover(fx, {a, b}, true, Context::REFERENCE_CDNA);
        EXPECT_EQ(f.gene, refLink);
        EXPECT_EQ(f.snp, "");
    }
    {
        SCOPED_TRACE("a given transcript table sets the mode");
        // The table is given by the caller this time, and only then is a return value of true
        // expected. In the package case the mode is also set, but from a table the search found
        // itself, and the result is false.
        const Found f = discover(fx, {a, b}, false, Context::REFERENCE_AUTO, refLink);
        EXPECT_TRUE(f.autoDetected);
        EXPECT_EQ(f.mode, Context::REFERENCE_CDNA);
        EXPECT_EQ(f.gene, refLink);
    }
    {
        SCOPED_TRACE("cref with a gene table");
        // The refGene table exists and is valid; what ends the run is its conflict with the
        // explicitly chosen cDNA mode.
        const ChildResult r = runInChild([&] { discover(fx, {a}, false, Context::REFERENCE_CDNA, refGene); });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  RefSeq mode is cDNA, but gene annotation file \"" + refGene + "\" is for gDNA RefSeq.\n");
    }
    {
        SCOPED_TRACE("a file of neither form");
        const std::string junk = t.put("junk.txt", "x\n");
        const ChildResult r = runInChild([&] { discover(fx, {a}, false, Context::REFERENCE_AUTO, junk); });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:\n    The annotation file: \"" + junk +
                             "\"\n    does not have a recognized file formatting (refLink.txt or refGene.txt alike "
                             "formats),\n    therefore unable to auto-detect reference type. Please manually "
                             "specify -cref or -gref\n    command-line option, and/or change specified annotation "
                             "file content to follow formatting\n    convention for either cDNA (refLink.txt) or "
                             "genomic (refGene.txt) RefSeq annotation files.\n");
    }
    {
        SCOPED_TRACE("no reference file");
        const ChildResult r = runInChild([&] { discover(fx, {}); });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "Error:  At least one reference file must be present in the project\n"
                         "        in order to proceed with the mapping.\n");
    }
}

TEST(InitPhaseAnnotations, BigProjectBounds) {
    struct Case {
        // Each row sits on or one step past a limit. A mapping project is big from 4000000
        // sequences or above 40000000 reference bases, so 40000000 is still small and 40000001 is
        // big. For an assembly only the number of sequences counts.
        const char* what;
        bool mapping;
        size_t seqs;
        uint32_t refBases;
        bool big;
    };
    const Case cases[] = {
        {"mapping at both bounds", true, 3999999, 40000000, false},
        {"one more sequence", true, 4000000, 40000000, true},
        {"one more base", true, 3999999, 40000001, true},
        {"assembly never big by bases", false, 3999999, 40000001, false},
        {"assembly by sequences", false, 4000000, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectFixture fx(c.mapping ? ProjectFixture::MAPPING : ProjectFixture::ASSEMBLY);
        Context ctx(fx.dir(), fx.typeWord(), false);
        SeqCache store(&ctx, false);
        // Only the number of entries matters for the sequence limit, so they stay default-made,
        // without any bases behind them.
        store.scmList.resize(c.seqs);
        // References of at most 2^31 - 1 bases each, holding refBases together.
        store.numRefSeqs = 2;
        // The halves add up exactly even for an odd total: 40000001 gives 20000000 and 20000001.
        store.scmList[0].length = int32_t(c.refBases / 2);
        store.scmList[1].length = int32_t(c.refBases - c.refBases / 2);
        EXPECT_EQ(InitPhase::isBigProject(&ctx, &store), c.big);
        InitPhase::setOutputDefaults(&ctx, &store, false, false);
        EXPECT_EQ(ctx.aceMode, c.big ? Context::NO_ACE_MODE : Context::ACE_FILE_MODE);
        // BAM output needs both a mapping project and a small one, whereas the ACE and alignment
        // defaults depend on size alone. A small assembly therefore gets an ACE file and alignment
        // info but no BAM.
        EXPECT_EQ(ctx.bamFlag, c.mapping && !c.big);
        EXPECT_EQ(ctx.alignInfoMode, c.big ? Context::ALIGN_INFO_FALSE : Context::ALIGN_INFO_TRUE);
    }
}
