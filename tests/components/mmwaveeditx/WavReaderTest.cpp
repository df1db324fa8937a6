// The wave reader over libsndfile and the overview built from it: a tone written in each
// format reads back as the same samples, and the overview equals a plain min/max of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <random>

#include "PeakOverview.h"
#include "WavReader.h"
#include "WaveFixtures.h"
#include "support/HostFolder.h"

namespace mmwaveeditx {
namespace {

struct Format {
    const char* name;
    int format;
    int tolerance;  // largest sample error the format's coding allows
};

const Format kFormats[] = {
    {"pcm_u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 256},
    {"pcm_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0},
    {"pcm_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0},
    {"pcm_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 0},
    {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
    {"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1},
    {"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1024},
    {"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1024},
    {"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 4096},
    {"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 4096},
    {"wavex_pcm_16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 0},
    {"wavex_float", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 1},
    {"rf64_pcm_16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 0},
    {"rf64_pcm_24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 0},
};

class WavReaderTest : public ::testing::TestWithParam<Format> {
protected:
    QTemporaryDir dir_ = varnek::test::makeTempDir("mmwaveeditx-reader-XXXXXX");
};

TEST_P(WavReaderTest, ReadsBackTheSamplesWritten) {
    const Format& f = GetParam();
    const int channels = 2, rate = 22050;
    const int64_t frames = 9000;
    const auto samples = test::tone(channels, rate, frames, 330.0, 0.6);
    const QString path = dir_.path() + "/t.wav";
    ASSERT_TRUE(test::writeWave(path, f.format, channels, rate, samples));
    std::string error;
    auto reader = WavReader::open(QFile::encodeName(path).toStdString(), &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->channels(), channels);
    EXPECT_EQ(reader->sampleRate(), rate);
    // ADPCM files end in a whole block, so they may hold a few frames more.
    ASSERT_GE(reader->frames(), frames);
    std::vector<int16_t> back(static_cast<size_t>(frames * channels));
    ASSERT_EQ(reader->read(0, back.data(), frames), frames);
    int worst = 0;
    // ADPCM needs a few samples to settle on the signal's level.
    for (size_t i = 64; i < back.size(); ++i)
        worst = std::max(worst, std::abs(back[i] - samples[i]));
    EXPECT_LE(worst, f.tolerance);

    const auto overview = PeakOverview::build(*reader, {}, &error);
    ASSERT_TRUE(overview) << error;
    EXPECT_EQ(overview->frames(), reader->frames());
    // Whole-file peaks lie at the tone's amplitude, within the coding error.
    for (int c = 0; c < channels; ++c) {
        const auto peak = overview->range(c, 0, frames);
        EXPECT_NEAR(peak.max, 0.6 * 32767, f.tolerance + 2) << c;
        EXPECT_NEAR(peak.min, -0.6 * 32767, f.tolerance + 2) << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WavReaderTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeakOverview, EqualsAPlainMinMaxOfEveryBlockWhenSplitAmongThreads) {
    QTemporaryDir dir = varnek::test::makeTempDir("mmwaveeditx-overview-XXXXXX");
    // Counts that divide 8 are folded in registers (each with its own folds); three channels
    // take the general scan.
    for (const int channels : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(channels);
        // Enough blocks for several threads, and a last block that is not full.
        const int64_t frames = PeakOverview::kBlockFrames * 1500 + 77;
        std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
        std::mt19937 random(7);
        std::uniform_int_distribution<int> level(-32768, 32767);
        for (auto& s : samples) s = static_cast<int16_t>(level(random) / 4);
        samples[12345 * channels + 1 % channels] = 32767;  // isolated extremes must survive
        samples[(frames - 1) * channels + channels - 1] = -32768;
        const QString path = dir.path() + "/noise" + QString::number(channels) + ".wav";
        ASSERT_TRUE(
            test::writeWave(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, 8000, samples));
        std::string error;
        auto reader = WavReader::open(QFile::encodeName(path).toStdString(), &error);
        ASSERT_TRUE(reader) << error;
        ASSERT_TRUE(reader->splittable());
        std::vector<int> progress;
        const auto overview = PeakOverview::build(
            *reader, [&](int p) { progress.push_back(p); }, &error);
        ASSERT_TRUE(overview) << error;
        ASSERT_EQ(overview->blocks(), 1501);
        for (int64_t b = 0; b < overview->blocks(); ++b) {
            const int64_t first = b * PeakOverview::kBlockFrames;
            const int64_t end = std::min(frames, first + PeakOverview::kBlockFrames);
            for (int c = 0; c < channels; ++c) {
                int16_t mn = 32767, mx = -32768;
                for (int64_t f = first; f < end; ++f) {
                    mn = std::min(mn, samples[f * channels + c]);
                    mx = std::max(mx, samples[f * channels + c]);
                }
                const auto peak = overview->range(c, first, end);
                ASSERT_EQ(peak.min, mn) << b << "/" << c;
                ASSERT_EQ(peak.max, mx) << b << "/" << c;
            }
        }
        EXPECT_EQ(overview->range(1 % channels, 0, frames).max, 32767);
        EXPECT_EQ(overview->range(channels - 1, 0, frames).min, -32768);
        // Spans of many blocks for every channel at once, as the view's columns take them.
        std::vector<PeakOverview::Peak> all(static_cast<size_t>(channels));
        for (const auto& [first, end] : std::vector<std::pair<int64_t, int64_t>>{
                 {0, frames}, {1, 2}, {500, 70000}, {12000, 12345 + 1}, {frames - 600, frames}}) {
            overview->ranges(first, end, all.data());
            for (int c = 0; c < channels; ++c)
                EXPECT_TRUE(all[c] == overview->range(c, first, end)) << first << "/" << c;
        }
        // Progress rises to 100 and is reported once per value.
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());
        EXPECT_EQ(progress.back(), 100);
        // The overview stays under 1% of the 16-bit samples.
        EXPECT_LE(overview->memoryBytes() * 100, samples.size() * sizeof(int16_t));
    }
}

// A recording that stopped early: the header claims more data than the file holds. The reader
// shows what is there, in whole frames; the samples are the file's.
TEST(WavReader, ReadsADataChunkCutShortUpToTheEndOfTheFileInWholeFrames) {
    QTemporaryDir dir = varnek::test::makeTempDir("mmwaveeditx-short-XXXXXX");
    struct Case {
        const char* name;
        int format;
        int frameBytes;
        int64_t written;  // frames libsndfile wrote, with a correct header
        int64_t kept;     // bytes of data kept from the end: the rest is cut off
        int64_t frames;   // the frames the reader must show
    };
    const Case cases[] = {
        {"pcm_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, 9000, 4000 * 4, 4000},
        {"pcm_16 and half a frame", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4, 9000, 4000 * 4 + 2, 4000},
        {"pcm_24 and most of a frame", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 6, 9000, 100 * 6 + 5, 100},
        {"wavex_pcm_16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 4, 9000, 7777 * 4 + 1, 7777},
        {"rf64_pcm_24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 6, 9000, 5000 * 6 + 3, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = test::tone(2, 22050, c.written, 330.0, 0.6);
        const QString path = dir.path() + "/short.wav";
        ASSERT_TRUE(test::writeWave(path, c.format, 2, 22050, samples));
        QByteArray bytes = test::readAll(path);
        const qsizetype dataEnd = bytes.size();
        ASSERT_GT(dataEnd, c.written * c.frameBytes);
        const qsizetype dataStart = dataEnd - c.written * c.frameBytes;
        bytes.truncate(dataStart + c.kept);
        ASSERT_TRUE(test::writeAll(path, bytes));

        std::string error;
        auto reader = WavReader::open(QFile::encodeName(path).toStdString(), &error);
        ASSERT_TRUE(reader) << error;
        EXPECT_EQ(reader->frames(), c.frames);
        std::vector<int16_t> back(static_cast<size_t>(c.frames * 2));
        ASSERT_EQ(reader->read(0, back.data(), c.frames), c.frames);
        const std::vector<int16_t> expected(samples.begin(), samples.begin() + c.frames * 2);
        EXPECT_TRUE(back == expected);
    }
    // Less than one frame left: nothing to show.
    const QString path = dir.path() + "/empty.wav";
    ASSERT_TRUE(test::writeAll(path, test::pcm16File(2, 8000, 0, 4000) + QByteArray(3, '\1')));
    std::string error;
    EXPECT_FALSE(WavReader::open(QFile::encodeName(path).toStdString(), &error));
    EXPECT_EQ(error, "the file holds no samples");
}

// Anything but a regular file is refused at once: a named pipe must not hold the caller in
// open() waiting for a writer, and a device is not read.
TEST(WavReader, RefusesAFifoAFolderAndADeviceWithoutBlocking) {
    QTemporaryDir dir = varnek::test::makeTempDir("mmwaveeditx-special-XXXXXX");
    const std::string fifo = QFile::encodeName(dir.path() + "/pipe.wav").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path :
         {fifo, QFile::encodeName(dir.path()).toStdString(), std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        auto opening = std::async(std::launch::async, [path] {
            std::string error;
            return std::make_pair(WavReader::open(path, &error) != nullptr, error);
        });
        if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Release the blocked open() so that the test can end, then fail.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            opening.wait();
            if (writer >= 0) ::close(writer);
            ADD_FAILURE() << "open() blocked";
            continue;
        }
        const auto [opened, error] = opening.get();
        EXPECT_FALSE(opened);
        EXPECT_EQ(error, "not a regular file");
    }
}

}  // namespace
}  // namespace mmwaveeditx
