/*
 * Checks the input section that InitPhase::writeMetrics prints, by comparing its text with
 * expectations built by hand. MetricsProject pairs a Context with a SeqCache, and add enters each
 * file in both, so the project's lists and the store's list describe the same files in the same
 * order. The counts derive from one small number per file, so the printed totals can be worked out
 * on paper. A test adds its files first and then calls write, which closes the metrics file and
 * replaces the varying date line with a fixed word that banner also contains.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

#include "ProjectFixture.h"
#include "driver/InitPhase.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"

namespace {

/// A project of either kind whose read store lists files by hand (no file is opened), with the
/// metrics file open as start-up leaves it.
struct MetricsProject {
    // Declaration order matters: ctx is built from fx, and store from ctx. The fixture is
    // destroyed last, after the destructor body has released the other two.
    ProjectFixture fx;
    Context* ctx;
    std::unique_ptr<SeqCache> store;

    explicit MetricsProject(ProjectFixture::Kind kind)
        : fx(kind), ctx(new Context(fx.dir(), fx.typeWord(), false)), store(new SeqCache(ctx, false)) {
        // Mode "w" creates the file empty, which is what the case without a metrics file reads
        // back later.
        ctx->metricsFile = fopen(ctx->metricsPath.c_str(), "w");
    }
    ~MetricsProject() {
        // The pointer is null once write or a test has closed the file itself. The store was built
        // on ctx, so it is released before ctx is deleted.
        if (ctx->metricsFile) fclose(ctx->metricsFile);
        store.reset();
        delete ctx;
    }
    /// Appends the file's record to the project and to the store, with counts derived from n:
    /// n reads read (10n bases), n - 1 long and 1 short kept, n / 2 split into pairs.
    SeqFile* add(InputFile* in, int n) {
        (in->refSeq ? ctx->refFiles : ctx->readFiles).push_back(in);
        SeqFile* sf = new SeqFile(in, ctx, store->getNumSequences(), false);
        store->sfmList.push_back(sf);
        if (in->refSeq) ++store->numRefFiles;
        sf->numReads = n;
        // The cast comes before the multiplication so that the arithmetic is done in 64 bits. For
        // n = 4 the total is 5000000040.
        sf->numBases = uint64_t(n) * 10 + 5000000000ull;  // counts beyond 32 bits print whole
        // Long and short reads add up to n again, and their bases to 9(n - 1) + 7. For n = 4 that
        // gives 3 + 1 = 4 reads and 27 + 7 = 34 bases, the second number of each printed pair. n
        // must be at least 1, or n - 1 goes below zero.
        sf->numLongReads = n - 1;
        sf->numLongBases = uint64_t(n - 1) * 9;
        sf->numShortReads = 1;
        sf->numShortBases = 7;
        sf->numPairedReads = n / 2;
        return sf;
    }
    /// An SFF region file whose recorded path is path, linked in the sff directory as link.
    InputFile* region(const std::string& path, const std::string& link, const std::string& reg, bool paired) {
        // Only the record is made here. A test that wants the link to resolve has to create the
        // symlink in sffDir itself.
        InputFile* in = new InputFile(ctx->sffDir + "/" + link, path, "run", reg, false);
        in->pairedEnd = paired;
        return in;
    }
    InputFile* fasta(const std::string& path, bool paired) {
        InputFile* in = new InputFile(path, InputFile::FASTA_FILE, false);
        in->pairedEnd = paired;
        return in;
    }
    /// The file after writeMetrics; the date line checked by pattern and cut out.
    std::string write() {
        // Call this once per project: it leaves metricsFile null, and the fclose below needs an
        // open file.
        InitPhase::writeMetrics(ctx, store.get());
        // Closing flushes the buffered output, without which the read below could miss text.
        // Clearing the pointer keeps the destructor from closing the file a second time.
        fclose(ctx->metricsFile);
        ctx->metricsFile = nullptr;
        std::string text = readFileBytes(ctx->metricsPath);
        const std::string head = std::string("**      Date of ") + (ctx->isMapping() ? "Mapping" : "Assembly") + ": ";
        const std::string shape = "####/##/## ##:##:##\n";  // '#' a digit
        const size_t at = text.find(head);
        // The length check keeps the index in the loop below within the text.
        bool ok = at != std::string::npos && text.size() >= at + head.size() + shape.size();
        for (size_t i = 0; ok && i < shape.size(); ++i) {
            const char c = text[at + head.size() + i];
            ok = shape[i] == '#' ? isdigit(static_cast<unsigned char>(c)) != 0 : c == shape[i];
        }
        EXPECT_TRUE(ok) << text;
        // The newline at the end of shape is cut with the date, so "DATE\n" puts it back. On a
        // mismatch the text stays as it was, and the caller's comparison fails too.
        if (ok) text.replace(at, head.size() + shape.size(), "DATE\n");
        return text;
    }
    std::string banner() const {
        return "/***************************************************************************\n"
               "**\n"
               "**         Velmor Metrics Results\n"
               "**\n"
               "DATE\n"
               "**      Project Directory: " + ctx->projectDir + "\n"
               "**      Software Release: " + InitPhase::releaseText + "\n"
               "**\n"
               "***************************************************************************/\n"
               "\n"
               "/*\n"
               "**  Input information.\n"
               "*/\n"
               "\n";
    }
};

