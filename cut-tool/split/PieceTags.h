// The tags of a piece of a split (its title, performer, track number, ISRC and the album's
// fields), in place of the whole source's of the same fields; the source's other tags (an
// encoder, a comment, a copyright) stay. FLAC files get them in their Vorbis comment block and
// MP3 files in an ID3v2.4 tag, both written over what the cut copied; Ogg, MP4 and WAV copies
// get them from the engine, which writes them as it writes the piece.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnek::cut {

// Vorbis comment names and values: TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER, TRACKTOTAL,
// ISRC, DATE, GENRE. Empty values are left out.
using TagList = std::vector<std::pair<std::string, std::string>>;

// Whether the format of path (by its extension) gets tags written over the cut.
bool takesTags(const std::string& path);

// Whether the format of path (by its extension) gets its tags from the engine, as it cuts.
bool tagsWhileCut(const std::string& path);

// The tags for the engine to write in place of the source's, in the names of path's container
// (by its extension), with an empty value for a field of the source that the piece leaves out:
// Vorbis comments in an Ogg stream (its whole album's CUESHEET too); the iTunes fields of MP4,
// the track number and count as one; the LIST INFO fields of WAV, which have no album artist,
// track count or ISRC.
TagList cutTags(const std::string& path, const TagList& tags);

// Replaces those tags in the file and keeps its others; "" when done, else the reason. A FLAC
// file is changed in place when its padding holds the new block; otherwise the file is written
// anew beside it and renamed over it.
std::string writePieceTags(const std::string& path, const TagList& tags);

}  // namespace varnek::cut
