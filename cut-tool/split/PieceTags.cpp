/*
 * Gives an output file its tags in one of two ways, chosen by extension. For FLAC and MP3,
 * writePieceTags edits the file itself: it parses the metadata in front of the audio, builds a new
 * head and puts it before the unchanged audio bytes. For Ogg, MP4 and WAV names, cutTags only
 * translates the tags into the field names FFmpeg uses and touches no file. The editing functions
 * return an empty string on success and otherwise a phrase that says what went wrong.
 */
#include "split/PieceTags.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "CommandLine.h"

namespace varnek::cut {
namespace {

using Bytes = std::vector<uint8_t>;

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char can
// hold.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Opening at the end makes tellg() give the size, so the buffer is sized once. An empty file
// succeeds with no bytes.
bool readAll(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) return false;
    bytes.resize(static_cast<size_t>(size));
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), size));
}

// The "fLaC" marker and the metadata blocks after it, up to the first frame; the frames are
// read only when the file must be written anew.
bool readFlacHead(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Appends the next count bytes of the file to bytes; on a short read bytes has already grown,
    // so the caller must give up.
    const auto take = [&](size_t count) {
        const size_t at = bytes.size();
        bytes.resize(at + count);
        return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data() + at),
                                         static_cast<std::streamsize>(count)));
    };
    if (!take(4) || std::memcmp(bytes.data(), "fLaC", 4) != 0) return false;
    for (bool last = false; !last;) {
        const size_t at = bytes.size();
        if (!take(4)) return false;
        last = bytes[at] & 0x80;
        // The top bit of a block header marks the last block, the low seven its type, and three
        // big-endian bytes give the body's length: 00 00 22 is 34 bytes.
        if (!take(size_t{bytes[at + 1]} << 16 | size_t{bytes[at + 2]} << 8 | bytes[at + 3]))
            return false;
    }
    return true;
}

// Writes bytes beside path and renames them over it.
std::string replaceFile(const std::string& path, const Bytes& head, const Bytes& all,
                        size_t restFrom) {
    // A temporary file in the same directory stays on the same filesystem, so rename can swap it
    // in as one step and path holds its old content until then.
    const std::string temporary = path + ".tags-part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(head.data()),
                  static_cast<std::streamsize>(head.size()));
        out.write(reinterpret_cast<const char*>(all.data() + restFrom),
                  static_cast<std::streamsize>(all.size() - restFrom));
        // Buffered data reaches the file here, so a full disk shows up now; a file that never
        // opened fails here too, as the stream keeps its error state.
        if (!out.flush()) {
            out.close();
            std::remove(temporary.c_str());
            return "its tags cannot be written";
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return "its tags cannot be written";
    }
    return {};
}

