// MMWaveEditX.ocx through the page's wrapper: registration and creation by class id, opening
// files, the zoom and scroll facts the page's fit relies on, the selection made by sent mouse
// messages, what is repainted, and the events.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "PageFit.h"
#include "WaveFixtures.h"
#include "ZoomModel.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"
#include "support/HostFolder.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Message.h"
#include "varnek/platform/Registry.h"

namespace {

namespace vp = varnek::platform;
using mmwaveeditx::test::writeTone;
using mmwaveeditx::test::writeWave;
namespace wave = mmwaveeditx::test;
using QORMMWAVEEDITXLib_TLB::EOleException;
using QORMMWAVEEDITXLib_TLB::TQORMMWaveEditX;

const QString kClsid = QString::fromLatin1(QORMMWAVEEDITXLib_TLB::CLASS_MMWaveEditX);
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr float kOneSamplePerPixel = mmwaveeditx::ZoomModel::kOneSamplePerPixel;

QString componentFile() { return varnek::test::builtHostFolder() + "MMWaveEditX.ocx"; }

using mmwaveeditx::test::AdjustWidth;

// What the page's SetSelectedRect sends.
void SetSelectedRect(TQORMMWaveEditX& view, int x1, int x2) {
    x2 = std::min(x2, view.width() - 1);
    vp::sendMessage(view.ControlWindow(), vp::WM_LBUTTONDOWN, vp::MK_LBUTTON,
                    vp::makeLParam(x1, 0));
    vp::sendMessage(view.ControlWindow(), vp::WM_MOUSEMOVE, vp::MK_LBUTTON, vp::makeLParam(x2, 0));
    view.repaint();
    vp::processMessages();
}

int32_t scrollMax(TQORMMWaveEditX& view) {
    int32_t a = -1, b = -1;
    view.GetScrollRange(a, b);
    EXPECT_EQ(a, 0);
    return b;
}

QImage shot(TQORMMWaveEditX& view) { return view.ControlWindow()->grab().toImage(); }

// The row just under the time scale: background there, never the tone (amplitude 0.5).
int backgroundRow() { return 30 + 2; }
const QRgb kSelectBk = qRgb(0x33, 0x33, 0x33);
const QRgb kBack = qRgb(0x80, 0x00, 0x00);

// Columns whose background row has the selection's colour, as [first, last], or {-1, -1}.
std::pair<int, int> selectedSpan(const QImage& image) {
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, backgroundRow()) == kSelectBk) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

// Columns in which the first channel's lane shows the (unselected) waveform colour.
int litColumns(const QImage& image) {
    int lit = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 31; y < 106; ++y)
            if (image.pixel(x, y) == qRgb(0x4C, 0x59, 0x50)) {
                ++lit;
                break;
            }
    return lit;
}

class WaveEditXTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QString error;
        ASSERT_TRUE(vp::registerComponentFile(componentFile(), false, &error))
            << error.toStdString();
    }

    std::unique_ptr<TQORMMWaveEditX> make() {
        auto view = std::make_unique<TQORMMWaveEditX>(nullptr);
        view->show();
        vp::processMessages();
        return view;
    }

    QString tone(const QString& name, int64_t frames, int format = kWav16, int channels = 2,
                 int rate = 44100) {
        const QString path = dir_.path() + "/" + name;
        EXPECT_TRUE(writeTone(path, format, channels, rate, frames));
        return path;
    }

    QTemporaryDir dir_ = varnek::test::makeTempDir("mmwaveeditx-XXXXXX");
    varnek::test::ScopedRegistry registry_{dir_};
};

