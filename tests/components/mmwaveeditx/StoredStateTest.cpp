// The stored state: the layout's blob maps onto the properties, writes back byte for byte, and
// malformed records are refused. Also the zoom table's facts.
#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "StoredState.h"
#include "ViewLook.h"
#include "ZoomModel.h"
#include "loading/QORMMWAVEEDITXLib_TLB.h"

namespace mmwaveeditx {
namespace {

std::vector<uint8_t> designBlob() {
    const QByteArray b = QORMMWAVEEDITXLib_TLB::DesignTimeState();
    return {b.begin(), b.end()};
}

std::optional<StoredState> parse(const std::vector<uint8_t>& b, std::string* error = nullptr) {
    return StoredState::parse(b.data(), b.size(), error);
}

TEST(StoredState, DesignBlobMapsOntoTheProperties) {
    const auto blob = designBlob();
    ASSERT_EQ(blob.size(), StoredState::kFullSize);
    std::string error;
    const auto state = parse(blob, &error);
    ASSERT_TRUE(state) << error;
    EXPECT_EQ(state->extentWidth, 12594);
    EXPECT_EQ(state->extentHeight, 4974);
    const ViewLook look = ViewLook::fromStoredState(*state);
    struct Row {
        int32_t dispid;
        QVariant expected;
    };
    const Row rows[] = {
        {1, QColor(0x4C, 0x59, 0x50)},
        {2, QColor(0xFF, 0xFF, 0xFF)},
        {3, QColor(0x33, 0x30, 0x34)},
        {4, QColor(0x99, 0x99, 0x99)},
        {5, QColor(0xFF, 0xFF, 0xFF)},
        {6, QColor(0xFF, 0xFF, 0xFF)},
        {7, 5},
        {8, 10},
        {9, 80},
        {10, 30},
        {11, 10},
        {12, 4},
        {13, QColor(0x32, 0x32, 0x32)},
        {14, QColor(0x99, 0x99, 0x99)},
        {15, QColor(0x00, 0xBA, 0x01)},
        {16, QColor(0x33, 0x33, 0x33)},
        {-501, QColor(0x80, 0x00, 0x00)},
    };
    for (const Row& row : rows) {
        QVariant value;
        ASSERT_TRUE(look.get(row.dispid, &value)) << row.dispid;
        EXPECT_EQ(value, row.expected) << "DISPID " << row.dispid;
    }
    // The look writes back to the very same bytes.
    EXPECT_EQ(look.toStoredState(12594, 4974).serialize(), blob);
    EXPECT_EQ(state->serialize(), blob);
}

TEST(StoredState, MalformedRecordsAreRefused) {
    struct Case {
        const char* what;
        size_t offset;  // byte to change, or SIZE_MAX to resize
        int value;      // new byte value, or the new size
    };
    const Case cases[] = {
        {"empty", SIZE_MAX, 0},
        {"cut short", SIZE_MAX, 84},
        {"trailing byte", SIZE_MAX, 86},
        {"other version", 2, 2},
        {"negative extent", 7, 0x80},
        {"unknown mask bit", 12, 7},
        {"back colour with a fourth byte", 19, 0x80},
        {"a stored font", 20, 0x00},
        {"colour with a fourth byte", 24, 1},
        {"negative tick size", 64, 0xFF},
        {"zero minor tick interval", 69, 0},
        {"integer too large", 79, 0x7F},
    };
    for (const Case& c : cases) {
        auto blob = designBlob();
        if (c.offset == SIZE_MAX)
            blob.resize(static_cast<size_t>(c.value), 0);
        else
            blob[c.offset] = static_cast<uint8_t>(c.value);
        std::string error;
        EXPECT_FALSE(parse(blob, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(StoredState, StockPropertiesMayBeLeftOut) {
    auto blob = designBlob();
    // Mask 0: no back colour and no font marker; the record is 5 bytes shorter.
    blob[12] = 0;
    blob.erase(blob.begin() + 16, blob.begin() + 21);
    const auto state = parse(blob);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->backColor);
    EXPECT_EQ(ViewLook::fromStoredState(*state).backColor, ViewLook().backColor);
    EXPECT_EQ(state->serialize(), blob);
}

TEST(ViewLook, RefusesValuesOutOfRangeAndKeepsTheOldOne) {
    ViewLook look;
    EXPECT_FALSE(look.set(11, 0));  // an interval of 0 pixels
    EXPECT_FALSE(look.set(7, -1));
    EXPECT_FALSE(look.set(1, QString("no colour")));
    EXPECT_FALSE(look.set(1, 0x1000000));  // not an OLE RGB colour
    EXPECT_FALSE(look.set(99, 1));
    EXPECT_EQ(look, ViewLook());
    EXPECT_TRUE(look.set(1, 0x0000FF));  // OLE colours are 0x00BBGGRR
    EXPECT_EQ(look.waveform, QColor(0xFF, 0, 0));
    EXPECT_TRUE(look.set(16, QString("#102030")));
    EXPECT_EQ(look.selectBkPen, QColor(0x10, 0x20, 0x30));
}

TEST(ZoomModel, StepsGrowByLessThanATenThousandthFromAFractionOfASample) {
    EXPECT_EQ(ZoomModel::samplesPerPixel(ZoomModel::kFinestStep), 1.0 / 4096);
    EXPECT_EQ(ZoomModel::samplesPerPixel(ZoomModel::kOneSamplePerPixel), 1.0);
    for (int s = 1; s < ZoomModel::kStepCount; ++s) {
        const double a = ZoomModel::samplesPerPixel(s - 1), b = ZoomModel::samplesPerPixel(s);
        ASSERT_GT(b, a) << s;
        ASSERT_LT(b, a * 1.0001) << s;
    }
    // A 10-hour file at 384 kHz fits into one pixel at the coarsest step.
    EXPECT_GE(ZoomModel::samplesPerPixel(ZoomModel::kStepCount - 1), 384000.0 * 36000);
}

// The fit for sources from one frame to 10 hours at 384 kHz, in views from one pixel to 8K: the
// finest step that shows the whole source ends it in the view's last column.
TEST(ZoomModel, TheFitEndsInTheViewsLastColumn) {
    const int64_t sources[] = {1, 5, 44, 441, 13230, 882000, 7938000, 158760000, 13824000000};
    const int widths[] = {1, 2, 476, 680, 1240, 2520, 3840, 4096, 7680};
    for (const int64_t frames : sources)
        for (const int width : widths) {
            SCOPED_TRACE(testing::Message() << frames << " frames, " << width << " pixels");
            const int step = ZoomModel::fitStep(frames, width);
            ZoomModel z;
            z.setStep(step);
            EXPECT_EQ(z.maxScroll(frames, width), 0);
            // Only a source narrower than the finest step's columns leaves the view's end empty.
            const int64_t finest = frames * 4096;
            EXPECT_EQ(z.columns(frames), std::min<int64_t>(finest, width));
            if (finest > width) {
                z.setStep(step - 1);
                EXPECT_GT(z.maxScroll(frames, width), 0);
            } else {
                EXPECT_EQ(step, ZoomModel::kFinestStep);
            }
        }
    EXPECT_EQ(ZoomModel::fitStep(44100, 0), ZoomModel::kStepCount - 1);
    EXPECT_EQ(ZoomModel::fitStep(0, 476), ZoomModel::kFinestStep);
}

// Every frame position belongs to one column; each column shows the frames it overlaps and the
// one that ends where it begins, so that neighbouring columns share one frame at most.
TEST(ZoomModel, ColumnsTileTheSource) {
    const int64_t frames = 100000;
    for (const double spp : {1.0 / 3, 1.0, 7.3, 512.0, 700.37}) {
        SCOPED_TRACE(spp);
        ZoomModel z;
        z.setStep(ZoomModel::kOneSamplePerPixel +
                  static_cast<int>(std::lround(std::log2(spp) * ZoomModel::kStepsPerOctave)));
        const double actual = z.samplesPerPixel();
        const int64_t columns = z.columns(frames);
        EXPECT_GE(z.columnStart(columns), frames);
        EXPECT_LT(z.columnStart(columns - 1), frames);
        int64_t lastEnd = 0;
        for (int64_t x = 0; x < columns; ++x) {
            const double start = z.columnStart(x);
            ASSERT_EQ(z.columnAt(start), x);
            ASSERT_EQ(z.columnFrom(start), x);
            ASSERT_EQ(z.columnAt(std::nextafter(z.columnStart(x + 1), 0.0)), x);
            const auto [first, end] = z.columnFrames(x, frames);
            ASSERT_LT(first, end) << x;
            ASSERT_GE(first, lastEnd - 1) << x;  // neighbours share one frame at most
            ASSERT_LE(first, lastEnd) << x;      // and leave none out
            ASSERT_LE(first, static_cast<int64_t>(std::floor(start))) << x;
            ASSERT_GE(end,
                      std::min<int64_t>(frames, static_cast<int64_t>(std::ceil(start + actual))))
                << x;
            ASSERT_LE(end - first, static_cast<int64_t>(std::ceil(actual)) + 2) << x;
            lastEnd = end;
        }
        EXPECT_EQ(lastEnd, frames);
    }
    // At one sample per pixel, column x shows frame x and the frame before it.
    ZoomModel one;
    one.setStep(ZoomModel::kOneSamplePerPixel);
    EXPECT_EQ(one.columnFrames(0, 10), std::make_pair(int64_t(0), int64_t(1)));
    EXPECT_EQ(one.columnFrames(5, 10), std::make_pair(int64_t(4), int64_t(6)));
    EXPECT_EQ(one.columnFrames(12, 10), std::make_pair(int64_t(10), int64_t(10)));
}

TEST(ZoomModel, CallersValuesAreClamped) {
    EXPECT_EQ(ZoomModel::stepFor(-1.0), 0);
    EXPECT_EQ(ZoomModel::stepFor(4294967295.0), ZoomModel::kStepCount - 1);  // 0 - 1, unsigned
    EXPECT_EQ(ZoomModel::stepFor(12.0), 12);
    EXPECT_EQ(ZoomModel::stepFor(12.4), 12);
    EXPECT_FALSE(ZoomModel::stepFor(std::nan("")));
}

}  // namespace
}  // namespace mmwaveeditx