void put32le(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller must have checked that four bytes exist at at.
uint32_t get32le(const Bytes& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}

// A VORBIS_COMMENT block's body with the old one's vendor and the comments tags do not replace.
Bytes commentBody(const Bytes& old, const TagList& tags) {
    // This vendor stands when there is no old block or its vendor length runs past the end.
    std::string vendor = "varnek-cut";
    std::vector<std::string> kept;
    size_t at = 0;
    if (old.size() >= 8) {
        const uint32_t vendorLength = get32le(old, 0);
        // The length comes from the file, so the sum is made in size_t; in 32 bits a length near 4
        // GiB would wrap and pass the test. The last 4 is the comment count read next.
        if (4 + size_t{vendorLength} + 4 <= old.size()) {
            vendor.assign(old.begin() + 4, old.begin() + 4 + vendorLength);
            at = 4 + vendorLength;
            const uint32_t count = get32le(old, at);
            at += 4;
            for (uint32_t i = 0; i < count && at + 4 <= old.size(); ++i) {
                const uint32_t n = get32le(old, at);
                // A comment that runs past the block ends the walk; those read before it are kept.
                if (at + 4 + n > old.size()) break;
                std::string comment(old.begin() + static_cast<long>(at + 4),
                                    old.begin() + static_cast<long>(at + 4 + n));
                at += 4 + n;
                // Field names compare without regard to case, so the keys in tags must be upper
                // case: an old "Title=A" gives way to a new TITLE. A comment without "=" is its
                // own key.
                const std::string key = upper(comment.substr(0, comment.find('=')));
                const bool replaced = std::any_of(tags.begin(), tags.end(),
                                                  [&](const auto& t) { return t.first == key; }) ||
                                      key == "CUESHEET";  // the whole album's sheet fits no piece
                if (!replaced) kept.push_back(std::move(comment));
            }
        }
    }
    // A tag with an empty value has already removed the old comment and adds none, which makes it
    // a way to delete a field.
    for (const auto& [key, value] : tags)
        if (!value.empty()) kept.push_back(key + "=" + value);
    Bytes body;
    put32le(body, static_cast<uint32_t>(vendor.size()));
    body.insert(body.end(), vendor.begin(), vendor.end());
    put32le(body, static_cast<uint32_t>(kept.size()));
    for (const std::string& c : kept) {
        put32le(body, static_cast<uint32_t>(c.size()));
        body.insert(body.end(), c.begin(), c.end());
    }
    return body;
}

// Rebuilds the metadata in memory, then either overwrites it in place, when it fills exactly the
// old room, or writes the whole file anew. Only the second way reads the audio.
std::string tagFlac(const std::string& path, const TagList& tags) {
    Bytes file;
    if (!readFlacHead(path, file)) return "it is not a FLAC file to tag";
    struct Block {
        size_t at;  // of its header
        int type;
        size_t length;
    };
    std::vector<Block> blocks;
    size_t at = 4;
    for (bool last = false; !last;) {
        if (at + 4 > file.size()) return "its metadata blocks are cut short";
        last = file[at] & 0x80;
        const size_t length = size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
        blocks.push_back({at, file[at] & 0x7F, length});
        at += 4 + length;
    }
    // The walk ends just past the last block, which is the offset of the first audio frame.
    const size_t audio = at;
    Bytes old;
    for (const Block& b : blocks)
        if (b.type == 4)
            old.assign(file.begin() + static_cast<long>(b.at + 4),
                       file.begin() + static_cast<long>(b.at + 4 + b.length));
    const Bytes body = commentBody(old, tags);
    // Every block but the comments and the padding as it was, then the comments, then padding
    // to fill the room the old blocks took when they fit there.
    Bytes head(file.begin(), file.begin() + 4);
    for (const Block& b : blocks) {
        if (b.type == 4 || b.type == 1) continue;
        head.insert(head.end(), file.begin() + static_cast<long>(b.at),
                    file.begin() + static_cast<long>(b.at + 4 + b.length));
    }
    const auto header = [](Bytes& to, int type, size_t length) {
        to.push_back(static_cast<uint8_t>(type));
        to.push_back(static_cast<uint8_t>(length >> 16));
        to.push_back(static_cast<uint8_t>(length >> 8));
        to.push_back(static_cast<uint8_t>(length));
    };
    // A block's length field has 24 bits, so a longer body could not be described.
    if (body.size() >= (1u << 24)) return "its tags are too long for a FLAC block";
    header(head, 4, body.size());
    head.insert(head.end(), body.begin(), body.end());
    // The 4 is the padding block's own header. With audio at 8192 and a head of 500 bytes, padding
    // is 8192 - 500 - 4 = 7688 and the head ends at 8192 again. Otherwise the file grows, and 1024
    // spare bytes leave room for a later edit in place.
    size_t padding = 0;
    if (head.size() + 4 <= audio)
        padding = audio - head.size() - 4;  // fits in place
    else
        padding = 1024;
    header(head, 0x80 | 1, padding);
    head.resize(head.size() + padding, 0);
    // The last block flag belongs to the padding alone.
    for (size_t b = 4; b < head.size() - 4 - padding;) {
        // A copied block may have been the last one: a picture's 0x86 becomes 0x06. With the flag
        // left on, a reader would take the next block for audio. The loop stops at the padding's
        // header, whose flag must stay.
        head[b] &= 0x7F;
        b += 4 + (size_t{head[b + 1]} << 16 | size_t{head[b + 2]} << 8 | head[b + 3]);
    }
    // Equal only when the padding was fitted above; the other case is at least 1024 bytes longer
    // than the old room.
    if (head.size() == audio) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return "its tags cannot be written";
        // A short write counts as a failure.
        const bool written =
            ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
        ::close(fd);
        return written ? std::string() : "its tags cannot be written";
    }
    // file held only the metadata until now. The size check keeps audio inside the buffer, as
    // replaceFile copies from that offset to the end.
    if (!readAll(path, file) || file.size() < audio) return "it cannot be read to tag";
    return replaceFile(path, head, file, audio);
}

