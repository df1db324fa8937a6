// Finds the frames of a FLAC stream in its bytes without decoding them. A frame's length is not
// written anywhere: a frame ends where the next one starts. A place is taken for the next frame
// only when it holds a header of this stream (sync code, valid codes, CRC-8) that carries the
// number that follows the frame's own, and the bytes up to it pass the frame's CRC-16. A sync
// code that happens to occur inside a frame's data therefore never splits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qoravtool {

struct FlacFrame {
    int64_t offset = 0;  // in the file
    int bytes = 0;
    int64_t firstSample = 0;
    int samples = 0;
    int headerBytes = 0;  // up to and including the CRC-8
    int numberBytes = 0;  // of the coded frame or sample number
};

class FlacFrameScanner {
public:
    // What STREAMINFO and the first frame say of the stream.
    struct Stream {
        int channels = 0;
        int bitsPerSample = 0;
        int sampleRate = 0;
        bool variable = false;  // frames are numbered by sample, else by frame
        int blockSize = 0;      // of every frame but the last, in a stream of fixed block size
        int maxBlockSize = 0;   // 0 when unknown
        int maxFrameBytes = 0;  // 0 when unknown
    };

    struct Header {
        bool variable = false;
        uint64_t number = 0;  // the frame's number, or its first sample
        int samples = 0;
        int bytes = 0;  // up to and including the CRC-8
        int numberBytes = 0;
    };

    explicit FlacFrameScanner(const Stream& stream);

    // The header at data (size bytes readable there), when it is a valid one of this stream.
    std::optional<Header> header(const uint8_t* data, size_t size) const;
    // Also of another stream (when stream is null): the header's own fields only.
    static std::optional<Header> parse(const uint8_t* data, size_t size, const Stream* stream);

    int64_t firstSample(const Header& header) const;
    // The bytes a scan reads past the frames it is asked for: more than any frame of the stream.
    size_t overlap() const;

    enum class End {
        kMore,    // the last frame found is followed by the frame at next
        kStream,  // the last frame found ends exactly at the end of the data, the file's end
        kBroken,  // a frame is not followed by the next one: damaged or cut-off data
    };
    struct Result {
        std::vector<FlacFrame> frames;
        End end = End::kBroken;
        int64_t next = -1;  // the offset of the frame after the last one found (kMore)
        int64_t nextSample = -1;
    };
    // The frames that start in the first limit bytes of data, which holds the file's bytes
    // from base on; atFileEnd: data ends where the file does. first: where in data a frame is
    // known to start, or -1 to take the first place where two frames follow each other.
    Result scan(const uint8_t* data, size_t size, int64_t base, size_t limit, bool atFileEnd,
                ptrdiff_t first) const;

    const Stream& stream() const { return stream_; }

private:
    // Where the frame that starts at data[at] ends: at the next frame, or at the data's end;
    // -1 when neither holds.
    ptrdiff_t frameEnd(const uint8_t* data, size_t size, size_t at, const Header& header,
                       bool atFileEnd, bool* last) const;

    Stream stream_;
};

}  // namespace qoravtool
