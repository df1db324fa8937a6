// The copy's own packet paths against FFmpeg's: the Ogg pages built without the muxer are the
// muxer's pages byte for byte, and the packets read from Ogg pages or by an MP4 index are the
// demuxer's packets in every field the copy uses; a page the demuxer would treat differently
// (here: a wrong checksum) is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "MediaTools.h"
#include "analysis/InputMedia.h"
#include "core/EngineError.h"
#include "core/FfmpegPtr.h"
#include "formats/mp4/IndexedPacketReader.h"
#include "formats/ogg/OggPacketReader.h"
#include "formats/ogg/OggPageWriter.h"

namespace qoravtool::test {
namespace {

struct SyntheticPacket {
    int size;
    int64_t duration;
    bool flushAfter = false;
};

// A packet's bytes, different for every packet.
std::vector<uint8_t> packetBytes(size_t index, int size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>((index * 131 + i * 7 + (i >> 8)) & 0xFF);
    return bytes;
}

// An Ogg muxer over a memory buffer, with a fixed serial number.
struct MemoryMuxer {
    AVFormatContext* format = nullptr;
    MemoryMuxer(const AVCodecParameters& par) {
        avformat_alloc_output_context2(&format, nullptr, "ogg", nullptr);
        format->flags |= AVFMT_FLAG_BITEXACT;
        avio_open_dyn_buf(&format->pb);
        AVStream* stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_copy(stream->codecpar, &par);
        stream->time_base = AVRational{1, par.sample_rate};
        EXPECT_GE(avformat_write_header(format, nullptr), 0);
    }
    ~MemoryMuxer() {
        if (format->pb) {
            uint8_t* data = nullptr;
            avio_close_dyn_buf(format->pb, &data);
            av_free(data);
        }
        avformat_free_context(format);
    }
    MemoryMuxer(const MemoryMuxer&) = delete;
    MemoryMuxer& operator=(const MemoryMuxer&) = delete;
    std::vector<uint8_t> close() {
        uint8_t* data = nullptr;
        const int size = avio_close_dyn_buf(format->pb, &data);
        format->pb = nullptr;
        std::vector<uint8_t> bytes(data, data + size);
        av_free(data);
        return bytes;
    }
};

std::vector<uint8_t> opusHead() {
    // "OpusHead", version 1, 2 channels, pre-skip 312, 48 kHz, no gain, mapping 0.
    return {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};
}

struct PageCase {
    const char* name;
    std::vector<SyntheticPacket> packets;
};

std::vector<SyntheticPacket> repeated(int count, int size, int64_t duration) {
    return std::vector<SyntheticPacket>(static_cast<size_t>(count), {size, duration});
}

TEST(OggPageWriter, BuildsTheMuxersPages) {
    std::vector<SyntheticPacket> mixed{{255, 960},       {510, 960},   {0, 960},   {70000, 960},
                                       {1, 960},         {65025, 960}, {254, 960}, {130050, 960},
                                       {300, 960, true}, {200, 960}};
    std::vector<SyntheticPacket> flushed = repeated(120, 250, 960);
    flushed[1].flushAfter = true;
    flushed[70].flushAfter = true;
    const std::vector<PageCase> cases{
        {"a second a page", repeated(400, 240, 960)},
        {"255 segments a page", repeated(700, 3, 1)},
        {"large and empty packets", mixed},
        {"flushed pages", flushed},
    };
    const std::vector<uint8_t> head = opusHead();
    AVCodecParameters par{};
    par.codec_type = AVMEDIA_TYPE_AUDIO;
    par.codec_id = AV_CODEC_ID_OPUS;
    par.sample_rate = 48000;
    par.ch_layout = AV_CHANNEL_LAYOUT_STEREO;
    par.initial_padding = 312;
    par.extradata = const_cast<uint8_t*>(head.data());
    par.extradata_size = static_cast<int>(head.size());

    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Times start below zero, as a cut's pre-roll does.
        const int64_t first = -2000;
        MemoryMuxer muxer(par);
        int64_t pts = first;
        for (size_t i = 0; i < c.packets.size(); ++i) {
            const std::vector<uint8_t> bytes = packetBytes(i, c.packets[i].size);
            PacketPtr packet = makePacket();
            ASSERT_GE(av_new_packet(packet.get(), c.packets[i].size), 0);
            if (!bytes.empty()) std::memcpy(packet->data, bytes.data(), bytes.size());
            packet->pts = packet->dts = pts;
            packet->duration = c.packets[i].duration;
            pts += c.packets[i].duration;
            ASSERT_GE(av_interleaved_write_frame(muxer.format, packet.get()), 0);
            if (c.packets[i].flushAfter) {
                ASSERT_GE(av_interleaved_write_frame(muxer.format, nullptr), 0);
                ASSERT_GE(av_write_frame(muxer.format, nullptr), 0);
            }
        }
        ASSERT_GE(av_write_trailer(muxer.format), 0);
        const std::vector<uint8_t> expected = muxer.close();

        MemoryMuxer headerOnly(par);
        ASSERT_GE(av_write_trailer(headerOnly.format), 0);
        const std::vector<uint8_t> header = headerOnly.close();
        AVIOContext* out = nullptr;
        ASSERT_GE(avio_open_dyn_buf(&out), 0);
        avio_write(out, header.data(), static_cast<int>(header.size()));
        std::unique_ptr<OggPageWriter> writer =
            OggPageWriter::create(out, header, AVRational{1, 48000}, 312);
        ASSERT_TRUE(writer);
        pts = first;
        for (size_t i = 0; i < c.packets.size(); ++i) {
            const std::vector<uint8_t> bytes = packetBytes(i, c.packets[i].size);
            ASSERT_TRUE(writer->accepts(pts, pts, c.packets[i].duration));
            writer->add(bytes.data(), c.packets[i].size, pts, c.packets[i].duration);
            pts += c.packets[i].duration;
            if (c.packets[i].flushAfter) writer->flush();
        }
        writer->finish();
        // A packet that does not come after the last, or lasts nothing, is the muxer's.
        EXPECT_FALSE(
            writer->accepts(pts - c.packets.back().duration, pts - c.packets.back().duration, 960));
        EXPECT_FALSE(writer->accepts(pts + 5, pts + 5, 0));
        uint8_t* data = nullptr;
        const int size = avio_close_dyn_buf(out, &data);
        const std::vector<uint8_t> built(data, data + size);
        av_free(data);
        ASSERT_EQ(built.size(), expected.size());
        EXPECT_TRUE(built == expected) << "pages differ";
    }
}

std::unique_ptr<InputMedia> openMedia(const fs::path& path) {
    EngineError why;
    return InputMedia::open(path.string(), nullptr, nullptr, &why);
}

struct Comparison {
    int64_t total = 0;           // the demuxer's audio packets
    int64_t followedAt = 0;      // the packet (from 1) after which the reader took over; 0: never
    int64_t refusedAt = 0;       // the demuxer's packet at which the reader refused; 0: none
    int64_t matched = 0;         // the reader's packets that were the demuxer's, in a row
    std::vector<int64_t> pages;  // for each of the demuxer's packets, its page's position

