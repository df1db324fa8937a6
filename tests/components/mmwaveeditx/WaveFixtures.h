#pragma once
// Wave files written with libsndfile for the tests of the waveform view: tones in a chosen
// format, and the bad files the reader must refuse.

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "varnek/SndFilePtr.h"

namespace mmwaveeditx::test {

// Interleaved 16-bit frames of a sine of `hz` at `amplitude` (0..1); channel c is shifted by a
// quarter period per channel so that the channels differ.
inline std::vector<int16_t> tone(int channels, int rate, int64_t frames, double hz,
                                 double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(f * channels + c)] = static_cast<int16_t>(std::lround(
                32767.0 * amplitude *
                std::sin(2 * std::numbers::pi * hz * f / rate + c * std::numbers::pi / 2)));
    return out;
}

// Writes `samples` (interleaved) as a file of `format` (SF_FORMAT_* major | subtype). False when
// libsndfile refuses the format.
inline bool writeWave(const QString& path, int format, int channels, int rate,
                      const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    const varnek::SndFilePtr file(sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info));
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    const int sub = format & SF_FORMAT_SUBMASK;
    if (sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE) {
        // libsndfile stores shorts in float files unscaled; float files hold -1..1.
        std::vector<float> floats(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) floats[i] = samples[i] / 32767.0f;
        return sf_writef_float(file.get(), floats.data(), frames) == frames;
    }
    return sf_writef_short(file.get(), samples.data(), frames) == frames;
}

inline bool writeTone(const QString& path, int format, int channels, int rate, int64_t frames,
                      double hz = 441.0, double amplitude = 0.5) {
    return writeWave(path, format, channels, rate, tone(channels, rate, frames, hz, amplitude));
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A canonical 44-byte-header 16-bit PCM file of `frames` frames whose data chunk declares
// `declaredBytes` (the real payload is frames * channels * 2 bytes).
inline QByteArray pcm16File(int channels, int rate, int64_t frames, uint32_t declaredBytes) {
    QByteArray b;
    const auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.append(static_cast<char>(v >> (8 * i)));
    };
    const auto u16 = [&b](uint16_t v) {
        b.append(static_cast<char>(v));
        b.append(static_cast<char>(v >> 8));
    };
    const std::vector<int16_t> samples = tone(channels, rate, frames, 441.0, 0.5);
    b.append("RIFF");
    u32(36 + declaredBytes);
    b.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint16_t>(channels * 2));
    u16(16);
    b.append("data");
    u32(declaredBytes);
    b.append(reinterpret_cast<const char*>(samples.data()),
             static_cast<qsizetype>(samples.size() * 2));
    return b;
}

// The modification time the peak chunk fixtures state and give their files.
inline constexpr int64_t kPeaksModified = 1'600'000'000;

// Appends the conversion engine's peak chunk ("mnmx": version 1, 512-frame blocks, the signed
// min and max of each channel per block) to a 16-bit file of `channels` channels holding
// `samples` in a RIFF data chunk that ends the file, corrects the RIFF size and gives the file
// the modification time the chunk states, as the engine leaves its files.
inline bool appendPeakChunk(const QString& path, int channels,
                            const std::vector<int16_t>& samples) {
    QByteArray file = readAll(path);
    const auto put = [](QByteArray& b, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.append(static_cast<char>(v >> (8 * i)));
    };
    const int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    const int64_t blocks = (frames + 511) / 512;
    QByteArray chunk("mnmx");
    put(chunk, static_cast<uint64_t>(40 + blocks * channels * 4), 4);
    put(chunk, 1, 4);
    put(chunk, 512, 4);
    put(chunk, static_cast<uint64_t>(channels), 4);
    put(chunk, 0, 4);
    put(chunk, static_cast<uint64_t>(frames), 8);
    put(chunk, static_cast<uint64_t>(file.size() + 48 + blocks * channels * 4), 8);
    put(chunk, static_cast<uint64_t>(kPeaksModified) * 1'000'000'000, 8);
    for (int64_t b = 0; b < blocks; ++b)
        for (int c = 0; c < channels; ++c) {
            int16_t lo = 32767, hi = -32768;
            for (int64_t f = b * 512; f < std::min(frames, b * 512 + 512); ++f) {
                lo = std::min(lo, samples[static_cast<size_t>(f * channels + c)]);
                hi = std::max(hi, samples[static_cast<size_t>(f * channels + c)]);
            }
            put(chunk, static_cast<uint16_t>(lo), 2);
            put(chunk, static_cast<uint16_t>(hi), 2);
        }
    file.append(chunk);
    QByteArray riff;
    put(riff, static_cast<uint64_t>(file.size() - 8), 4);
    file.replace(4, 4, riff);
    if (!writeAll(path, file)) return false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {kPeaksModified, 0}};
    return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

}  // namespace mmwaveeditx::test
