// The waveform on the editor page spans its view. For sources from a few frames to an hour, on
// the smallest, the usual and a large page, the waveform's last column is the view's last, the
// time ruler puts a time t at t / duration x width, and the lines over the waveform, the markers
// and the selection stand where the ruler shows their times.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

#include "SourceFixture.h"

namespace {

// Writes a two-channel 16-bit WAV of `frames` frames at `rate` directly: indexed frames (see
// SourceFixture.h) in its first and its last second, and between them a run of silence left as
// a hole in the file, so that an hour costs no more to write than two seconds.
bool WriteSparseWav(const QString& path, int rate, int64_t frames) {
    const int64_t dataBytes = frames * 4;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    source_test::WriteWavHeader(out, rate, frames);
    constexpr int64_t kHeader = 44;
    const auto writeFrames = [&](int64_t first, int64_t end) {
        if (!f.seek(kHeader + first * 4)) return false;
        for (int64_t i = first; i < end; ++i)
            out << source_test::LeftSample(i) << source_test::RightSample(i);
        return out.status() == QDataStream::Ok;
    };
    const int64_t edge = std::min<int64_t>(rate, frames);
    return writeFrames(0, edge) && f.resize(kHeader + dataBytes) &&
           writeFrames(std::max(edge, frames - rate), frames) && f.error() == QFile::NoError;
}

// The ruler's tick spacings, in milliseconds: the ticks of a time ruler stand at multiples of one.
constexpr int64_t kTickSpacingsMs[] = {
    1,    2,     5,     10,    20,    50,     100,    200,    500,     1000,    2000,
    5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000, 1800000, 3600000, 7200000};

class WaveFitTest : public SourceFixture {
protected:
    // The ruler as the view draws it: the x of each tick along the scale's last row.
    static std::vector<int> Ticks(const QImage& image) {
        std::vector<int> ticks;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, 29) == qRgb(0xFF, 0xFF, 0xFF)) ticks.push_back(x);
        return ticks;
    }

    // The last column in which the waveform is drawn, selected or not; -1 when none is.
    static int LastWaveColumn(const QImage& image) {
        int last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 30; y < image.height() - 4; ++y) {
                const QRgb c = image.pixel(x, y);
                if (c == qRgb(0x4C, 0x59, 0x50) || c == qRgb(0x00, 0xBA, 0x01)) {
                    last = x;
                    break;
                }
            }
        return last;
    }

    // Checks everything on the page that shows a time against the waveform's own ruler.
    void ExpectWaveformSpansTheView(int64_t frames, int rate) {
        TfrmStep1& p = page();
        const int width = p.MMWaveEditX->width();
        ASSERT_EQ(p.imgBack->width(), width);  // a track offset is an x in the view
        const QImage image = p.MMWaveEditX->ControlWindow()->grab().toImage();
        EXPECT_NEAR(LastWaveColumn(image), width - 1, 1);

        const int64_t duration = CutState.SourceDurationMs;
        const std::vector<int> ticks = Ticks(image);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.front(), 0);
        if (duration == 0) {
            // Less than a millisecond, which holds no range of 1 ms: the ruler has its tick for
            // 0 only.
            EXPECT_LT(frames * 1000, rate);
            EXPECT_EQ(ticks.size(), 1u);
            return;
        }
        // Which spacing the ticks stand at, from the first two; then every tick k at time
        // k x spacing stands at that time's share of the width.
        ASSERT_GE(ticks.size(), 2u);
        const double pixelsPerMs = double(width) / double(duration);
        const int64_t spacing = *std::min_element(
            std::begin(kTickSpacingsMs), std::end(kTickSpacingsMs), [&](int64_t a, int64_t b) {
                return std::abs(a * pixelsPerMs - (ticks[1] - ticks[0])) <
                       std::abs(b * pixelsPerMs - (ticks[1] - ticks[0]));
            });
        double xt = 0, tt = 0;
        for (size_t k = 0; k < ticks.size(); ++k) {
            const double t = double(k) * double(spacing);
            EXPECT_NEAR(ticks[k], t * pixelsPerMs, 1.0) << "the tick for " << t << " ms";
            xt += ticks[k] * t;
            tt += t * t;
        }
        // The last tick is within one spacing of the end.
        EXPECT_GE(double(ticks.size()) * double(spacing), double(duration));
        // The ruler's pixels per millisecond, fitted to all its ticks, for times between them.
        const double ruler = xt / tt;
        const auto rulerX = [&](int64_t ms) { return double(ms) * ruler; };
        EXPECT_NEAR(rulerX(duration), width, 1.0) << "the end";
        EXPECT_NEAR(rulerX(duration / 2), CutState.MsToPixel(duration / 2), 1.0) << "the middle";
        EXPECT_NEAR(rulerX(CutState.CutStartMs), p.panel_start->x(), 1.0) << "panel_start";
        EXPECT_NEAR(rulerX(CutState.CutEndMs), p.panel_end->x(), 1.0) << "panel_end";
        EXPECT_NEAR(rulerX(CutState.CutStartMs), p.panel_hit->x(), 1.0) << "the play line";
        ExpectRangeShown();  // markers, selection and lines on the same offsets
        const auto selection = drawnSelection();
        ASSERT_TRUE(selection.has_value());
        EXPECT_NEAR(rulerX(CutState.CutStartMs), selection->first, 1.0) << "the selection";
        // Its last column is the end marker's, within the view.
        EXPECT_NEAR(std::min(rulerX(CutState.CutEndMs), width - 1.0), selection->second, 1.0)
            << "the selection";
    }
};

TEST_F(WaveFitTest, TheWaveformAndTheRangeStandOnTheirTimesAtEveryPageSize) {
    struct Source {
        const char* name;
        int rate;
        int64_t frames;
    };
    // The long sources at 8 kHz, to keep the hour's file to 115 MB of holes.
    const Source sources[] = {
        {"five frames", 44100, 5},   {"300 ms", 44100, 13230},      {"20 s", 44100, 882000},
        {"3 min", 8000, 8000 * 180}, {"60 min", 8000, 8000 * 3600},
    };
    const QSize pages[] = {{720, 550}, {1280, 800}, {2560, 1440}};
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        CreatePages(pages[0].width(), pages[0].height());
        const QString path = tmp_.filePath(QStringLiteral("source.wav"));
        ASSERT_TRUE(WriteSparseWav(path, s.rate, s.frames));
        AddFile(path);
        {
            SCOPED_TRACE("the whole source selected");
            ExpectWaveformSpansTheView(s.frames, s.rate);
        }
        if (CutState.SourceDurationMs > 0) {
            // The range from a quarter to three quarters of the source.
            Put(endEditor(), CutState.SourceDurationMs * 3 / 4);
            Put(startEditor(), CutState.SourceDurationMs / 4);
        }
        for (const QSize& size : pages) {
            SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
            parent_.resize(size);
            Resize(size.width(), size.height());
            ExpectWaveformSpansTheView(s.frames, s.rate);
        }
        FreePages();
        CutState.Reset();
        ASSERT_TRUE(QFile::remove(path));
    }
}

}  // namespace