TEST_F(WaveEditXTest, RegistersItsOwnFileAndIsCreatedThroughTheWrapper) {
    const auto path = vp::Registry().value(vp::inprocServerKey(kClsid));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, QFileInfo(componentFile()).canonicalFilePath());
    auto view = make();
    ASSERT_NE(view->ControlWindow(), nullptr);
    EXPECT_EQ(view->ControlWindow()->parentWidget(), view.get());
    // The stored extent gives 476 x 188 pixels, and the control fills its wrapper.
    EXPECT_EQ(view->size(), QSize(476, 188));
    view->resize(300, 120);
    EXPECT_EQ(view->ControlWindow()->geometry(), QRect(0, 0, 300, 120));
    view->setEnabled(false);
    EXPECT_FALSE(view->ControlWindow()->isEnabled());

    // A hidden control is fitted at the size it was given.
    TQORMMWaveEditX hidden(nullptr);
    hidden.resize(200, 100);
    hidden.OpenWaveFile(tone("t.wav", 44100));
    AdjustWidth(hidden);
    EXPECT_EQ(hidden.ControlWindow()->width(), 200);
    EXPECT_EQ(scrollMax(hidden), 0);
    hidden.ZoomInTo(static_cast<float>(hidden.GetZoomStep() - 1));
    EXPECT_GT(scrollMax(hidden), 0);
}

TEST_F(WaveEditXTest, CreationFailsWhenTheClassIsNotRegistered) {
    QString error;
    ASSERT_TRUE(vp::registerComponentFile(componentFile(), true, &error)) << error.toStdString();
    EXPECT_FALSE(vp::Registry().keyExists(vp::classKey(kClsid)));
    EXPECT_THROW(TQORMMWaveEditX(nullptr), EOleException);
}

TEST_F(WaveEditXTest, AMalformedStoredStateIsRefused) {
    QByteArray state = QORMMWAVEEDITXLib_TLB::DesignTimeState();
    state.chop(1);
    EXPECT_THROW(TQORMMWaveEditX(nullptr, "MMWaveEditX", state), EOleException);
}

TEST_F(WaveEditXTest, PropertiesComeFromTheStoredStateAndCanBeChanged) {
    auto view = make();
    EXPECT_EQ(view->GetProperty(1).value<QColor>(), QColor(0x4C, 0x59, 0x50));
    EXPECT_EQ(view->GetProperty(15).value<QColor>(), QColor(0x00, 0xBA, 0x01));
    EXPECT_EQ(view->GetProperty(10).toInt(), 30);
    EXPECT_EQ(view->GetProperty(-501).value<QColor>(), QColor(0x80, 0, 0));
    EXPECT_EQ(view->GetProperty(-512).metaType().id(), QMetaType::QFont);
    view->SetProperty(16, QColor(1, 2, 3));
    EXPECT_EQ(view->GetProperty(16).value<QColor>(), QColor(1, 2, 3));
    view->SetProperty(10, 20);
    EXPECT_EQ(view->GetProperty(10).toInt(), 20);
    EXPECT_THROW(view->SetProperty(9, 0), EOleException);
    EXPECT_EQ(view->GetProperty(9).toInt(), 80);
    EXPECT_THROW(view->GetProperty(19), EOleException);
}

TEST_F(WaveEditXTest, OpensEveryWaveFormatAndRaisesItsEvents) {
    const struct {
        const char* name;
        int format;
    } formats[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"s16.wav", kWav16},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW},
        {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
        {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},
        {"ext.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    };
    auto view = make();
    std::vector<QString> messages;
    std::vector<int> progress;
    view->OnMessage = [&](const QString& m) { messages.push_back(m); };
    view->OnProgressIndicator = [&](int p) { progress.push_back(p); };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const QString path = tone(f.name, 22050, f.format);
        messages.clear();
        progress.clear();
        ASSERT_NO_THROW(view->OpenWaveFile(path));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains(f.name));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 100);
        // Half a second at 44.1 kHz is wider than the view at one sample per pixel; fitted, the
        // tone shows in every column. (ADPCM files end in a whole block of frames.)
        view->ZoomInTo(kOneSamplePerPixel);
        EXPECT_GE(scrollMax(*view), 22050 - 476);
        EXPECT_LE(scrollMax(*view), 22050 + 2048 - 476);
        AdjustWidth(*view);
        EXPECT_EQ(litColumns(shot(*view)), 476);
    }
}

