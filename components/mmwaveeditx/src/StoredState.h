#pragma once
// The control's persisted form: 85 bytes, little-endian.
//
//   offset size  content
//        0    4  format version 0x00010000
//        4    8  extent: width, height in units of 0.01 mm (two int32)
//       12    4  mask of the stored stock properties: bit 0 back colour, bit 2 font
//       16    4  back colour (present with bit 0): red, green, blue, 0
//       20    1  font (present with bit 2): 0xFF = no font stored, the default font
//       21   40  ten colours, each red, green, blue, 0, in this order:
//                  Waveform (1), DB (2), Divider (3), ScaleBackround (4), ScaleTicks (5),
//                  ScaleNumbers (6), TrackBack (13), TrackPen (14), SelectWavePen (15),
//                  SelectBkPen (16)
//       61   24  six int32, in this order:
//                  MinTickSize (7), MajTickSize (8), MinTickInterval (11),
//                  MajTickInterval (9), ScaleHeight (10), TrackerHeight (12)
//
// These offsets and orders persist in saved layouts, so they must not be changed. Without the
// back colour or the font bit the record is shorter by that field. Anything else (another
// version, unknown mask bits, a stored font, a colour whose fourth byte is not 0, a size out of
// range, missing or trailing bytes) is malformed and refused.
//
// Plain data without Qt, so that the parser can be fuzzed on its own. Any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mmwaveeditx {

struct StoredState {
    static constexpr uint32_t kVersion = 0x00010000;
    static constexpr uint32_t kMaskBackColor = 1;
    static constexpr uint32_t kMaskFont = 4;
    static constexpr uint8_t kNoFont = 0xFF;
    static constexpr size_t kFullSize = 85;
    // Extents and integers beyond these are refused as malformed.
    static constexpr int32_t kMaxExtent = 1'000'000;  // 10 m
    static constexpr int32_t kMaxInteger = 10'000;

    // The integers' positions in `integers`.
    enum Integer {
        MinTickSize,
        MajTickSize,
        MinTickInterval,
        MajTickInterval,
        ScaleHeight,
        TrackerHeight,
        IntegerCount
    };
    // The colours' positions in `colours`.
    enum Colour {
        Waveform,
        DB,
        Divider,
        ScaleBackround,
        ScaleTicks,
        ScaleNumbers,
        TrackBack,
        TrackPen,
        SelectWavePen,
        SelectBkPen,
        ColourCount
    };

    uint32_t version = kVersion;
    int32_t extentWidth = 0;                      // 0.01 mm
    int32_t extentHeight = 0;                     // 0.01 mm
    std::optional<uint32_t> backColor;            // 0xRRGGBB
    bool fontStored = false;                      // the font marker is present (always "no font")
    std::array<uint32_t, ColourCount> colours{};  // 0xRRGGBB
    std::array<int32_t, IntegerCount> integers{};

    // Parses a stored state. On a malformed record returns nothing and sets *error.
    static std::optional<StoredState> parse(const uint8_t* data, size_t size, std::string* error);
    std::vector<uint8_t> serialize() const;

    // Whether `value` is acceptable for integer `which` (intervals are at least 1).
    static bool integerInRange(Integer which, int64_t value);

    bool operator==(const StoredState&) const = default;
};

}  // namespace mmwaveeditx
