// The tags of a piece of a split (its title, performer, track number, ISRC and the album's
// fields), written over what the cut copied from the whole source. FLAC files get them in their
// Vorbis comment block, MP3 files in an ID3v2.4 tag; other formats keep the source's tags.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace varnek::cut {

// Vorbis comment names and values: TITLE, ARTIST, ALBUM, ALBUMARTIST, TRACKNUMBER, TRACKTOTAL,
// ISRC, DATE, GENRE. Empty values are left out.
using TagList = std::vector<std::pair<std::string, std::string>>;

// Whether the format of path (by its extension) gets tags.
bool takesTags(const std::string& path);

// Replaces those tags in the file and keeps its others; "" when done, else the reason. A FLAC
// file is changed in place when its padding holds the new block; otherwise the file is written
// anew beside it and renamed over it.
std::string writePieceTags(const std::string& path, const TagList& tags);

}  // namespace varnek::cut