TEST_F(WaveEditXTest, BadFilesRaiseAnErrorAndLeaveTheViewAsItWas) {
    auto view = make();
    view->OpenWaveFile(tone("good.wav", 44100));
    AdjustWidth(*view);
    SetSelectedRect(*view, 100, 200);
    const int32_t step = view->GetZoomStep();
    const QImage before = shot(*view);

    const QByteArray good = mmwaveeditx::test::pcm16File(2, 44100, 1000, 4000);
    QByteArray random(4096, '\0');
    QRandomGenerator rng(5);
    for (auto& c : random) c = static_cast<char>(rng.bounded(256));
    random.replace(0, 4, "RIFF");
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated header", good.left(30)},
        {"no samples", mmwaveeditx::test::pcm16File(2, 44100, 0, 0)},
        {"random bytes", random},
        {"a format libsndfile does not read",
         good.left(20) + QByteArray("\x34\x12", 2) + good.mid(22)},
    };
    for (const auto& c : cases) {
        const QString path = dir_.path() + "/bad.wav";
        ASSERT_TRUE(mmwaveeditx::test::writeAll(path, c.bytes));
        EXPECT_THROW(view->OpenWaveFile(path), EOleException) << c.what;
        EXPECT_EQ(view->GetZoomStep(), step) << c.what;
        EXPECT_EQ(shot(*view), before) << c.what;
    }
    EXPECT_THROW(view->OpenWaveFile(dir_.path() + "/missing.wav"), EOleException);
    EXPECT_THROW(view->OpenWaveFile(dir_.path()), EOleException);  // a folder
    EXPECT_THROW(view->OpenWaveFile("/dev/zero"), EOleException);
    // A named pipe is refused at once, not waited on for a writer.
    const QString fifo = dir_.path() + "/pipe.wav";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(view->OpenWaveFile(fifo), EOleException);
    EXPECT_EQ(shot(*view), before);
}

TEST_F(WaveEditXTest, ARecordingThatStoppedEarlyShowsWhatTheFileHolds) {
    // 1000 stereo frames and half a frame present, 40000 bytes claimed.
    const QString path = dir_.path() + "/stopped.wav";
    ASSERT_TRUE(mmwaveeditx::test::writeAll(
        path, mmwaveeditx::test::pcm16File(2, 44100, 1000, 40000) + QByteArray(2, '\1')));
    auto view = make();
    ASSERT_NO_THROW(view->OpenWaveFile(path));
    // At one sample per pixel the 476-pixel view scrolls over the 1000 whole frames.
    view->ZoomInTo(kOneSamplePerPixel);
    EXPECT_EQ(scrollMax(*view), 1000 - 476);
}

TEST_F(WaveEditXTest, ScrollRangeIsPositiveExactlyWhenTheWaveformIsWiderThanTheView) {
    auto view = make();
    view->OpenWaveFile(tone("t.wav", 100000));
    int32_t last = INT32_MAX;
    bool sawFit = false;
    // Every quarter of an octave, from the finest step to the coarsest.
    constexpr int kStride = mmwaveeditx::ZoomModel::kStepsPerOctave / 4;
    for (int step = 0; step < mmwaveeditx::ZoomModel::kStepCount; step += kStride) {
        view->ZoomOutTo(static_cast<float>(step));
        ASSERT_EQ(view->GetZoomStep(), step);
        const int32_t b = scrollMax(*view);
        EXPECT_LE(b, last);  // a higher step shows more per pixel
        last = b;
        // The tracker strip is filled to the right edge only while the whole file is in view.
        const QImage image = shot(*view);
        const bool wholeInView = image.pixel(475, 186) == qRgb(0x99, 0x99, 0x99);
        EXPECT_EQ(b > 0, !wholeInView) << step;
        sawFit |= b == 0;
    }
    EXPECT_TRUE(sawFit);
    EXPECT_EQ(last, 0);
}

