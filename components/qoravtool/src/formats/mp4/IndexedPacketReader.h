// The audio packets of an MP4 source read by the demuxer's own index (which the MP4 demuxer
// builds from the sample tables when it opens the file), in large blocks straight from the
// file, as the demuxer would give them one by one.
//
// It follows the demuxer: once a packet that the demuxer gave matches its index entry in every
// field the copy uses (position, size, times, flags, bytes), the reader gives the packets after
// it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/FfmpegPtr.h"
#include "varnek/UniqueFd.h"

namespace qoravtool {

class InputMedia;

class IndexedPacketReader {
public:
    // Null when the audio stream's index does not hold every packet of the stream, or path does
    // not open. input must outlive the object.
    static std::unique_ptr<IndexedPacketReader> create(const InputMedia& input,
                                                       const std::string& path);
    IndexedPacketReader(const IndexedPacketReader&) = delete;
    IndexedPacketReader& operator=(const IndexedPacketReader&) = delete;

    // True once packet, which the demuxer gave, matches its index entry; next() then gives the
    // packets after it.
    bool follow(const AVPacket* packet);
    // The next audio packet into packet (empty before); AVERROR_EOF after the last, another
    // negative error when reading fails.
    int next(AVPacket* packet);

private:
    IndexedPacketReader(const InputMedia& input, varnek::UniqueFd file, int entries);
    // The packet's fields as the demuxer gives them from entry i.
    int64_t durationOf(int i) const;
    bool readBlock(int first);

    const InputMedia& input_;
    varnek::UniqueFd file_;
    int entries_;
    int next_ = -1;    // the entry next() gives, -1 before follow() matched
    BufferPtr block_;  // holds the entries [blockFirst_, blockEnd_)
    int blockFirst_ = 0;
    int blockEnd_ = 0;
    int64_t blockPos_ = 0;
};

}  // namespace qoravtool
