#include "util/FileProgressCounter.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "util/Logger.h"
#include "TempDir.h"

namespace {

// An open stream over a sparse file of the given length (no disk space used).
class SizedFile {
public:
    explicit SizedFile(off_t length) {
        const std::string path = dir_.file("data");
        int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, length), 0);
        close(fd);
        fp_ = fopen(path.c_str(), "rb");
    }
    ~SizedFile() { fclose(fp_); }
    FILE* fp() const { return fp_; }

private:
    TempDir dir_;
    FILE* fp_ = nullptr;
};

}  // namespace

TEST(FileProgressCounter, ChoosesScaleFromLengthPlusOne) {
    struct Case { off_t length; char unit; uint64_t divisor, total; };
    const Case cases[] = {
        {0, ' ', 1, 1},
        {999, ' ', 1, 1000},
        {999999, ' ', 1, 1000000},
        {1000000, 'K', 1000, 1000},   // length + 1 crosses the threshold
        {1000000000, 'M', 1000000, 1000},
        {5000000000LL, 'M', 1000000, 5000},
        {1000000000000LL, 'G', 1000000000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        SizedFile f(c.length);
        ASSERT_EQ(fseeko(f.fp(), 7, SEEK_SET), 0);
        FileProgressCounter pc(f.fp(), 10);
        EXPECT_EQ(ftello(f.fp()), 7);   // position restored
        EXPECT_EQ(pc.unit, c.unit);
        EXPECT_EQ(pc.divisor, c.divisor);
        EXPECT_EQ(pc.total, c.total);
        EXPECT_EQ(pc.lastValue, 0u);
    }
}

TEST(FileProgressCounter, PrintsDueLinesOnly) {
    SizedFile f(5000000000LL);
    FileProgressCounter pc(f.fp(), 10);
    std::ostringstream out;
    Logger log(&out);

    pc.msg(&log, 5000000);        // scaled 5: no multiple of the step
    pc.msg(&log, 9999999);        // scaled 9... still below one step; scaled 0 never prints
    pc.msg(&log, 1234567890);     // 1234: no multiple of 10
    EXPECT_EQ(out.str(), "");
    pc.msg(&log, 1230000000);
    EXPECT_EQ(out.str(), "\r  -> 1230M of 5000M...");
    pc.msg(&log, 1230999999);     // same scaled value again
    EXPECT_EQ(out.str(), "\r  -> 1230M of 5000M...");
    EXPECT_EQ(pc.lastValue, 1230u);

    out.str("");
    pc.clearMsg(&log);
    EXPECT_EQ(out.str(), "\r" + std::string(35, ' ') + "\r");
    out.str("");
    pc.finalMsg(&log);
    EXPECT_EQ(out.str(), "\r  -> 5000M of 5000M\n");
}

TEST(FileProgressCounter, UnscaledAndStepEdges) {
    SizedFile f(999);
    std::ostringstream out;
    Logger log(&out);
    FileProgressCounter pc(f.fp(), 1);
    pc.msg(&log, 0);   // equals the initial lastValue
    EXPECT_EQ(out.str(), "");
    pc.msg(&log, 500);
    EXPECT_EQ(out.str(), "\r  -> 500  of 1000 ...");

    FileProgressCounter zeroStep(f.fp(), 0);   // treated as 1, no division by zero
    EXPECT_EQ(zeroStep.step, 1);
}