TEST_F(WaveEditXTest, TheFitEndsAtTheFinestStepThatShowsTheWholeFile) {
    auto view = make();
    for (const int64_t frames : {int64_t(1), int64_t(5), int64_t(300), int64_t(476), int64_t(477),
                                 int64_t(50000), int64_t(44100 * 30)}) {
        SCOPED_TRACE(frames);
        view->resize(476, 188);
        view->OpenWaveFile(tone(QString("f%1.wav").arg(frames), frames, kWav16, 1));
        // The file opens at the step the fit ends at, so that the fit takes two steps; so does
        // a fitted view after a resize.
        const int32_t opened = view->GetZoomStep();
        AdjustWidth(*view);
        EXPECT_EQ(view->GetZoomStep(), opened);
        view->resize(1000, 188);
        const int32_t resized = view->GetZoomStep();
        EXPECT_LT(resized, opened);
        AdjustWidth(*view);
        EXPECT_EQ(view->GetZoomStep(), resized);
        view->resize(476, 188);
        const int32_t n = view->GetZoomStep();
        EXPECT_EQ(n, opened);
        // From far off, the fit ends at the same step.
        view->ZoomOutTo(static_cast<float>(n + 4000));
        AdjustWidth(*view);
        EXPECT_EQ(view->GetZoomStep(), n);
        EXPECT_EQ(scrollMax(*view), 0);
        // One step finer the waveform is one column wider than the view: it ended in its last
        // column.
        ASSERT_GT(n, 0);
        view->ZoomInTo(static_cast<float>(n - 1));
        EXPECT_EQ(scrollMax(*view), 1);
        view->ZoomOutTo(static_cast<float>(n));
    }
    // The page's descent passes 0 - 1 as an unsigned count: it clamps to the coarsest step.
    view->ZoomInTo(4294967295.0f);
    EXPECT_EQ(view->GetZoomStep(), mmwaveeditx::ZoomModel::kStepCount - 1);
    EXPECT_THROW(view->ZoomInTo(std::nanf("")), EOleException);
}

// A single loud frame in silence shows in exactly the columns whose frames hold it, at
// fractional samples per pixel below one, between one and a block, and above a block.
TEST_F(WaveEditXTest, AColumnShowsThePeakOfExactlyItsOwnFrames) {
    struct Case {
        int64_t frames;
        int width;
    };
    const Case cases[] = {{5, 476}, {24000, 476}, {882000, 1260}, {7938000, 2520}};
    auto view = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames in " << c.width << " pixels");
        // The loud frame stands in the middle of column width / 2 (of frames / width).
        const int target = c.width / 2;
        const auto spike = static_cast<int64_t>((target + 0.5) * double(c.frames) / c.width);
        std::vector<int16_t> samples(static_cast<size_t>(c.frames * 2), 0);
        samples[static_cast<size_t>(spike * 2)] = 30000;
        samples[static_cast<size_t>(spike * 2 + 1)] = -30000;
        const QString path = dir_.path() + QString("/spike%1.wav").arg(c.frames);
        ASSERT_TRUE(writeWave(path, kWav16, 2, 44100, samples));
        view->resize(c.width, 188);
        view->OpenWaveFile(path);
        AdjustWidth(*view);
        const QImage image = shot(*view);
        // Columns whose first lane shows the waveform well above its zero line (row 68).
        std::vector<int> loud;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 31; y < 50; ++y)
                if (image.pixel(x, y) == qRgb(0x4C, 0x59, 0x50)) {
                    loud.push_back(x);
                    break;
                }
        if (c.frames < c.width) {
            // Each frame spans width / frames columns.
            ASSERT_FALSE(loud.empty());
            const double from = double(spike) * c.width / c.frames;
            const double to = double(spike + 1) * c.width / c.frames;
            EXPECT_NEAR(loud.front(), from, 1.5);
            EXPECT_NEAR(loud.back(), to - 1, 1.5);
            EXPECT_EQ(loud.back() - loud.front() + 1, static_cast<int>(loud.size()));
        } else {
            EXPECT_EQ(loud, std::vector<int>{target});
        }
    }
}

