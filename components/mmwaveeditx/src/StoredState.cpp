/*
 * Converts the control's persisted record between bytes and a StoredState. parse() walks the bytes
 * once through a ByteReader, in the same field order in which serialize() appends them, so a
 * change to one needs the same change in the other. The mask read in the header decides which
 * optional fields follow. The first field that fails ends the parse through refuse(), and the
 * half-filled state is dropped.
 */
#include "StoredState.h"

namespace mmwaveeditx {
namespace {

// A forward-only cursor over bytes it does not own. It keeps pos_ <= size_, so size_ - pos_ cannot
// wrap below zero, and a read that finds too few bytes leaves the position where it was.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool u8(uint8_t* out) {
        if (size_ - pos_ < 1) return false;
        *out = data_[pos_++];
        return true;
    }
    bool u32(uint32_t* out) {
        if (size_ - pos_ < 4) return false;
        *out = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 |
               uint32_t(data_[pos_ + 2]) << 16 | uint32_t(data_[pos_ + 3]) << 24;
        pos_ += 4;
        return true;
    }
    bool i32(int32_t* out) {
        uint32_t v = 0;
        if (!u32(&v)) return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    // A colour stored as red, green, blue, 0; returned as 0xRRGGBB.
    bool colour(uint32_t* out) {
        uint32_t v = 0;
        // The bytes 4C 59 50 00 arrive as 0x0050594C; swapping the outer two of the three colour
        // bytes gives 0x4C5950.
        if (!u32(&v) || (v >> 24) != 0) return false;
        *out = (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
        return true;
    }
    bool atEnd() const { return pos_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putColour(std::vector<uint8_t>& out, uint32_t rgb) {
    out.push_back(static_cast<uint8_t>(rgb >> 16));
    out.push_back(static_cast<uint8_t>(rgb >> 8));
    out.push_back(static_cast<uint8_t>(rgb));
    out.push_back(0);
}

std::optional<StoredState> refuse(std::string* error, const char* why) {
    if (error) *error = std::string("malformed stored state: ") + why;
    return std::nullopt;
}

}  // namespace

// Takes 64 bits so that callers can test a value before narrowing it to int32; 4294967297 would
// otherwise pass as 1.
bool StoredState::integerInRange(Integer which, int64_t value) {
    const int64_t least = (which == MinTickInterval || which == MajTickInterval) ? 1 : 0;
    return value >= least && value <= kMaxInteger;
}

std::optional<StoredState> StoredState::parse(const uint8_t* data, size_t size,
                                              std::string* error) {
    if (!data) return refuse(error, "no data");
    ByteReader in(data, size);
    StoredState s;
    uint32_t mask = 0;
    if (!in.u32(&s.version) || !in.i32(&s.extentWidth) || !in.i32(&s.extentHeight) ||
        !in.u32(&mask))
        return refuse(error, "truncated header");
    if (s.version != kVersion) return refuse(error, "unknown format version");
    if (s.extentWidth <= 0 || s.extentHeight <= 0 || s.extentWidth > kMaxExtent ||
        s.extentHeight > kMaxExtent)
        return refuse(error, "extent out of range");
    // An unknown bit could announce a field of unknown length, after which the following offsets
    // would be wrong.
    if (mask & ~(kMaskBackColor | kMaskFont)) return refuse(error, "unknown stock properties");
    if (mask & kMaskBackColor) {
        uint32_t rgb = 0;
        if (!in.colour(&rgb)) return refuse(error, "bad back colour");
        s.backColor = rgb;
    }
    // The back colour comes before the font, so these two blocks must keep this order.
    if (mask & kMaskFont) {
        uint8_t marker = 0;
        if (!in.u8(&marker)) return refuse(error, "truncated font");
        if (marker != kNoFont) return refuse(error, "stored fonts are not supported");
        s.fontStored = true;
    }
    for (uint32_t& c : s.colours)
        if (!in.colour(&c)) return refuse(error, "bad colour");
    for (size_t i = 0; i < s.integers.size(); ++i) {
        if (!in.i32(&s.integers[i])) return refuse(error, "truncated integers");
        if (!integerInRange(static_cast<Integer>(i), s.integers[i]))
            return refuse(error, "integer out of range");
    }
    // A record must be used up exactly. This also catches optional fields that are present while
    // their mask bit is clear.
    if (!in.atEnd()) return refuse(error, "trailing bytes");
    return s;
}

std::vector<uint8_t> StoredState::serialize() const {
    std::vector<uint8_t> out;
    out.reserve(kFullSize);
    putU32(out, version);
    putU32(out, static_cast<uint32_t>(extentWidth));
    putU32(out, static_cast<uint32_t>(extentHeight));
    // The mask is derived from the fields themselves, so it always agrees with what is appended
    // below. With both fields the record is 16 + 4 + 1 + 40 + 24 = 85 bytes; without the back
    // colour it is 81. Nothing is range-checked here.
    putU32(out, (backColor ? kMaskBackColor : 0) | (fontStored ? kMaskFont : 0));
    if (backColor) putColour(out, *backColor);
    if (fontStored) out.push_back(kNoFont);
    for (uint32_t c : colours) putColour(out, c);
    for (int32_t v : integers) putU32(out, static_cast<uint32_t>(v));
    return out;
}

}  // namespace mmwaveeditx
