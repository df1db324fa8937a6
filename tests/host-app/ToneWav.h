#pragma once
// A small source for the host's tests: a 16-bit PCM WAV file written directly.

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <cstdint>

#include "varnek/platform/Paths.h"

// `seconds` of two tones over a little noise, 16-bit at 44100 Hz, stereo or mono.
inline bool WriteWav(const QString& path, int channels = 2, int seconds = 1) {
    constexpr int kRate = 44100;
    const int kFrames = kRate * seconds;
    QByteArray samples;
    uint32_t noise = 12345;
    for (int i = 0; i < kFrames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double t = double(i) / kRate;
        const double v = 0.3 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 660 * t) +
                         0.02 * (double(noise >> 16) / 32768.0 - 1.0);
        const qint16 s = qint16(std::lround(v * 32767));
        for (int c = 0; c < channels; ++c) samples.append(reinterpret_cast<const char*>(&s), 2);
    }
    auto le32 = [](uint32_t v) {
        const uint32_t x = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&x), 4);
    };
    auto le16 = [](uint16_t v) {
        const uint16_t x = qToLittleEndian(v);
        return QByteArray(reinterpret_cast<const char*>(&x), 2);
    };
    QByteArray wav = "RIFF" + le32(36 + samples.size()) + "WAVEfmt " + le32(16) + le16(1) +
                     le16(uint16_t(channels)) + le32(kRate) + le32(kRate * 2 * channels) +
                     le16(uint16_t(2 * channels)) + le16(16) + "data" + le32(samples.size()) +
                     samples;
    // By the name's bytes: a name that is not UTF-8 names this file, not another.
    const int fd = ::open(varnek::platform::toEnginePath(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, wav.constData(), wav.size()) == wav.size();
    return ::close(fd) == 0 && written;
}
