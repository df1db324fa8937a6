/*
 * Reads a container's chapters through libavformat, puts them in order of time and turns them into
 * consecutive pieces, each but the last ending at the next one's start.
 */
#include "split/ChapterList.h"

#include <algorithm>

#include "decode/PcmDecoder.h"

namespace varnek::cut {

std::optional<std::vector<SplitPiece>> chapterPieces(const std::string& path, std::string& error) {
    // This setting is process-wide and stays in force after the return.
    av_log_set_level(AV_LOG_QUIET);
    const auto format = openContainer(path);
    if (!format) {
        error = "FFmpeg does not open it to read its chapters";
        return std::nullopt;
    }
    struct Chapter {
        int64_t startUs, endUs;
        std::string title;
    };
    std::vector<Chapter> chapters;
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        const AVChapter* c = format->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
        // Each chapter carries its own time base: a start of 90 in units of 1/1000 s becomes 90000
        // us.
        chapters.push_back({av_rescale_q(c->start, c->time_base, AV_TIME_BASE_Q),
                            av_rescale_q(c->end, c->time_base, AV_TIME_BASE_Q),
                            title ? title->value : ""});
    }
    if (chapters.empty()) {
        error = "holds no chapters";
        return std::nullopt;
    }
    // The ends below come from the following element, so the order must be by start; chapters with
    // equal starts keep the file's order.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return a.startUs < b.startUs; });
    std::vector<SplitPiece> pieces;
    for (size_t i = 0; i < chapters.size(); ++i) {
        SplitPiece p;
        p.number = static_cast<int>(i) + 1;
        // A negative start becomes 0, so no piece begins before the file does.
        p.startUs = std::max<int64_t>(chapters[i].startUs, 0);
        // A chapter ends where the next one starts (a gap between them stays with it), the last
        // with the file.
        if (i + 1 < chapters.size()) p.endUs = chapters[i + 1].startUs;
        p.title =
            chapters[i].title.empty() ? "Chapter " + std::to_string(p.number) : chapters[i].title;
        pieces.push_back(std::move(p));
    }
    return pieces;
}

}  // namespace varnek::cut
