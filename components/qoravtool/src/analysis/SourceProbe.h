// Analysis of a source: what AV_SetInputpath checks and AV_GetInputFileAttr reports.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/EngineError.h"

struct AVInputFormat;

namespace qoravtool {

struct SourceInfo {
    std::string path;
    const AVInputFormat* demuxer = nullptr;  // found by the probe, so later opens skip probing
    dev_t device = 0;                        // identity of the file, to refuse it as an output
    ino_t inode = 0;
    std::string formatName;
    std::string formatLongName;
    int64_t fileSize = 0;
    int64_t modifiedNs = 0;  // the file's last change, with its size to notice a later one
    int64_t containerBitRate = 0;
    int streamCount = 0;
    int audioStream = -1;
    int64_t durationUs = 0;
    std::string codecName;
    int channels = 0;
    int sampleRate = 0;
    int64_t bitRate = 0;  // the stream's, else the container's, else 0
};

class InputMedia;

class SourceProbe {
public:
    // Opens path, picks its audio stream and decodes its first audio frame. Empty when the
    // file is not media with a decodable audio stream; *why then says why. opened, when
    // given, receives the opened source (read from, so a user seeks first).
    static std::optional<SourceInfo> probe(const std::string& path, EngineError* why,
                                           std::unique_ptr<InputMedia>* opened = nullptr);
};

}  // namespace qoravtool
