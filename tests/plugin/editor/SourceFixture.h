#pragma once
// The pages with a source loaded, for the range and playback tests: a
// two-channel 16-bit WAV written in the set-up (it is its own preview), added
// through the Add button with the open dialog answered, and helpers that drive the page as a user
// does (mouse on the markers and the slider, typed times) and read back what
// it shows (the range on the track, the waveform's selection).

#include <gtest/gtest.h>

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "PageFixture.h"
// GCC 12 warns, wrongly, that the std::optional<QString> the scripted dialogs
// hand back may be used uninitialized once it is inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "PageMedia.h"
#pragma GCC diagnostic pop
#include "common/TimeText.h"
#include "editor/DateTime.h"
#include "engines/GlobalPlayer.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Timer.h"
#include "varnek/skin/SkinButton.h"

namespace source_test {

// Frame i of a fixture carries its own index: the left sample is i mod 32768
// shifted into the signed range, the right one i div 32768 + 1, so that no
// frame is silent and every frame heard names its place in the file.
inline int16_t LeftSample(int64_t frame) { return static_cast<int16_t>(frame % 32768 - 16384); }
inline int16_t RightSample(int64_t frame) { return static_cast<int16_t>(frame / 32768 + 1); }
inline int64_t FrameOf(int16_t left, int16_t right) {
    return (static_cast<int64_t>(right) - 1) * 32768 + (left + 16384);
}

// The 44-byte header of a two-channel 16-bit PCM WAV of `frames` frames at `rate`, written to a
// little-endian stream.
inline void WriteWavHeader(QDataStream& out, int rate, int64_t frames) {
    const auto dataBytes = static_cast<uint32_t>(frames * 4);
    out.writeRawData("RIFF", 4);
    out << static_cast<uint32_t>(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << uint32_t(16) << uint16_t(1) << uint16_t(2) << static_cast<uint32_t>(rate)
        << static_cast<uint32_t>(rate * 4) << uint16_t(4) << uint16_t(16);
    out.writeRawData("data", 4);
    out << dataBytes;
}

// Writes a two-channel 16-bit PCM WAV of `durationMs` at `rate`.
inline bool WriteIndexedWav(const QString& path, int rate, int64_t durationMs) {
    const int64_t frames = static_cast<int64_t>(rate) * durationMs / 1000;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    WriteWavHeader(out, rate, frames);
    for (int64_t i = 0; i < frames; ++i) out << LeftSample(i) << RightSample(i);
    return out.status() == QDataStream::Ok && f.error() == QFile::NoError;
}

}  // namespace source_test

class SourceFixture : public PagesFixture {
protected:
    void TearDown() override {
        varnek::platform::setDialogService(nullptr);
        PagesFixture::TearDown();
    }

    // Adds `path` through the Add button, the open dialog answering with it.
    void AddFile(const QString& path) {
        dialogs_.openAnswers.push_back(path);
        varnek::platform::setDialogService(
            std::make_unique<varnek::test::ScriptedDialogs>(&dialogs_));
        QTest::mouseClick(page().btnAddFile, Qt::LeftButton, {},
                          page().btnAddFile->rect().center());
        ASSERT_TRUE(dialogs_.boxes.empty()) << dialogs_.boxes.front().text.toStdString();
        ASSERT_NE(CutState.PlayerHandle, 0);
    }

    // Writes a source of `durationMs` and adds it through the Add button.
    void AddSource(int64_t durationMs, int rate = 8000, const QString& name = "source.wav") {
        const QString path = tmp_.filePath(name);
        ASSERT_TRUE(source_test::WriteIndexedWav(path, rate, durationMs));
        ASSERT_NO_FATAL_FAILURE(AddFile(path));
        ASSERT_EQ(CutState.SourceDurationMs, durationMs);
    }

    TfrmStep1& page() { return *frmStep1; }
    TNewDateTime& startEditor() { return *CutState.StartTimeEditor; }
    TNewDateTime& endEditor() { return *CutState.EndTimeEditor; }

    // Types `text` into a field as a user does: a click selects its text, the
    // keys replace it, and the focus moves on.
    static void Type(varnek::platform::Edit* field, const QString& text) {
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        QTest::keyClicks(field, text);
    }

    // Writes a time as the page itself does after a load or a re-layout:
    // with the change report on, so that the change handler runs.
    static void Put(TNewDateTime& editor, int64_t ms) {
        editor.SetNotify(true);
        editor.SetValue(ms);
    }

