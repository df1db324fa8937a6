/*
 * Loads a cue sheet in stages: raw bytes, decoded text, parsed sheet, audio paths. A stage that
 * fails prints its reason and ends the load with an empty result. The sources returned line up by
 * index with the sheet's files, the same number an index point holds for its file.
 */
#include "cue/CueInput.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "cue/FlacCueSheet.h"
#include "cue/TextCharset.h"
#include "run/EngineLogRelay.h"

namespace varnek::cut {
namespace {

// A cue sheet is a text of a few kilobytes; anything this large is not one.
constexpr size_t kMaxSheetBytes = 4 * 1024 * 1024;

std::optional<std::string> readSheetBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        printMessage(path + ": cannot be opened");
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    // The last chunk is usually short: read() then fails, but gcount() still tells how many bytes
    // came. The size is checked after each chunk, so a huge file is given up soon after the limit.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes.size() > kMaxSheetBytes) {
            printMessage(path + ": too large for a cue sheet");
            return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace

std::optional<CueInput> readCueInput(const std::string& sheetPath, const std::string& source,
                                     const std::string& charset) {
    std::optional<std::string> bytes;
    const bool embedded = isFlacFile(sheetPath);
    if (embedded) {
        std::string error;
        bytes = embeddedCueSheet(sheetPath, error);
        // Only this branch prints here, since readSheetBytes() has already printed its own reason.
        if (!bytes) printMessage(sheetPath + ": " + error);
    } else {
        bytes = readSheetBytes(sheetPath);
    }
    if (!bytes) return std::nullopt;

    std::string error;
    const std::optional<DecodedText> text = decodeText(*bytes, charset, error);
    if (!text) {
        printMessage(sheetPath + ": " + error +
                     (charset.empty() ? "; name it with --cue-charset" : ""));
        return std::nullopt;
    }
    CueParse parsed = parseCueSheet(text->text);
    for (const std::string& e : parsed.errors) printMessage(sheetPath + ": " + e);
    if (!parsed.errors.empty()) return std::nullopt;

    CueInput input{std::move(parsed.sheet), {}, text->charset};
    // Taken from input because parsed.sheet has been moved from. It is not empty: a sheet without
    // errors has a TRACK, and a TRACK needs a FILE before it.
    const std::vector<CueFile>& files = input.sheet.files;
    if (!source.empty() || embedded) {
        if (files.size() > 1) {
            printMessage(sheetPath + ": line " + std::to_string(files[1].line) +
                         ": the sheet names " + std::to_string(files.size()) +
                         " files, so it splits them rather than one source (leave SOURCE out)");
            return std::nullopt;
        }
        // The name in the FILE line is not used here; an embedded sheet splits the FLAC file that
        // holds it unless source names another.
        input.sources.push_back(source.empty() ? sheetPath : source);
        return input;
    }
    const auto slash = sheetPath.find_last_of('/');
    // Keeps the slash, so "rips/a.cue" naming "a.wav" gives "rips/a.wav"; without a slash the name
    // stays relative to the working directory.
    const std::string folder = slash == std::string::npos ? "" : sheetPath.substr(0, slash + 1);
    bool good = true;
    for (const CueFile& file : files) {
        const std::string path = file.name.starts_with('/') ? file.name : folder + file.name;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            printMessage(sheetPath + ": line " + std::to_string(file.line) + ": " + path +
                         " does not exist (give the audio file as SOURCE when it has another "
                         "name)");
            // The loop goes on, so that one run reports each missing file.
            good = false;
        }
        input.sources.push_back(path);
    }
    if (!good) return std::nullopt;
    return input;
}

}  // namespace varnek::cut
