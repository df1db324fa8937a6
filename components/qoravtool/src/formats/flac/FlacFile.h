// A FLAC file whose frames are read straight from it, bypassing FFmpeg's demuxer: where its
// frames start, what STREAMINFO and the first frame say of its stream, and where the frame
// that holds a given sample starts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/flac/FlacFrameScanner.h"
#include "varnek/UniqueFd.h"

struct AVCodecParameters;

namespace qoravtool {

class FlacFile {
public:
    // Null when path is not a FLAC file laid out as expected ("fLaC", after an ID3v2 tag if
    // any, the metadata blocks, then frames numbered from 0) whose STREAMINFO parameters (its
    // stream's codec parameters from FFmpeg's demuxer) describe, or when it cannot be read.
    static std::unique_ptr<FlacFile> open(const std::string& path,
                                          const AVCodecParameters* parameters);
    FlacFile(const FlacFile&) = delete;
    FlacFile& operator=(const FlacFile&) = delete;

    int fd() const { return fd_.get(); }
    int64_t size() const { return size_; }
    int64_t framesOffset() const { return framesOffset_; }
    const FlacFrameScanner& scanner() const { return scanner_; }
    // STREAMINFO's total of samples; 0 when it states none.
    int64_t totalSamples() const { return totalSamples_; }

    struct Position {
        int64_t offset = 0;
        int64_t sample = 0;
    };
    // A frame that starts at or before sample, close to it (a few MB before at most, on files
    // of even bit rate), found by probing the file where the sample's share of the stream puts
    // it; the first frame when probing fails.
    Position frameBefore(int64_t sample) const;
    // The offset of a frame that starts after sample, close to it as frameBefore's frame is;
    // the file's size when probing finds none.
    int64_t frameAfter(int64_t sample) const;

private:
    struct Bounds {
        Position before;
        int64_t after;
    };
    // The probing of frameBefore and frameAfter.
    Bounds around(int64_t sample) const;

    FlacFile(varnek::UniqueFd fd, int64_t size, int64_t framesOffset,
             const FlacFrameScanner::Stream& stream, int64_t totalSamples)
        : fd_(std::move(fd)),
          size_(size),
          framesOffset_(framesOffset),
          scanner_(stream),
          totalSamples_(totalSamples) {}

    varnek::UniqueFd fd_;
    int64_t size_;
    int64_t framesOffset_;
    FlacFrameScanner scanner_;
    int64_t totalSamples_;
};

}  // namespace qoravtool