TEST_F(WaveEditXTest, SentMessagesSelectAlsoWhileDisabledAndUserInputDoesNot) {
    auto view = make();
    view->OpenWaveFile(tone("t.wav", 44100));
    AdjustWidth(*view);
    SetSelectedRect(*view, 0, 476);
    EXPECT_EQ(selectedSpan(shot(*view)), std::make_pair(0, 475));

    view->setEnabled(false);
    SetSelectedRect(*view, 120, 80);  // a drag to the left
    EXPECT_EQ(selectedSpan(shot(*view)), std::make_pair(80, 120));
    SetSelectedRect(*view, 200, 300);
    EXPECT_EQ(selectedSpan(shot(*view)), std::make_pair(200, 300));

    // The user's own press and drag reach a disabled control and change nothing.
    const QImage before = shot(*view);
    QWidget* w = view->ControlWindow();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 50), w->mapToGlobal(QPointF(10, 50)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 50), w->mapToGlobal(QPointF(60, 50)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &move);
    view->repaint();
    EXPECT_EQ(shot(*view), before);

    // Enabled, the same input selects.
    view->setEnabled(true);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &move);
    EXPECT_EQ(selectedSpan(shot(*view)), std::make_pair(10, 60));
    // A move without the left button selects nothing more.
    vp::sendMessage(w, vp::WM_MOUSEMOVE, 0, vp::makeLParam(400, 0));
    EXPECT_EQ(selectedSpan(shot(*view)), std::make_pair(10, 60));
}

// Collects the rectangles the control is asked to repaint.
class PaintSpy : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

TEST_F(WaveEditXTest, ASelectionChangeRepaintsOnlyTheColumnsThatChanged) {
    auto view = make();
    view->OpenWaveFile(tone("t.wav", 44100));
    AdjustWidth(*view);
    view->setEnabled(false);
    SetSelectedRect(*view, 100, 200);
    vp::processMessages();
    PaintSpy spy;
    view->ControlWindow()->installEventFilter(&spy);
    vp::sendMessage(view->ControlWindow(), vp::WM_MOUSEMOVE, vp::MK_LBUTTON,
                    vp::makeLParam(230, 0));
    vp::processMessages();
    view->ControlWindow()->removeEventFilter(&spy);
    ASSERT_FALSE(spy.painted.isEmpty());
    const QRect bounds = spy.painted.boundingRect();
    EXPECT_GE(bounds.left(), 201);
    EXPECT_LE(bounds.right(), 230);
    EXPECT_GE(bounds.top(), 30);  // not the time scale
    EXPECT_EQ(selectedSpan(shot(*view)), std::make_pair(100, 230));
}

TEST_F(WaveEditXTest, ReopeningTheUnchangedFileUsesItsOverview) {
    auto view = make();
    int reads = 0;
    view->OnProgressIndicator = [&](int p) { reads += p == 0; };
    const QString path = tone("t.wav", 44100 * 3);
    view->OpenWaveFile(path);
    EXPECT_EQ(reads, 1);
    view->resize(300, 188);  // the page re-opens the preview at every size change
    view->OpenWaveFile(path);
    EXPECT_EQ(reads, 1);
    AdjustWidth(*view);
    EXPECT_EQ(scrollMax(*view), 0);

    // A new file under the same path is read again, and its content is shown.
    ASSERT_TRUE(writeTone(path, kWav16, 2, 44100, 44100 * 3, 441.0, 0.05));
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    view->OpenWaveFile(path);
    EXPECT_EQ(reads, 2);
    AdjustWidth(*view);
    const QImage image = shot(*view);
    int loud = 0;
    for (int x = 0; x < image.width(); ++x)
        loud += image.pixel(x, 30 + 20) == qRgb(0x4C, 0x59, 0x50);
    EXPECT_EQ(loud, 0);  // the quiet tone does not reach that row
    // Fitted, the waveform fills the view to its last column, and as every column holds
    // several periods of the steady tone, each shows the same peaks.
    ASSERT_EQ(image.width(), 300);
    const auto extent = [&](int x) {
        int top = -1, bottom = -1;
        for (int y = 31; y < 106; ++y)
            if (image.pixel(x, y) == qRgb(0x4C, 0x59, 0x50)) {
                if (top < 0) top = y;
                bottom = y;
            }
        return std::make_pair(top, bottom);
    };
    const auto first = extent(0);
    EXPECT_GT(first.second, first.first);
    for (int x = 0; x < image.width(); ++x) EXPECT_EQ(extent(x), first) << x;
}