// ID3 sizes carry seven bits in each byte, high bits first: 00 00 02 01 is 2 * 128 + 1 = 257.
uint32_t syncsafe(const uint8_t* p) {
    return uint32_t{p[0]} << 21 | uint32_t{p[1]} << 14 | uint32_t{p[2]} << 7 | p[3];
}

// The inverse of syncsafe: 257 becomes 00 00 02 01. Only the low 28 bits are written.
void putSyncsafe(Bytes& b, uint32_t v) {
    for (int shift : {21, 14, 7, 0}) b.push_back(static_cast<uint8_t>((v >> shift) & 0x7F));
}

// Writes a new ID3v2.4 tag in front of the audio and always replaces the whole file, since the tag
// has no padding to absorb a change of size.
std::string tagMp3(const std::string& path, const TagList& tags) {
    Bytes file;
    if (!readAll(path, file)) return "it cannot be read to tag";
    static const std::map<std::string, std::string> kFrames{
        {"TITLE", "TIT2"}, {"ARTIST", "TPE1"}, {"ALBUM", "TALB"}, {"ALBUMARTIST", "TPE2"},
        {"ISRC", "TSRC"},  {"DATE", "TDRC"},   {"GENRE", "TCON"}, {"TRACKNUMBER", "TRCK"}};
    std::map<std::string, std::string> frames;  // ID3 frame to its text
    for (const auto& [key, value] : tags) {
        if (value.empty()) continue;
        // The total joins the track number as "3/12", so TRACKTOTAL must come after TRACKNUMBER in
        // the list; without a number before it, it is dropped. Keys absent from kFrames write no
        // frame.
        if (key == "TRACKTOTAL" && frames.contains("TRCK")) frames["TRCK"] += "/" + value;
        if (const auto f = kFrames.find(key); f != kFrames.end()) frames[f->second] = value;
    }
    Bytes kept;
    size_t audio = 0;
    if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0) {
        const int version = file[3];
        const uint8_t flags = file[5];
        // The stored size leaves out the 10-byte header and the optional 10-byte footer, which
        // flag 0x10 announces: a size of 257 puts the audio at 267, or at 277 with a footer.
        // Without a tag audio stays 0 and the whole file is kept.
        audio = 10 + syncsafe(&file[6]) + (flags & 0x10 ? 10 : 0);
        if (audio > file.size()) return "its ID3 tag is cut short";
        // Frames of a plain v2.3 or v2.4 tag that the piece's tags do not replace.
        if ((version == 3 || version == 4) && !(flags & 0xC0)) {
            // A zero byte where a frame name should start is padding, and ends the frames. Tags
            // with unsynchronisation or an extended header (flags 0xC0) are not walked, as their
            // frames cannot be read this simply.
            for (size_t at = 10; at + 10 <= audio && file[at] != 0;) {
                // Version 4 frame sizes use seven bits a byte, version 3 all eight: 00 00 02 01 is
                // 257 in the one and 513 in the other.
                const uint32_t size = version == 4
                                          ? syncsafe(&file[at + 4])
                                          : uint32_t{file[at + 4]} << 24 | file[at + 5] << 16 |
                                                file[at + 6] << 8 | file[at + 7];
                if (at + 10 + size > audio) break;
                const std::string id(file.begin() + static_cast<long>(at),
                                     file.begin() + static_cast<long>(at + 4));
                // Frames are copied with their headers unchanged into a version 4 tag, where a
                // version 3 size would be misread, so version 3 frames are stepped over.
                if (!frames.contains(id) && version == 4)
                    kept.insert(kept.end(), file.begin() + static_cast<long>(at),
                                file.begin() + static_cast<long>(at + 10 + size));
                at += 10 + size;
            }
        }
    }
    Bytes body = kept;
    for (const auto& [id, text] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        // The size counts the encoding byte as well as the text: "Intro" gives 6. Two zero flag
        // bytes follow it.
        putSyncsafe(body, static_cast<uint32_t>(text.size() + 1));
        body.push_back(0);
        body.push_back(0);
        body.push_back(3);  // UTF-8
        body.insert(body.end(), text.begin(), text.end());
    }
    // Version 4, revision 0, no flags. The size that follows leaves out these ten header bytes.
    Bytes head{'I', 'D', '3', 4, 0, 0};
    putSyncsafe(head, static_cast<uint32_t>(body.size()));
    head.insert(head.end(), body.begin(), body.end());
    return replaceFile(path, head, file, audio);
}

}  // namespace