    // The packets of the demuxer between the takeover and the refusal (or the end).
    int64_t handedOver() const { return (refusedAt > 0 ? refusedAt - 1 : total) - followedAt; }
    // Whether packets first to last (from 1) lie in one page of the demuxer's.
    bool onePage(int64_t first, int64_t last) const {
        for (int64_t i = first; i < last; ++i)
            if (pages[i] != pages[first - 1]) return false;
        return true;
    }
    // How many pages packets 1 to last span.
    int64_t pagesUpTo(int64_t last) const {
        int64_t n = 0;
        for (int64_t i = 0; i < last; ++i) n += i == 0 || pages[i] != pages[i - 1];
        return n;
    }
};

// Reads the source with the demuxer, hands each audio packet to follow until it returns true,
// then compares every packet that next gives with the demuxer's, up to the end or to the
// first packet next refuses.
template <typename Reader>
Comparison compareWithDemuxer(InputMedia& media, Reader& reader) {
    Comparison result;
    PacketPtr demuxed = makePacket();
    PacketPtr own = makePacket();
    bool stopped = false;
    while (av_read_frame(media.format(), demuxed.get()) >= 0) {
        if (demuxed->stream_index != media.audioIndex()) {
            av_packet_unref(demuxed.get());
            continue;
        }
        result.pages.push_back(demuxed->pos);
        const int64_t index = ++result.total;
        if (stopped) {
            // the rest is only counted
        } else if (result.followedAt == 0) {
            if (reader.follow(demuxed.get())) result.followedAt = index;
        } else if (reader.next(own.get()) < 0) {
            result.refusedAt = index;
            stopped = true;
        } else {
            EXPECT_EQ(own->size, demuxed->size) << "packet " << index;
            EXPECT_EQ(own->pts, demuxed->pts) << "packet " << index;
            EXPECT_EQ(own->dts, demuxed->dts) << "packet " << index;
            EXPECT_EQ(own->duration, demuxed->duration) << "packet " << index;
            const bool same = own->size == demuxed->size &&
                              std::memcmp(own->data, demuxed->data, own->size) == 0 &&
                              own->pts == demuxed->pts && own->duration == demuxed->duration;
            av_packet_unref(own.get());
            if (same) {
                ++result.matched;
            } else {
                ADD_FAILURE() << "packet " << index << " differs";
                stopped = true;
            }
        }
        av_packet_unref(demuxed.get());
    }
    if (!stopped) {
        EXPECT_EQ(reader.next(own.get()), AVERROR_EOF);
    }
    return result;
}

struct SourceCase {
    const char* name;
    std::vector<std::string> codec;
};

bool makeSource(const fs::path& path, const SourceCase& c) {
    std::vector<std::string> args = toneInput(30);
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    return makeMedia(path, args);
}

// Opens path, makes a Reader for it and compares it with the demuxer.
template <typename Reader>
Comparison compareReader(const fs::path& path) {
    std::unique_ptr<InputMedia> media = openMedia(path);
    std::unique_ptr<Reader> reader = media ? Reader::create(*media, path.string()) : nullptr;
    if (!reader) {
        ADD_FAILURE() << "no reader for " << path;
        return {};
    }
    return compareWithDemuxer(*media, *reader);
}

TEST(OggPacketReader, GivesTheDemuxersPackets) {
    TempFolder folder("packet-paths-ogg");
    const std::vector<SourceCase> cases{
        {"celt.opus", {"-c:a", "libopus"}},
        {"hybrid.opus", {"-c:a", "libopus", "-b:a", "16k"}},
        {"mono60.opus", {"-c:a", "libopus", "-ac", "1", "-frame_duration", "60"}},
        {"vorbis.ogg", {"-c:a", "libvorbis"}},
        {"rich.ogg", {"-c:a", "libvorbis", "-q:a", "9", "-ar", "22050"}},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        ASSERT_TRUE(makeSource(path, c));
        const Comparison r = compareReader<OggPacketReader>(path);
        // The reader takes over at the end of one of the first pages, gives every packet
        // after it as the demuxer does, and refuses only within the last page, which the
        // demuxer may shorten.
        ASSERT_GT(r.followedAt, 0);
        EXPECT_LE(r.pagesUpTo(r.followedAt), 3);
        EXPECT_FALSE(r.onePage(r.followedAt, r.followedAt + 1)) << "took over inside a page";
        EXPECT_EQ(r.matched, r.handedOver());
        if (r.refusedAt > 0) {
            EXPECT_TRUE(r.onePage(r.refusedAt, r.total)) << r.refusedAt;
        }
    }
}

TEST(OggPacketReader, RefusesAPageWithAWrongChecksum) {
    TempFolder folder("packet-paths-crc");
    const fs::path path = folder / "damaged.opus";
    ASSERT_TRUE(makeSource(path, {"damaged.opus", {"-c:a", "libopus"}}));
    // One byte in the body of a page in the middle.
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t middle = bytes.size() / 2;
    size_t page = middle;
    while (page > 0 && std::memcmp(&bytes[page], "OggS", 4) != 0) --page;
    const size_t target = page + 27 + static_cast<uint8_t>(bytes[page + 26]) + 10;
    bytes[target] = static_cast<char>(bytes[target] ^ 0x5A);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const Comparison r = compareReader<OggPacketReader>(path);
    // Every packet before the damaged page matched, and the reader refused at the damaged
    // page: the demuxer, which drops the damaged page's packets, was at the first packet of a
    // page after it.
    ASSERT_GT(r.followedAt, 0);
    ASSERT_GT(r.refusedAt, r.followedAt + 1);
    EXPECT_EQ(r.matched, r.handedOver());
    EXPECT_LT(r.pages[r.refusedAt - 2], static_cast<int64_t>(page));
    EXPECT_GT(r.pages[r.refusedAt - 1], static_cast<int64_t>(page));
    EXPECT_FALSE(r.onePage(r.refusedAt - 1, r.refusedAt));
}

TEST(IndexedPacketReader, GivesTheDemuxersPackets) {
    TempFolder folder("packet-paths-mp4");
    const std::vector<SourceCase> cases{
        {"aac.m4a", {"-c:a", "aac"}},
        {"faststart.m4a", {"-c:a", "aac", "-movflags", "+faststart"}},
        {"48k.mp4", {"-c:a", "aac", "-ar", "48000", "-aac_pns", "0"}},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        ASSERT_TRUE(makeSource(path, c));
        const Comparison r = compareReader<IndexedPacketReader>(path);
        // One of the first two packets matches its index entry (the demuxer may correct the
        // first one's time); every packet after it is the demuxer's, to the last.
        EXPECT_GE(r.followedAt, 1);
        EXPECT_LE(r.followedAt, 2);
        EXPECT_EQ(r.refusedAt, 0);
        EXPECT_EQ(r.matched, r.total - r.followedAt);
    }
}

}  // namespace
}  // namespace qoravtool::test
