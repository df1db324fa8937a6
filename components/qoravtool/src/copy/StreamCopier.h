// The cut by stream copy: the audio packets of the range, unchanged, in the source's own
// container, with the source's tags and cover art.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "analysis/SourceProbe.h"
#include "core/ConversionSettings.h"
#include "core/FfmpegPtr.h"
#include "formats/flac/FlacStreamInfo.h"

namespace qoravtool {

class FileAvio;
class FlacCut;
class IndexedPacketReader;
class OggPacketReader;
class OggPageWriter;
class InputMedia;
class RunControl;

class StreamCopier {
public:
    // control must outlive the object; it is read from this thread and written by others.
    // opened, when given, is the source as its analysis opened it, which the cut may go on
    // reading instead of opening it again.
    StreamCopier(SourceInfo source, ConversionSettings settings, RunControl& control,
                 std::unique_ptr<InputMedia> opened = nullptr);
    ~StreamCopier();
    StreamCopier(const StreamCopier&) = delete;
    StreamCopier& operator=(const StreamCopier&) = delete;

    // Writes the cut into fd, an empty file open for reading and writing. True once the
    // output is complete; false when the source cannot be read, the range starts beyond its
    // end, writing fails or a stop was requested, and control then holds the reason.
    bool run(int fd);

private:
    bool openOutput(int fd);
    // Adds the streams and writes the header; *why says why when it fails, which is recorded
    // only when no try is left (a container may refuse the pictures only).
    // ownInfoFrame: an MP3 muxer writes no Info frame; the exact cut writes its own.
    bool addStreams(bool withPictures, bool ownInfoFrame, EngineError* why);
    // Opens the output and writes its header, without the pictures when the container refuses
    // them; restartOutput first empties the output.
    bool startOutput(int fd, bool ownInfoFrame);
    bool restartOutput(int fd, bool ownInfoFrame);
    // Positions the input so that the packet holding target, in the audio stream's time base,
    // is among the next ones read.
    bool seekToStart(int64_t target);
    // The start of the first packet that ends after from, read after seeking to it; false when
    // no such packet is read.
    bool firstPacketAfter(int64_t from, int64_t* time);
    // Plans the Opus cut: the pre-roll packets and the pre-skip that hides them.
    bool planOpus();
    // Plans a Vorbis cut or an AAC cut in an MP4 file: one packet of pre-roll, the one before
    // the packet whose samples hold the start; *exact is set once the plan is made.
    bool planPacketPreRoll(bool* exact);
    // For an exact Opus or Vorbis cut: the audio pages are built by an OggPageWriter rather
    // than by the muxer, after the muxer's header pages.
    bool startOggPages(int fd);
    // Writes the page that holds the packets so far.
    bool flushPage();
    bool copyPackets();
    // The next packet of the input: from the demuxer, or once the indexed reader follows it,
    // from the reader.
    int readPacket(AVPacket* packet);
    bool writePacket(AVPacket* packet);
    bool finishOutput(int fd);

    SourceInfo source_;
    ConversionSettings settings_;
    RunControl& control_;

    std::unique_ptr<InputMedia> opened_;
    std::unique_ptr<InputMedia> input_;
    std::unique_ptr<FileAvio> avio_;
    std::unique_ptr<FlacCut> flacCut_;  // for a FLAC source in a FLAC file, in the packet loop
    bool flacOutput_ = false;           // a FLAC stream into a FLAC file
    // What the FLAC output's STREAMINFO states, once its frames are written.
    std::optional<FlacStreamInfo::Fields> flacInfo_;
    std::unique_ptr<OggPageWriter> oggPages_;
    // For an exact AAC cut: the packets after the first few are read by the demuxer's index.
    std::unique_ptr<IndexedPacketReader> indexed_;
    bool indexedFollows_ = false;
    int audioPacketsRead_ = 0;
    // For an exact Opus or Vorbis cut that ends well before the source's end: the packets
    // after the first pages are read by an OggPacketReader.
    std::unique_ptr<OggPacketReader> oggReader_;
    bool oggReaderFollows_ = false;
    // A packet came that the page writer cannot place as the muxer would, or that the reader
    // cannot give as the demuxer would; the demuxer and the muxer then write the cut again.
    bool restartWithMuxer_ = false;
    OutputFormatPtr output_;
    int outputAudio_ = -1;
    int64_t startPts_ = 0;  // the range in the audio stream's time base
    int64_t endPts_ = INT64_MAX;
    int64_t startSample_ = 0;  // the range in samples, for PCM
    int64_t endSample_ = INT64_MAX;
    bool pcm_ = false;
    bool vorbis_ = false;
    // Packets ending at or before this are skipped; the start of the range unless packets
    // before it are copied as pre-roll.
    int64_t copyFromPts_ = 0;
    // For an Opus cut: the pre-skip the output's OpusHead states, so that a decoder drops the
    // pre-roll and starts exactly at the range; negative when the source's is kept.
    int opusPreSkip_ = -1;
    // For a Vorbis cut: the first page holds the pre-roll packet and the one holding the start,
    // and its granule is below the samples they decode to, so a decoder drops the samples
    // before the range.
    bool vorbisExact_ = false;
    // For an AAC cut in an MP4 file: the edit list starts at the range's first sample and
    // lasts the range, in a movie time scale of the sample rate.
    bool aacExact_ = false;
    int64_t offsetPts_ = AV_NOPTS_VALUE;  // subtracted from every timestamp
    int64_t copiedPackets_ = 0;
    int64_t copiedDuration_ = 0;  // in the input time base
};

}  // namespace qoravtool
