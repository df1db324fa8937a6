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
#include "common/Folders.h"
#include "support/HostFolder.h"

namespace {

// One row of the pixel-to-time table: at `trackScale` seconds per pixel, `offset` pixels must come
// out as `ms` milliseconds.
struct PixelCase {
    double trackScale;
    int32_t offset;
    int64_t ms;
};

// The tests write the scale and the duration straight into the global CutState, so each one ends
// by resetting it. Otherwise a NaN scale from one test could decide the result of the next.
class CutStateTest : public ::testing::Test {
protected:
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
    // The scale is set anew for each row because both conversions read it from CutState rather
    // than taking it as a parameter. Row 128 is 128 x 0.48828125 ms = 62.5 ms, and 62 is the even
    // neighbour.
    for (const auto& c : cases) {
        CutState.TrackScale = c.trackScale;
        EXPECT_EQ(CutState.PixelToMs(c.offset), c.ms) << c.trackScale << " " << c.offset;
    }
    CutState.TrackScale = 0.002;          // 2 ms per pixel
    EXPECT_EQ(CutState.MsToPixel(5), 2);  // 2.5 -> 2
    EXPECT_EQ(CutState.MsToPixel(7), 4);  // 3.5 -> 4
    // -2.5 -> -2: a tie goes to the even neighbour below zero as well.
    EXPECT_EQ(CutState.MsToPixel(-5), -2);
    CutState.TrackScale = 0.1;
    EXPECT_EQ(CutState.MsToPixel(10000), 100);
    // 10049 ms is 100.49 pixels and 10051 ms is 100.51; off a tie, the nearer pixel wins.
    EXPECT_EQ(CutState.MsToPixel(10049), 100);
    EXPECT_EQ(CutState.MsToPixel(10051), 101);
}

// MsToPixel divides by the scale and PixelToMs multiplies by it, so zero, infinity and NaN each
// threaten a different direction. Converting NaN or an out-of-range double to an integer is
// undefined in C++, so each case needs a fixed answer.
TEST_F(CutStateTest, ZeroAndDegenerateScalesGiveDefinedResults) {
    CutState.TrackScale = 0.0;
    EXPECT_EQ(CutState.MsToPixel(0), 0);
    EXPECT_EQ(CutState.MsToPixel(5000), 0);
    // Even the largest time gives 0 here: a zero scale means there is no track to place it on, so
    // the result is not the clamped maximum.
    EXPECT_EQ(CutState.MsToPixel(std::numeric_limits<int64_t>::max()), 0);
    EXPECT_EQ(CutState.PixelToMs(100), 0);

    CutState.TrackScale = std::numeric_limits<double>::infinity();  // a track 0 pixels wide
    EXPECT_EQ(CutState.MsToPixel(5000), 0);
    EXPECT_EQ(CutState.PixelToMs(0), 0);  // 0 x inf is NaN
    // 3 x inf is infinite, which is held at the largest time instead of being converted.
    EXPECT_EQ(CutState.PixelToMs(3), std::numeric_limits<int64_t>::max());

    // NaN compares false with everything, so a plain range check would let it through; both
    // directions have to answer 0.
    CutState.TrackScale = std::nan("");
    EXPECT_EQ(CutState.PixelToMs(10), 0);
    EXPECT_EQ(CutState.MsToPixel(10), 0);

    // Far beyond any track: kept within the range of widget coordinates.
    CutState.TrackScale = 1e-12;
    // 1e-12 s per pixel makes this about 9.2e27 pixels, far more than an int32_t holds, so the
    // result stops at the limit, with the sign kept.
    EXPECT_EQ(CutState.MsToPixel(std::numeric_limits<int64_t>::max()), TCutState::kMaxTrackOffset);
    EXPECT_EQ(CutState.MsToPixel(std::numeric_limits<int64_t>::min()), -TCutState::kMaxTrackOffset);
}

// The offset is time x width / duration with the fraction dropped, unlike the rounding of the two
// conversions above. With no duration the division has no meaning and the answer is 0.
TEST_F(CutStateTest, SlipOffsetTruncatesAndIsZeroWithoutDuration) {
    CutState.SourceDurationMs = 0;
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(500, 632), 0);
    CutState.SourceDurationMs = 1000;
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(500, 632), 316);
    // Rounding to nearest would give 1 here; this value tells truncation from rounding.
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(1, 632), 0);      // 0.632
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(999, 632), 631);  // 631.368
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(1000, 632), 632);
    // Rounding down would give -1, a position left of the track.
    EXPECT_EQ(CutState.PlayTimeToSlipOffset(-1, 632), 0);  // -0.632 toward zero
}