// Covers the three sections and the ways a path is printed. Reference files show one read and one
// base count, while read files show two of each, and the pair count appears only for paired files.
TEST(MetricsHead, MappingProjectWithReferencesFilesAndPairs) {
    MetricsProject p(ProjectFixture::MAPPING);
    const std::string ref = p.fx.temp().write("ref.fna", ">r\nACGT\n");
    const std::string reads = p.fx.temp().write("reads.fna", ">a\nACGT\n");
    const std::string sff = p.fx.temp().write("run1.sff", "x");
    ASSERT_EQ(symlink(sff.c_str(), (p.ctx->sffDir + "/run1.sff").c_str()), 0);
    p.add(new InputFile(ref, InputFile::FASTA_FILE, true), 2);
    p.add(p.fasta(reads, false), 4);
    // The recorded path is gone: the project link resolves to the file.
    p.add(p.region(p.fx.temp().file("moved/run1.sff"), "run1.sff", "1", true), 6);
    // Neither path resolves: printed as recorded.
    p.add(p.fasta("/no/such/pairs.fastq", true), 8);
    // The expected paths go through realpath as well, because the temporary directory may itself
    // be reached through a symlink. With a null second argument realpath allocates the result,
    // hence the free calls once want holds its own copy.
    char* real = realpath(sff.c_str(), nullptr);
    char* realRef = realpath(ref.c_str(), nullptr);
    char* realReads = realpath(reads.c_str(), nullptr);
    const std::string want = p.banner() +
        "referenceSequenceData\n{\n"
        "\tfile\n\t{\n\t\tpath = \"" + realRef + "\";\n"
        "\t\tnumberOfReads = 2;\n\t\tnumberOfBases = 5000000020;\n\t}\n\n"
        "}\n\n"
        "runData\n{\n"
        "\tfile\n\t{\n\t\tpath = \"" + realReads + "\";\n\n"
        "\t\tnumberOfReads = 4, 4;\n\t\tnumberOfBases = 5000000040, 34;\n\t}\n\n"
        "}\n\n"
        "pairedReadData\n{\n"
        "\trun\n\t{\n\t\tpath = \"" + real + "\";\n\n"
        "\t\tregion\n\t\t{\n"
        "\t\t\tname                 = \"1\";\n"
        "\t\t\tsffFile              = \"run1.sff\";\n"
        "\t\t\tnumberOfReads = 6, 6;\n\t\t\tnumberOfBases = 5000000060, 52;\n\t\t\tnumWithPairedRead = 3;\n"
        "\t\t}\n\n"
        "\t}\n\n"
        "\tfile\n\t{\n\t\tpath = \"/no/such/pairs.fastq\";\n\n"
        "\t\tnumberOfReads = 8, 8;\n\t\tnumberOfBases = 5000000080, 70;\n\t\tnumWithPairedRead = 4;\n\t}\n\n"
        "}\n\n";
    free(real);
    free(realRef);
    free(realReads);
    EXPECT_EQ(p.write(), want);
}