    // A drag with the left button: press at the image's centre, move by `dx`
    // in `steps` moves (each relative to where the image stands then), release.
    static void Drag(varnek::platform::Image* img, int dx, int steps = 1) {
        const QPoint grab = img->rect().center();
        QTest::mousePress(img, Qt::LeftButton, {}, grab);
        const int step = dx / steps;
        int moved = 0;
        for (int i = 0; i < steps; ++i) {
            const int d = i + 1 == steps ? dx - moved : step;
            QTest::mouseMove(img, grab + QPoint(d, 0));
            moved += d;
        }
        QTest::mouseRelease(img, Qt::LeftButton, {}, grab);
    }

    int centre(const QWidget* w) const { return w->x() + w->width() / 2; }
    // Marker and slider positions as track offsets (from the left of imgBack to their centres).
    int beginOffset() { return page().imgBegin->x() - page().MarkerMinLeft; }
    int endOffset() { return page().imgEnd->x() - page().MarkerMinLeft; }

    // The waveform view's selected columns [first, last] as it draws them
    // (the background or the waveform in the selection's colours).
    std::optional<std::pair<int, int>> drawnSelection() {
        QWidget* view = page().MMWaveEditX->ControlWindow();
        const QImage image = view->grab().toImage();
        const QRgb selectedBack = qRgb(0x33, 0x33, 0x33);
        const QRgb selectedWave = qRgb(0x00, 0xBA, 0x01);
        std::optional<std::pair<int, int>> span;
        for (int x = 0; x < image.width(); ++x) {
            bool selected = false;
            for (int y = 0; y < image.height() && !selected; ++y) {
                const QRgb c = image.pixel(x, y) & 0xFFFFFF;
                selected = c == (selectedBack & 0xFFFFFF) || c == (selectedWave & 0xFFFFFF);
            }
            if (!selected) continue;
            if (!span) span = std::make_pair(x, x);
            span->second = x;
        }
        return span;
    }

    // What the screen shows of the waveform view (the window's backing store,
    // as the partial repaints left it) equals a fresh rendering of it, but for
    // the lines that stand over it.
    void ExpectViewOnScreenUpToDate() {
        varnek::platform::processMessages();
        TfrmStep1& p = page();
        QWidget* view = p.MMWaveEditX->ControlWindow();
        QWidget* top = view->window();
        const QPoint at = view->mapTo(top, QPoint(0, 0));
        const QImage screen =
            QGuiApplication::primaryScreen()
                ->grabWindow(top->winId(), at.x(), at.y(), view->width(), view->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(screen.size(), fresh.size());
        auto underALine = [&](int x, int y) {
            for (QWidget* line : {p.panel_start, p.panel_end, p.panel_hit})
                if (line->isVisible() && line->geometry().contains(x, y)) return true;
            return false;
        };
        std::set<int> columns;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x)
                if (!underALine(x, y) && screen.pixel(x, y) != fresh.pixel(x, y)) columns.insert(x);
        EXPECT_TRUE(columns.empty())
            << "stale columns from " << *columns.begin() << " to " << *columns.rbegin();
    }

    // Everything that shows the range agrees with CutStartMs and CutEndMs.
    void ExpectRangeShown() {
        TfrmStep1& p = page();
        const int64_t start = CutState.CutStartMs;
        const int64_t end = CutState.CutEndMs;
        EXPECT_GE(start, 0);
        EXPECT_GE(end, start + 1);
        EXPECT_LE(end, CutState.SourceDurationMs);
        EXPECT_EQ(startEditor().GetValue(), start);
        EXPECT_EQ(endEditor().GetValue(), end);
        EXPECT_EQ(p.lblLength->caption(), MsToTimeText(end - start));
        EXPECT_EQ(p.panel_start->x(), CutState.MsToPixel(start));
        EXPECT_EQ(p.panel_end->x(), CutState.MsToPixel(end));
        EXPECT_EQ(p.imgDuring->x(), centre(p.imgBegin));
        EXPECT_EQ(p.imgDuring->width(), p.imgEnd->x() - p.imgBegin->x());
        EXPECT_GE(p.imgBegin->x(), p.MarkerMinLeft);
        EXPECT_LE(p.imgBegin->x(), p.imgEnd->x());
        EXPECT_LE(p.imgEnd->x(), p.MarkerMaxLeft);
        const auto selection = drawnSelection();
        ASSERT_TRUE(selection.has_value());
        EXPECT_EQ(selection->first, p.panel_start->x());
        EXPECT_EQ(selection->second, std::min(p.panel_end->x(), p.MMWaveEditX->width() - 1));
    }

    // Lets the page run (timer ticks included) until `done` or `ms` have passed.
    static bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms) return false;
            QTest::qWait(5);
        }
        return true;
    }

    varnek::test::ScriptedDialogs::Log dialogs_;
};
