/*
 * Turns the chapters that FFmpeg reads from a container into the pieces of a split, one after
 * another, or returns nothing and puts the reason in error.
 */
#include "ChapterList.h"

#include <algorithm>

#include "PcmDecoder.h"

namespace varnek::cut {

std::optional<std::vector<SplitPiece>> chapterPieces(const std::string& path, std::string& error) {
    av_log_set_level(AV_LOG_QUIET);
    const auto format = openContainer(path);
    if (!format) {
        error = "FFmpeg does not open it to read its chapters";
        return std::nullopt;
    }
    struct Chapter {
        int64_t startMs, endMs;
        std::string title;
    };
    std::vector<Chapter> chapters;
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        const AVChapter* c = format->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        // Each chapter counts in its own time base: with 1/44100, a start of 66150 becomes 1500
        // ms.
        chapters.push_back({av_rescale_q(c->start, c->time_base, AVRational{1, 1000}),
                            av_rescale_q(c->end, c->time_base, AVRational{1, 1000}),
                            title ? title->value : ""});
    }
    if (chapters.empty()) {
        error = "holds no chapters";
        return std::nullopt;
    }
    // The loop below takes each piece's end from the following chapter's start, so the list must
    // be in start order. Chapters with equal starts keep the container's order.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.startMs < b.startMs; });
    std::vector<SplitPiece> pieces;
    for (size_t i = 0; i < chapters.size(); ++i) {
        SplitPiece p;
        p.number = static_cast<int>(i) + 1;
        p.startMs = std::max<int64_t>(chapters[i].startMs, 0);
        // A chapter ends where the next one starts (a gap between them stays with it), the last
        // with the file.
        if (i + 1 < chapters.size()) p.endMs = chapters[i + 1].startMs;
        // The number is the place after sorting, so an untitled second chapter becomes "Chapter
        // 2".
        p.title =
            chapters[i].title.empty() ? "Chapter " + std::to_string(p.number) : chapters[i].title;
        pieces.push_back(std::move(p));
    }
    return pieces;
}

}  // namespace varnek::cut
