// The tags of the pieces of a cue split in the containers that the engine tags as it writes
// them: each piece holds the sheet's fields for its track in place of the whole source's, keeps
// the source's other tags, passes the exact-cut check, and its audio packets are those of the same
// range cut untagged.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "CutFixtures.h"
#include "CutProcess.h"

namespace varnek::cut::test {
namespace {

using qoravtool::test::packetHashes;
using qoravtool::test::probeFlat;

const char* kSheet =
    "REM DATE 2003\n"
    "REM GENRE Pop\n"
    "PERFORMER \"Band\"\n"
    "TITLE \"The Album\"\n"
    "FILE \"album\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"Ünë\"\n"
    "    PERFORMER \"Singer\"\n"
    "    ISRC USABC0300001\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Two\"\n"
    "    INDEX 01 00:02:00\n"
    "  TRACK 03 AUDIO\n"
    "    INDEX 01 00:04:00\n";

using Tags = std::map<std::string, std::string>;

// The tags a player reads, without the container's own (brands, handler, vendor, encoder).
Tags playerTags(const fs::path& media) {
    Tags tags;
    for (const auto& [entry, value] : probeFlat(media, "format_tags:stream_tags")) {
        const std::string key = entry.substr(entry.rfind('.') + 1);
        static const std::vector<std::string> kOwn{"major_brand",      "minor_version", "vendor_id",
                                                   "handler_name",     "language",      "encoder",
                                                   "compatible_brands"};
        if (std::find(kOwn.begin(), kOwn.end(), key) == kOwn.end())
            tags[entry.substr(0, entry.find(".tags.") + 6) + key] = value;
    }
    return tags;
}

// Track 3's tags from track 1's: no title and no ISRC, the album's performer, its own number.
Tags lastPieceOf(const Tags& first) {
    Tags last;
    for (const auto& [entry, value] : first) {
        const std::string key = entry.substr(entry.rfind('.') + 1);
        if (::strcasecmp(key.c_str(), "title") == 0 || ::strcasecmp(key.c_str(), "isrc") == 0)
            continue;
        if (::strcasecmp(key.c_str(), "artist") == 0)
            last[entry] = "Band";
        else if (key == "track")
            last[entry] = "3" + value.substr(1);
        else
            last[entry] = value;
    }
    return last;
}

struct Container {
    const char* extension;
    std::vector<std::string> codec;
    Tags firstPiece;  // the tags of track 1, where ffprobe shows them
};

TEST(CutPieceTags, EachPieceCarriesItsTrackInPlaceOfTheSourcesTags) {
    const std::string s = "streams.stream.0.tags.";
    const Tags comments{{s + "TITLE", "Ünë"},         {s + "ARTIST", "Singer"},
                        {s + "ALBUM", "The Album"},   {s + "album_artist", "Band"},
                        {s + "track", "1"},           {s + "TRACKTOTAL", "3"},
                        {s + "ISRC", "USABC0300001"}, {s + "DATE", "2003"},
                        {s + "GENRE", "Pop"},         {s + "comment", "kept"}};
    const std::string f = "format.tags.";
    const Tags info{{f + "title", "Ünë"},   {f + "artist", "Singer"}, {f + "album", "The Album"},
                    {f + "track", "1"},     {f + "date", "2003"},     {f + "genre", "Pop"},
                    {f + "comment", "kept"}};
    Tags itunes = info;
    itunes[f + "album_artist"] = "Band";
    itunes[f + "track"] = "1/3";
    const std::vector<Container> containers{
        {"ogg", {"-c:a", "libvorbis"}, comments}, {"opus", {"-c:a", "libopus"}, comments},
        {"m4a", {"-c:a", "aac"}, itunes},         {"m4a", {"-c:a", "alac"}, itunes},
        {"wav", {"-c:a", "pcm_s16le"}, info},
    };
    for (const Container& c : containers) {
        SCOPED_TRACE(c.codec[1]);
        const std::string ext = c.extension;
        TempFolder folder("cut-tags-" + c.codec[1]);
        std::vector<std::string> codec = c.codec;
        // The whole album's title, track, ISRC and sheet, which no piece may keep.
        codec.insert(codec.end(), {"-metadata", "title=Whole Album", "-metadata", "track=7",
                                   "-metadata", "ISRC=XXXXX9900001", "-metadata",
                                   "CUESHEET=FILE x WAVE", "-metadata", "comment=kept"});
        ASSERT_NO_FATAL_FAILURE(makeToneSource(folder / ("album." + ext), 6, codec));
        std::string sheet = kSheet;
        sheet.replace(sheet.find("\"album\""), 7, "\"album." + ext + "\"");
        writeText(folder / "album.cue", sheet);
        writeText(folder / "ranges", "0:00:00 0:00:02\n0:00:02 0:00:04\n");
        fs::create_directory(folder / "cue");
        fs::create_directory(folder / "ranges-out");

        const CutRun cue =
            runCut({"--cue", "album.cue", "-o", "cue/%n." + ext, "--verify"}, folder.path());
        ASSERT_EQ(cue.status, 0) << cue.err;
        const CutRun plain = runCut(
            {"album." + ext, "--ranges", "ranges", "-o", "ranges-out/%n." + ext}, folder.path());
        ASSERT_EQ(plain.status, 0) << plain.err;

        EXPECT_EQ(playerTags(folder / "cue" / ("01." + ext)), c.firstPiece);
        EXPECT_EQ(playerTags(folder / "cue" / ("03." + ext)), lastPieceOf(c.firstPiece));
        for (const std::string piece : {"1.", "2."}) {
            const std::vector<std::string> tagged =
                packetHashes(folder / "cue" / ("0" + piece + ext));
            EXPECT_FALSE(tagged.empty());
            EXPECT_EQ(tagged, packetHashes(folder / "ranges-out" / (piece + ext))) << piece;
        }
    }
}

}  // namespace
}  // namespace varnek::cut::test
