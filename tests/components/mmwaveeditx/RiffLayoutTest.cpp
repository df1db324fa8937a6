// The chunk walker that finds the sample data and refuses headers that cannot be honoured.
#include <gtest/gtest.h>

#include "RiffLayout.h"
#include "WaveFixtures.h"

namespace mmwaveeditx {
namespace {

std::optional<RiffLayout> scan(const QByteArray& b, std::string* error = nullptr) {
    return RiffLayout::scan(reinterpret_cast<const uint8_t*>(b.constData()),
                            static_cast<size_t>(b.size()), error);
}

QByteArray le32(uint32_t v) {
    QByteArray b;
    for (int i = 0; i < 4; ++i) b.append(static_cast<char>(v >> (8 * i)));
    return b;
}

TEST(RiffLayout, FindsTheDataChunkBehindOtherChunks) {
    QByteArray file = test::pcm16File(1, 8000, 10, 20);
    // A LIST chunk of odd size (padded) before the data chunk.
    file.insert(36, QByteArray("LIST") + le32(3) + QByteArray("abc\0", 4));
    const auto layout = scan(file);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->dataOffset, 36u + 12u + 8u);
    EXPECT_EQ(layout->dataSize, 20u);
}

TEST(RiffLayout, ReadsTheRf64SizeFromDs64) {
    QByteArray file("RF64");
    file += le32(0xFFFFFFFF) + QByteArray("WAVE") + QByteArray("ds64") + le32(28);
    file +=
        le32(0) + le32(0) + le32(6) + le32(0) + le32(3) + le32(0) + le32(0);  // riff, data, frames
    file += QByteArray("data") + le32(0xFFFFFFFF) + QByteArray(6, '\1');
    const auto layout = scan(file);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->dataSize, 6u);
    // Cut short: what the file holds.
    file.chop(1);
    const auto cut = scan(file);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->dataSize, 5u);
    EXPECT_TRUE(cut->dataCutShort);
    // Without its ds64 chunk an RF64 file states no size at all.
    QByteArray noDs64 = file;
    noDs64.replace(12, 4, "junk");
    std::string error;
    EXPECT_FALSE(scan(noDs64, &error));
    EXPECT_EQ(error, "the RF64 file has no ds64 chunk");
}

TEST(RiffLayout, ADataChunkLongerThanTheFileEndsWithTheFile) {
    // 100 stereo frames present, 4000 bytes claimed.
    const auto layout = scan(test::pcm16File(2, 8000, 100, 4000));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->dataOffset, 44u);
    EXPECT_EQ(layout->dataSize, 400u);
    EXPECT_TRUE(layout->dataCutShort);
    const auto whole = scan(test::pcm16File(2, 8000, 100, 400));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->dataSize, 400u);
    EXPECT_FALSE(whole->dataCutShort);
}

constexpr char kNoise[] = "\x13\x88\xfe\x00RIFX\x01\x02\x03\x04WAV";

TEST(RiffLayout, RefusesBrokenFiles) {
    const QByteArray good = test::pcm16File(2, 8000, 100, 400);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    QByteArray noWave = good;
    noWave.replace(8, 4, "AVI ");
    QByteArray hugeChunk = good;
    hugeChunk.replace(16, 4, le32(0x7FFFFFF0));  // the fmt chunk runs past the end
    const Case cases[] = {
        {"empty", QByteArray()},
        {"truncated header", good.left(30)},
        {"not a wave file", noWave},
        {"chunk past the end", hugeChunk},
        {"random bytes", QByteArray(kNoise, sizeof kNoise - 1)},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(scan(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    EXPECT_TRUE(scan(good));
}

}  // namespace
}  // namespace mmwaveeditx