// The runData section is printed even when empty, and so is referenceSequenceData for a mapping
// project. An assembly has no reference section, and pairedReadData appears only when there are
// paired reads.
TEST(MetricsHead, SectionsPresentByProjectKind) {
    {
        SCOPED_TRACE("mapping without references or reads");
        MetricsProject p(ProjectFixture::MAPPING);
        EXPECT_EQ(p.write(), p.banner() + "referenceSequenceData\n{\n}\n\nrunData\n{\n}\n\n");
    }
    {
        SCOPED_TRACE("assembly with only paired reads");
        MetricsProject p(ProjectFixture::ASSEMBLY);
        p.add(p.fasta("/x/p.fna", true), 2);
        EXPECT_EQ(p.write(), p.banner() + "runData\n{\n}\n\npairedReadData\n{\n"
                                          "\tfile\n\t{\n\t\tpath = \"/x/p.fna\";\n\n"
                                          "\t\tnumberOfReads = 2, 2;\n\t\tnumberOfBases = 5000000020, 16;\n"
                                          "\t\tnumWithPairedRead = 1;\n\t}\n\n}\n\n");
    }
    {
        SCOPED_TRACE("no metrics file");
        MetricsProject p(ProjectFixture::ASSEMBLY);
        fclose(p.ctx->metricsFile);
        p.ctx->metricsFile = nullptr;
        // With a null file the call has to return without writing, so the file stays as empty as
        // fopen left it.
        InitPhase::writeMetrics(p.ctx, p.store.get());
        EXPECT_EQ(readFileBytes(p.ctx->metricsPath), "");
    }
}

// Consecutive regions of one run share a run block; a file of the same section in between
// splits them, one of the other section does not.
TEST(MetricsHead, RegionsOfOneRunAreGroupedWhileConsecutive) {
    // The unpaired order is A1, A2, A3, plain, A4, B1, so run A is opened twice: the paired file
    // between A2 and A3 goes to the other section, while the plain one ends the block.
    MetricsProject p(ProjectFixture::ASSEMBLY);
    const std::string a = "/gone/runA.sff", b = "/gone/runB.sff";
    p.add(p.region(a, "A1.sff", "1", false), 2);
    p.add(p.region(a, "A2.sff", "2", false), 2);
    p.add(p.fasta("/gone/paired.fna", true), 2);
    p.add(p.region(a, "A3.sff", "3", false), 2);
    p.add(p.fasta("/gone/plain.fna", false), 2);
    p.add(p.region(a, "A4.sff", "4", false), 2);
    p.add(p.region(b, "B1.sff", "1", false), 2);
    const std::string text = p.write();
    // Cuts out runData alone. The paired file added above guarantees the pairedReadData heading
    // that marks the end of the cut.
    const std::string runData = text.substr(text.find("runData\n"), text.find("pairedReadData\n") - text.find("runData\n"));
    auto region = [](const std::string& name, const std::string& link) {
        return "\t\tregion\n\t\t{\n\t\t\tname                 = \"" + name + "\";\n\t\t\tsffFile              = \"" + link +
               "\";\n\t\t\tnumberOfReads = 2, 2;\n\t\t\tnumberOfBases = 5000000020, 16;\n\t\t}\n\n";
    };
    // Opens a run block only; the expected text below adds the closing brace. A block closed by a
    // following entry is followed by a blank line, while the last one, closed by the end of the
    // section, is not.
    auto run = [](const std::string& path) { return "\trun\n\t{\n\t\tpath = \"" + path + "\";\n\n"; };
    EXPECT_EQ(runData, "runData\n{\n" + run(a) + region("1", "A1.sff") + region("2", "A2.sff") + region("3", "A3.sff") +
                           "\t}\n\n\tfile\n\t{\n\t\tpath = \"/gone/plain.fna\";\n\n\t\tnumberOfReads = 2, 2;\n"
                           "\t\tnumberOfBases = 5000000020, 16;\n\t}\n\n" +
                           run(a) + region("4", "A4.sff") + "\t}\n\n" + run(b) + region("1", "B1.sff") + "\t}\n}\n\n");
}

}  // namespace
