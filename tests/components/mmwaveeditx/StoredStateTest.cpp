// The stored state: the layout's blob maps onto the properties, writes back byte for byte, and
// malformed records are refused. Also the zoom table's facts.
#include <gtest/gtest.h>

#include <QColor>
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

TEST(ZoomModel, StepsGrowByAtMostAQuarterFromOneSamplePerPixel) {
    EXPECT_EQ(ZoomModel::samplesPerPixel(ZoomModel::kFinestStep), 1);
    for (int s = 1; s < ZoomModel::kStepCount; ++s) {
        const int64_t a = ZoomModel::samplesPerPixel(s - 1), b = ZoomModel::samplesPerPixel(s);
        EXPECT_GT(b, a) << s;
        EXPECT_LE(b * 4, a * 5 + 4) << s;  // b <= 1.25 a, or a step of one sample
    }
    // A 10-hour file at 384 kHz fits into one pixel at the coarsest step.
    EXPECT_GE(ZoomModel::samplesPerPixel(ZoomModel::kStepCount - 1), int64_t(384000) * 36000);
}

TEST(ZoomModel, CallersValuesAreClamped) {
    EXPECT_EQ(ZoomModel::stepFor(-1.0), 0);
    EXPECT_EQ(ZoomModel::stepFor(4294967295.0), ZoomModel::kStepCount - 1);  // 0 - 1, unsigned
    EXPECT_EQ(ZoomModel::stepFor(12.0), 12);
    EXPECT_FALSE(ZoomModel::stepFor(std::nan("")));
}

}  // namespace
}  // namespace mmwaveeditx
