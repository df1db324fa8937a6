// The cut state's conversions between the track and time, and the handling
// of the temporary preview file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>

#include "common/CutState.h"
#include "support/HostFolder.h"

namespace {

// One row: the scale in seconds per pixel, an offset in pixels, and the time expected from offset
// x scale x 1000, rounded to whole milliseconds.
struct PixelCase {
    double trackScale;
    int32_t offset;
    int64_t ms;
};

class CutStateTest : public ::testing::Test {
protected:
    // CutState is one global object, so a scale or duration set by one test would otherwise carry
    // over into the next.
    void TearDown() override { CutState.Reset(); }
};

TEST_F(CutStateTest, PixelAndTimeConversionsRoundHalfToEven) {
    // 0.1 s per pixel is a 632-pixel track over 63 200 ms.
    const PixelCase cases[] = {
        {0.1, 100, 10000},
        {0.1, 101, 10100},
        {0.1, 0, 0},
        {0.1, 632, 63200},
        // 2^-11 s per pixel: every product below is exact, so the ties are real.
        {0.00048828125, 128, 62},   // 62.5 -> 62
        {0.00048828125, 384, 188},  // 187.5 -> 188
        {0.00048828125, -128, -62},
    };
    for (const auto& c : cases) {
        // For the tie rows, 128 x 2^-11 s is 0.0625 s, or 62.5 ms, and goes to the even 62, while
        // 384 pixels give 187.5 ms and go to the even 188. Rounding halves away from zero would
        // give 63 for the first.
        CutState.TrackScale = c.trackScale;
        EXPECT_EQ(CutState.PixelToMs(c.offset), c.ms) << c.trackScale << " " << c.offset;
    }
    CutState.TrackScale = 0.002;          // 2 ms per pixel
    EXPECT_EQ(CutState.MsToPixel(5), 2);  // 2.5 -> 2
    EXPECT_EQ(CutState.MsToPixel(7), 4);  // 3.5 -> 4
    // -2.5 goes to the even -2, so the result mirrors the positive side.
    EXPECT_EQ(CutState.MsToPixel(-5), -2);
    CutState.TrackScale = 0.1;
    EXPECT_EQ(CutState.MsToPixel(10000), 100);
    // At 100 ms per pixel these are 100.49 and 100.51 pixels. The exact tie at 10050 is left out,
    // since 0.1 has no exact binary form.
    EXPECT_EQ(CutState.MsToPixel(10049), 100);
    EXPECT_EQ(CutState.MsToPixel(10051), 101);
}

TEST_F(CutStateTest, ZeroAndDegenerateScalesGiveDefinedResults) {
    // MsToPixel divides by the scale, so a scale of zero has to be answered with 0 even for the
    // largest time.
    CutState.TrackScale = 0.0;
    EXPECT_EQ(CutState.MsToPixel(0), 0);
    EXPECT_EQ(CutState.MsToPixel(5000), 0);
    EXPECT_EQ(CutState.MsToPixel(std::numeric_limits<int64_t>::max()), 0);
    EXPECT_EQ(CutState.PixelToMs(100), 0);

    CutState.TrackScale = std::numeric_limits<double>::infinity();  // a track 0 pixels wide
    EXPECT_EQ(CutState.MsToPixel(5000), 0);
    EXPECT_EQ(CutState.PixelToMs(0), 0);  // 0 x inf is NaN
    // Three pixels at an infinite scale is an infinite time, which is held at the largest int64_t;
    // converting it directly would be undefined.
    EXPECT_EQ(CutState.PixelToMs(3), std::numeric_limits<int64_t>::max());

    CutState.TrackScale = std::nan("");
    EXPECT_EQ(CutState.PixelToMs(10), 0);
    EXPECT_EQ(CutState.MsToPixel(10), 0);

    // Far beyond any track: kept within the range of widget coordinates.
    CutState.TrackScale = 1e-12;
    // The quotient here is around 9.2e27 pixels, far outside an int32_t. It is limited before the
    // conversion to an integer, and the sign is kept.
    EXPECT_EQ(CutState.MsToPixel(std::numeric_limits<int64_t>::max()), TCutState::kMaxTrackOffset);
    EXPECT_EQ(CutState.MsToPixel(std::numeric_limits<int64_t>::min()), -TCutState::kMaxTrackOffset);
}

// The offset is time x width / duration, cut toward zero: 500 x 632 / 1000 = 316. A duration of 0
// gives 0 instead of a division by zero.
TEST_F(CutStateTest, SlipOffsetTruncatesAndIsZeroWithoutDuration) {
    CutState.SourceDurationMs = 0;
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(500, 632), 0);
    CutState.SourceDurationMs = 1000;
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(500, 632), 316);
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(1, 632), 0);      // 0.632
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(999, 632), 631);  // 631.368
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(1000, 632), 632);
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(-1, 632), 0);  // -0.632 toward zero
}

// Points TMPDIR at a folder of its own for each test, so that the fixed preview name cannot meet a
// file of another run.
class PreviewFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        saved_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp_.path().toLocal8Bit());
    }
    void TearDown() override {
        // A null array means that the variable was not set at all, which differs from being set to
        // an empty value, so it is removed again rather than set.
        if (saved_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved_);
    }
    QTemporaryDir tmp_ = varnek::test::makeTempDir("preview-XXXXXX");
    QByteArray saved_;
};

TEST_F(PreviewFileTest, NameIsInTheTemporaryFolder) {
    EXPECT_EQ(TCutState::TempPreviewName(), QDir(tmp_.path()).filePath("tavrin_AC.wav"));
}

TEST_F(PreviewFileTest, StaleFileIsDeleted) {
    const QString name = TCutState::TempPreviewName();
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    TCutState::DeletePreviewFile(name);
    EXPECT_FALSE(QFileInfo::exists(name));
    TCutState::DeletePreviewFile(name);  // nothing there: nothing happens
    EXPECT_FALSE(QFileInfo::exists(name));
}

TEST_F(PreviewFileTest, PlantedLinkIsRemovedAndItsTargetKept) {
    const QString target = tmp_.filePath("precious.wav");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    const QString name = TCutState::TempPreviewName();
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()),
              0);
    TCutState::DeletePreviewFile(name);
    // exists() follows links and also reports false for a link whose target is gone, so the link
    // itself is tested separately.
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

}  // namespace