bool takesTags(const std::string& path) {
    const std::string ext = extensionOf(path);
    return ext == "flac" || ext == "mp3";
}

// Shares no extension with takesTags, so a path is tagged in one way at most.
bool tagsWhileCut(const std::string& path) {
    static const std::set<std::string> kExtensions{"ogg", "oga", "opus", "m4a",
                                                   "mp4", "m4b", "wav"};
    return kExtensions.contains(extensionOf(path));
}

TagList cutTags(const std::string& path, const TagList& tags) {
    // The first tag with this key, or "" when there is none.
    const auto value = [&tags](const std::string& key) {
        const auto tag = std::find_if(tags.begin(), tags.end(),
                                      [&key](const auto& t) { return t.first == key; });
        return tag != tags.end() ? tag->second : std::string();
    };
    const std::string ext = extensionOf(path);
    if (ext == "ogg" || ext == "oga" || ext == "opus") {
        // ALBUMARTIST and TRACKNUMBER go by FFmpeg's names: the demuxer reads a source's under
        // those, and the muxer writes them back as ALBUMARTIST and TRACKNUMBER.
        TagList comments;
        for (const auto& [key, text] : tags)
            comments.emplace_back(key == "ALBUMARTIST"   ? "album_artist"
                                  : key == "TRACKNUMBER" ? "track"
                                                         : key,
                                  text);
        comments.emplace_back("TOTALTRACKS", "");
        comments.emplace_back("CUESHEET", "");
        return comments;
    }
    // MP4 takes number and total as one field, "3/12"; WAV gets the number alone. Any extension
    // but wav that reaches this point counts as MP4, so a new one in tagsWhileCut needs a look
    // here.
    std::string track = value("TRACKNUMBER");
    const bool mp4 = ext != "wav";
    if (mp4 && !track.empty() && !value("TRACKTOTAL").empty()) track += "/" + value("TRACKTOTAL");
    // Every field is listed even when the piece lacks it, with an empty text then; ISRC is always
    // empty here.
    TagList fields{{"title", value("TITLE")},
                   {"artist", value("ARTIST")},
                   {"album", value("ALBUM")},
                   {"track", track},
                   {"date", value("DATE")},
                   {"genre", value("GENRE")},
                   {"ISRC", ""}};
    if (mp4) fields.emplace_back("album_artist", value("ALBUMARTIST"));
    return fields;
}

// Everything but FLAC is treated as MP3, so call it only where takesTags is true; another file
// would get an ID3 tag in front of it.
std::string writePieceTags(const std::string& path, const TagList& tags) {
    return extensionOf(path) == "flac" ? tagFlac(path, tags) : tagMp3(path, tags);
}

}  // namespace varnek::cut