// `tmp_` has to be declared before `tmpEnv_`, which takes its path. TearDown runs while the
// members still exist, so the preview folder is removed before the temporary folder that holds it.
class PreviewFileTest : public ::testing::Test {
protected:
    void TearDown() override { RemovePreviewFolder(); }
    QTemporaryDir tmp_ = varnek::test::makeTempDir("preview-XXXXXX");
    varnek::test::ScopedEnv tmpEnv_{"TMPDIR", tmp_.path()};
    varnek::test::ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", nullptr};
};

TEST_F(PreviewFileTest, NameIsInAFolderOfTheProcessInTheRuntimeOrElseTheTemporaryFolder) {
    const QString runtime = tmp_.filePath("runtime");
    ASSERT_TRUE(QDir().mkdir(runtime));
    // The first round passes a null pointer, so the preview must land in the temporary folder; the
    // second names a real runtime folder, which must then be preferred.
    for (const QString* xdg : {static_cast<const QString*>(nullptr), &runtime}) {
        varnek::test::ScopedEnv env("XDG_RUNTIME_DIR", xdg);
        const QString name = TCutState::TempPreviewName();
        const QFileInfo info(name);
        EXPECT_EQ(info.fileName(), "tavrin_AC.wav");
        EXPECT_EQ(QFileInfo(info.absolutePath()).absolutePath(), xdg ? runtime : tmp_.path());
        EXPECT_TRUE(QFileInfo(info.absolutePath()).isDir());
        EXPECT_EQ(TCutState::TempPreviewName(), name);  // one folder for the process
        // The process keeps one folder once it is chosen, so it has to go before the next round's
        // environment can have an effect.
        RemovePreviewFolder();
        EXPECT_FALSE(QFileInfo::exists(info.absolutePath()));
    }
    // A runtime folder that cannot hold it: the temporary folder.
    const QString file = tmp_.filePath("a-file");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The variable now names a plain file, in which no folder can be made.
    varnek::test::ScopedEnv env("XDG_RUNTIME_DIR", file);
    EXPECT_EQ(QFileInfo(QFileInfo(TCutState::TempPreviewName()).absolutePath()).absolutePath(),
              tmp_.path());
}

TEST_F(PreviewFileTest, APreviewTheRuntimeFolderHasNoRoomForGoesToTheTemporaryFolder) {
    const QString runtime = tmp_.filePath("runtime");
    const QString temp = tmp_.filePath("temp");
    ASSERT_TRUE(QDir().mkdir(runtime));
    ASSERT_TRUE(QDir().mkdir(temp));
    varnek::test::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
    varnek::test::ScopedEnv tmpdir("TMPDIR", temp);
    // The preview lies in a folder of the process inside the chosen one, so the chosen folder is
    // two levels above the file name.
    const auto base = [](const QString& name) {
        return QFileInfo(QFileInfo(name).absolutePath()).absolutePath();
    };
    const QString small = TCutState::TempPreviewName(60 * 1000);  // a minute has room
    EXPECT_EQ(base(small), runtime);
    // A thousand years of preview: no file system here has room for it.
    const QString huge = TCutState::TempPreviewName(int64_t(1000) * 365 * 24 * 3600 * 1000);
    // The temporary folder is the last choice: it is taken although it has no room for this length
    // either.
    EXPECT_EQ(base(huge), temp);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(small).absolutePath()));  // the first folder went
    // Without a length there is nothing to measure, so the call must not move the preview back to
    // the runtime folder.
    EXPECT_EQ(TCutState::TempPreviewName(), huge);  // and the preview stays where it went
}

// Remembering the folder's name is not enough: a later call has to notice that the folder is gone
// and create it, or writing the preview would fail.
TEST_F(PreviewFileTest, AFolderRemovedMeanwhileIsMadeAgain) {
    const QString folder = QFileInfo(TCutState::TempPreviewName()).absolutePath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(QFileInfo(QFileInfo(TCutState::TempPreviewName()).absolutePath()).isDir());
}

TEST_F(PreviewFileTest, ADiscardedPreviewFreesItsNameAtOnceAndALinkKeepsItsTarget) {
    const QString name = TCutState::TempPreviewName();
    const QString target = tmp_.filePath("precious.wav");
    for (const QString& file : {name, target}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
    }
    DiscardPreviewFile(name);
    EXPECT_FALSE(QFileInfo::exists(name));
    // symlink fails when the name is taken, so its success also shows that the discard freed the
    // name before returning.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()),
              0);
    DiscardPreviewFile(name);  // waits for the removal of the one before
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    DiscardPreviewFile(name);  // nothing there: nothing happens
    const QString folder = QFileInfo(name).absolutePath();
    RemovePreviewFolder();  // after the last removal has ended
    EXPECT_FALSE(QFileInfo::exists(folder));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("RIFF"));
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
    // isSymLink looks at the name itself, while exists follows a link to its target; the two
    // checks together show that nothing is left under the name.
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));
}

}  // namespace