// A file carrying the engine's peak chunk is shown from it, without a read of its samples, and
// looks exactly as the same samples do without the chunk.
TEST_F(WaveEditXTest, AFileWithItsPeakChunkLooksAsItsSamples) {
    std::vector<int16_t> samples = wave::tone(2, 44100, 44100 * 20, 441.0, 0.9);
    for (size_t i = 0; i < samples.size(); ++i)  // a swell, so that every column differs
        samples[i] = static_cast<int16_t>(samples[i] * double(i) / double(samples.size()));
    const QString plain = dir_.path() + "/plain.wav";
    const QString stored = dir_.path() + "/stored.wav";
    ASSERT_TRUE(writeWave(plain, kWav16, 2, 44100, samples));
    ASSERT_TRUE(writeWave(stored, kWav16, 2, 44100, samples));
    ASSERT_TRUE(wave::appendPeakChunk(stored, 2, samples));

    auto view = make();
    std::vector<int> progress;
    view->OnProgressIndicator = [&](int p) { progress.push_back(p); };
    view->OpenWaveFile(plain);
    AdjustWidth(*view);
    const QImage scanned = shot(*view);
    progress.clear();
    view->OpenWaveFile(stored);
    EXPECT_EQ(progress, (std::vector<int>{0, 100}));
    AdjustWidth(*view);
    EXPECT_TRUE(shot(*view) == scanned);
    EXPECT_GE(litColumns(scanned), 400);
}

TEST_F(WaveEditXTest, ScreenshotOfAToneWithASelection) {
    auto view = make();
    // A slow tone, so that its shape shows at this zoom.
    const QString path = dir_.path() + "/tone.wav";
    ASSERT_TRUE(writeTone(path, kWav16, 2, 44100, 44100 * 2, 3.0, 0.8));
    view->OpenWaveFile(path);
    AdjustWidth(*view);
    view->setEnabled(false);
    SetSelectedRect(*view, 150, 320);
    const QImage image = shot(*view);
    const QString folder = QString::fromLocal8Bit(qgetenv("VARNEK_ARTIFACTS"));
    ASSERT_FALSE(folder.isEmpty());
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(folder + "/mmwaveeditx.png"));

    // Every selected column differs from every unselected one in its background and wave.
    for (int x = 0; x < image.width(); ++x) {
        const bool selected = x >= 150 && x <= 320;
        EXPECT_EQ(image.pixel(x, backgroundRow()), selected ? kSelectBk : kBack) << x;
    }
    int green = 0, grey = 0, misplaced = 0;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 30; y < 184; ++y) {
            const QRgb p = image.pixel(x, y);
            const bool selected = x >= 150 && x <= 320;
            if (p == qRgb(0x00, 0xBA, 0x01)) {
                ++green;
                misplaced += !selected;
            } else if (p == qRgb(0x4C, 0x59, 0x50)) {
                ++grey;
                misplaced += selected;
            }
        }
    EXPECT_GT(green, 500);
    EXPECT_GT(grey, 500);
    EXPECT_EQ(misplaced, 0);
    // The time scale has its background and white ticks.
    EXPECT_EQ(image.pixel(image.width() / 2, 2), qRgb(0x99, 0x99, 0x99));
    int ticks = 0;
    for (int x = 0; x < image.width(); ++x) ticks += image.pixel(x, 29) == qRgb(0xFF, 0xFF, 0xFF);
    EXPECT_GE(ticks, 476 / 80);
}

}  // namespace
