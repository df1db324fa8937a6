// What the preview lets the user hear: the page plays into SDL's disk driver,
// which writes every buffer the device takes to a file (32-bit float, the
// source's rate and channels). The source's frames carry their own index, so
// every frame heard names its place in the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <vector>

#include "SourceFixture.h"

namespace {

constexpr int kRate = 44100;
constexpr int64_t kSourceMs = 3000;

QString HeardFile() { return QString::fromLocal8Bit(qgetenv("SDL_DISKAUDIOFILE")); }

qint64 HeardBytes() { return QFileInfo(HeardFile()).size(); }

// The frames heard after byte `from`, by their index in the source; -1 for silence.
std::vector<int64_t> HeardFrames(qint64 from) {
    QFile f(HeardFile());
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    f.seek(from);
    const QByteArray bytes = f.readAll();
    std::vector<int64_t> frames;
    const auto* samples = reinterpret_cast<const float*>(bytes.constData());
    const qsizetype count = bytes.size() / static_cast<qsizetype>(sizeof(float) * 2);
    for (qsizetype i = 0; i < count; ++i) {
        const auto left = static_cast<int16_t>(std::lround(samples[2 * i] * 32768.0f));
        const auto right = static_cast<int16_t>(std::lround(samples[2 * i + 1] * 32768.0f));
        frames.push_back(left == 0 && right == 0 ? -1 : source_test::FrameOf(left, right));
    }
    return frames;
}

using PlaybackDiskTest = SourceFixture;

TEST_F(PlaybackDiskTest, PlayOfARangeStartingAt2sIsHeardFrom2sOn) {
    ASSERT_FALSE(HeardFile().isEmpty());
    CreatePages(672, 550);
    AddSource(kSourceMs, kRate);
    TfrmStep1& p = page();
    Put(endEditor(), 2600);
    Put(startEditor(), 2000);
    ASSERT_EQ(CutState.CutStartMs, 2000);

    const qint64 before = HeardBytes();
    QTest::mouseClick(p.btnPlay, Qt::LeftButton, {}, p.btnPlay->rect().center());
    ASSERT_TRUE(RunUntil([&] { return !p.PlaybackActive; }));
    QTest::qWait(100);  // the device writes out what it took last

    std::vector<int64_t> heard = HeardFrames(before);
    std::vector<int64_t> sound;
    for (int64_t f : heard)
        if (f >= 0) sound.push_back(f);
    ASSERT_FALSE(sound.empty());
    // Nothing before the range start is heard, and from there every frame in order.
    EXPECT_EQ(sound.front(), 2 * kRate);
    for (size_t i = 1; i < sound.size(); ++i) ASSERT_EQ(sound[i], sound[i - 1] + 1) << "at " << i;
    // At least up to the range end, where the play timer stopped it.
    EXPECT_GE(sound.back() + 1, 2600 * kRate / 1000);
    EXPECT_LE(sound.back() + 1, kSourceMs * kRate / 1000);
}

}  // namespace
