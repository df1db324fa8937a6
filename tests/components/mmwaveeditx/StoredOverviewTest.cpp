// The overview a file carries in its peak chunk: equal to the scan of its samples, block for
// block, and ignored (the file is scanned) whenever it does not hold for the file as it is.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <random>

#include "PeakOverview.h"
#include "StoredOverview.h"
#include "WavReader.h"
#include "WaveFixtures.h"
#include "support/HostFolder.h"

namespace mmwaveeditx {
namespace {

// Noise with a slow offset, so that whole blocks lie above or below zero, and with isolated
// extremes.
std::vector<int16_t> noise(int channels, int64_t frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames * channels));
    std::mt19937 random(11);
    std::uniform_int_distribution<int> level(-3000, 3000);
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(f * channels + c)] =
                static_cast<int16_t>(level(random) + (f / 2048 % 3 - 1) * 20000 + c * 100);
    samples[777 * channels] = 32767;
    samples[static_cast<size_t>((frames - 1) * channels + channels - 1)] = -32768;
    return samples;
}

std::unique_ptr<WavReader> open(const QString& path) {
    std::string error;
    auto reader = WavReader::open(QFile::encodeName(path).toStdString(), &error);
    EXPECT_TRUE(reader) << error;
    return reader;
}

class StoredOverviewTest : public ::testing::Test {
protected:
    // A 16-bit file of `samples` with the engine's peak chunk.
    QString withChunk(const QString& name, int channels, const std::vector<int16_t>& samples) {
        const QString path = dir_.path() + "/" + name;
        EXPECT_TRUE(
            test::writeWave(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, 44100, samples));
        EXPECT_TRUE(test::appendPeakChunk(path, channels, samples));
        return path;
    }

    QTemporaryDir dir_ = varnek::test::makeTempDir("mmwaveeditx-stored-XXXXXX");
};

TEST_F(StoredOverviewTest, EqualsTheScanBlockForBlock) {
    // More blocks than are checked against the samples, and a last block that is not full.
    const int64_t frames = 512 * 300 + 77;
    for (const int channels : {1, 2, 3}) {
        SCOPED_TRACE(channels);
        const std::vector<int16_t> samples = noise(channels, frames);
        const QString path = withChunk(QString("n%1.wav").arg(channels), channels, samples);
        auto reader = open(path);
        ASSERT_TRUE(reader);
        const auto stored = StoredOverview::load(*reader);
        ASSERT_TRUE(stored);
        std::string error;
        const auto scanned = PeakOverview::build(*reader, {}, &error);
        ASSERT_TRUE(scanned) << error;
        ASSERT_EQ(stored->frames(), frames);
        ASSERT_EQ(stored->channels(), channels);
        ASSERT_EQ(stored->blocks(), scanned->blocks());
        for (int64_t b = 0; b < scanned->blocks(); ++b)
            for (int c = 0; c < channels; ++c) {
                const int64_t first = b * PeakOverview::kBlockFrames;
                const auto want = scanned->range(c, first, first + PeakOverview::kBlockFrames);
                const auto got = stored->range(c, first, first + PeakOverview::kBlockFrames);
                ASSERT_TRUE(got == want) << b << "/" << c;
            }
        EXPECT_EQ(stored->range(0, 0, frames).max, 32767);
        EXPECT_EQ(stored->range(channels - 1, 0, frames).min, -32768);
    }
}

// Every way a chunk can fail to hold for its file: the file is then scanned, and the overview
// shows its samples.
TEST_F(StoredOverviewTest, AChunkThatDoesNotHoldForTheFileIsIgnored) {
    const int channels = 2;
    const int64_t frames = 512 * 40 + 5;
    const std::vector<int16_t> samples = noise(channels, frames);
    const QByteArray good = test::readAll(withChunk("good.wav", channels, samples));
    const qsizetype data = good.indexOf("data");
    const qsizetype chunk = good.indexOf("mnmx");
    ASSERT_GT(data, 0);
    ASSERT_EQ(chunk, data + 8 + frames * channels * 2);
    const qsizetype payload = chunk + 8;
    const auto setField = [](QByteArray& b, qsizetype at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(QByteArray&)> change;
        int64_t modified = test::kPeaksModified;
    };
    const Case cases[] = {
        {"version", [&](QByteArray& b) { setField(b, payload, 2, 4); }},
        {"block size", [&](QByteArray& b) { setField(b, payload + 4, 256, 4); }},
        {"channels", [&](QByteArray& b) { setField(b, payload + 8, 1, 4); }},
        {"frames", [&](QByteArray& b) { setField(b, payload + 16, frames - 1, 8); }},
        {"file size", [&](QByteArray& b) { setField(b, payload + 24, b.size() + 2, 8); }},
        {"stated time",
         [&](QByteArray& b) { setField(b, payload + 32, 1'600'000'000'000'000'001, 8); }},
        // The file was written again after the engine.
        {"later write", [](QByteArray&) {}, test::kPeaksModified + 1},
        {"chunk size",
         [&](QByteArray& b) {
             setField(b, chunk + 4, 40 + 41 * channels * 4 - 4, 4);
             b.chop(4);
             setField(b, 4, b.size() - 8, 4);
             setField(b, payload + 24, b.size(), 8);
         }},
        {"truncated",
         [&](QByteArray& b) {
             b.chop(10);
             setField(b, payload + 24, b.size(), 8);
         }},
        // The samples were changed in place and the time put back: the first block and the
        // last are always compared.
        {"first block", [&](QByteArray& b) { b[data + 8 + 2 * 3 + 1] = static_cast<char>(0x7F); }},
        {"last block", [&](QByteArray& b) { b[chunk - 2] = b[chunk - 2] ^ 0x40; }},
        // The data chunk holds a frame more than the chunk describes.
        {"data size",
         [&](QByteArray& b) {
             const QByteArray frame(4, '\0');
             b.insert(chunk, frame);
             setField(b, data + 4, static_cast<uint64_t>(frames + 1) * 4, 4);
             setField(b, 4, b.size() - 8, 4);
             setField(b, payload + 4 + 24, b.size(), 8);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = good;
        c.change(bytes);
        const QString path = dir_.path() + "/changed.wav";
        ASSERT_TRUE(test::writeAll(path, bytes));
        const struct timespec times[2] = {{0, UTIME_OMIT}, {c.modified, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        auto reader = open(path);
        ASSERT_TRUE(reader);
        EXPECT_FALSE(StoredOverview::load(*reader));
        std::string error;
        const auto scanned = PeakOverview::build(*reader, {}, &error);
        ASSERT_TRUE(scanned) << error;
        EXPECT_EQ(scanned->channels(), channels);
    }

    // Untouched, the same bytes are used.
    const QString path = dir_.path() + "/same.wav";
    ASSERT_TRUE(test::writeAll(path, good));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {test::kPeaksModified, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    auto reader = open(path);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(StoredOverview::load(*reader));
}

// Only a plain RIFF file of 16-bit samples carries the chunk.
TEST_F(StoredOverviewTest, OtherSampleFormatsAreScanned) {
    const std::vector<int16_t> samples = noise(2, 512 * 8);
    for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_FLOAT}) {
        SCOPED_TRACE(format);
        const QString path = dir_.path() + "/other.wav";
        ASSERT_TRUE(test::writeWave(path, format, 2, 44100, samples));
        ASSERT_TRUE(test::appendPeakChunk(path, 2, samples));
        auto reader = open(path);
        ASSERT_TRUE(reader);
        EXPECT_FALSE(StoredOverview::load(*reader));
    }
}

}  // namespace
}  // namespace mmwaveeditx
