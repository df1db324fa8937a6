/*
 * Collects a source and settings through setters that may run on any thread, then converts from a
 * snapshot of them, so a setter called during a run affects only a later one. The setters store
 * under one mutex, and the reason for a failure is kept under another; no method here holds both
 * at once. convert() admits one run at a time, and run() checks the source before and after
 * write() picks the copier or the PCM converter. The target is replaced only after the last of
 * these checks.
 */
#include "Conversion.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "analysis/InputMedia.h"
#include "copy/StreamCopier.h"
#include "core/OutputTarget.h"
#include "core/TempOutputFile.h"
#include "preview/PcmConverter.h"
#include "varnek/FileIdentity.h"

namespace qoravtool {
namespace {

// The source's file as it was when it was analysed.
varnek::FileIdentity analysedFile(const SourceInfo& source) {
    // A file swapped in under the same path shows up by its device or inode, one rewritten in
    // place by its size or modification time.
    return varnek::FileIdentity{source.device, source.inode, source.fileSize, source.modifiedNs};
}

OutputTarget::Source notTheSource(const SourceInfo& source) {
    return OutputTarget::Source{source.path, analysedFile(source)};
}

// Clears a flag when the scope ends.
class RunningFlag {
public:
    explicit RunningFlag(std::atomic<bool>& flag) : flag_(flag) {}
    // The constructor leaves the flag alone, so the object may be made only by the caller that has
    // already set it; otherwise a refused second run would clear the flag of the one in progress.
    ~RunningFlag() { flag_.store(false); }
    RunningFlag(const RunningFlag&) = delete;
    RunningFlag& operator=(const RunningFlag&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

Conversion::Conversion(const EngineOptions& options) { settings_.options = options; }

Conversion::~Conversion() = default;

EngineError Conversion::lastError() const {
    std::lock_guard lock(errorMutex_);
    // A later success does not clear the stored error, so it has meaning only right after a call
    // that failed.
    return lastError_;
}

bool Conversion::failed(const EngineError& error) const {
    std::lock_guard lock(errorMutex_);
    lastError_ = error;
    return false;
}

// Probing happens before the lock is taken, so file access does not hold up other calls. The
// result and its opened media are stored together, and a failed probe replaces an earlier source
// with none.
bool Conversion::setInput(const std::string& path) {
    EngineError why;
    std::unique_ptr<InputMedia> opened;
    std::optional<SourceInfo> probed = SourceProbe::probe(path, &why, &opened);
    const bool found = probed.has_value();
    {
        std::lock_guard lock(mutex_);
        source_ = std::move(probed);
        opened_ = std::move(opened);
    }
    return found || failed(why);
}

std::optional<SourceInfo> Conversion::source() const {
    std::unique_lock lock(mutex_);
    if (source_) return source_;
    lock.unlock();
    failed(EngineError(ErrorCode::kNoSource, ""));
    return std::nullopt;
}

bool Conversion::setFormat(int32_t code) {
    if (code != ConversionSettings::kFormatWav && code != ConversionSettings::kFormatSameAsSource)
        return failed(EngineError(ErrorCode::kBadArgument,
                                  "output format " + std::to_string(code) + " (" +
                                      std::to_string(ConversionSettings::kFormatWav) + " or " +
                                      std::to_string(ConversionSettings::kFormatSameAsSource) +
                                      ")"));
    std::lock_guard lock(mutex_);
    settings_.format = code;
    return true;
}

// Only the form of the values is checked here. Whether the codec suits the format is judged in
// write(), so setFormat() and setAudio() may come in either order.
bool Conversion::setAudio(const std::string& codec, int channels, int sampleRate) {
    if (codec.empty())
        return failed(EngineError(ErrorCode::kBadArgument, "the codec name is empty or unending"));
    if (channels < 0 || sampleRate < 0)
        return failed(EngineError(ErrorCode::kBadArgument, "negative channels or rate"));
    std::lock_guard lock(mutex_);
    settings_.codec = codec;
    settings_.channels = channels;
    settings_.sampleRate = sampleRate;
    return true;
}

bool Conversion::setCut(int64_t startMs, int64_t lengthMs) {
    // Clamped before the product, which then cannot overflow and stays what it stood for.
    constexpr int64_t kLatestMs = ConversionSettings::kLatestUs / 1000;
    // For example, (1500, 250) becomes 1500000 and 250000 µs, while (-5, -1) becomes 0 and 0,
    // which is the whole source.
    return setCutUs(std::clamp<int64_t>(startMs, 0, kLatestMs) * 1000,
                    lengthMs <= 0 ? 0 : std::min(lengthMs, kLatestMs) * 1000);
}

bool Conversion::setCutUs(int64_t startUs, int64_t lengthUs) {
    std::lock_guard lock(mutex_);
    // Times past any source's end stay past it, without overflowing in another unit.
    settings_.startUs = ConversionSettings::rangeTime(startUs);
    // Only the upper end is limited: a length of 0 or less passes through and still means "to the
    // end".
    settings_.lengthUs = std::min(lengthUs, ConversionSettings::kLatestUs);
    return true;
}

bool Conversion::setOutput(const std::string& path) {
    EngineError why;
    std::unique_lock lock(mutex_);
    // The lock is held from here until the path is stored, so the source cannot be exchanged
    // between the check and the store. With no source yet, null is passed and the comparison is
    // left to run(), which repeats the check.
    const std::optional<OutputTarget::Source> source =
        source_ ? std::optional(notTheSource(*source_)) : std::nullopt;
    if (!OutputTarget::acceptable(path, source ? &*source : nullptr, &why)) {
        lock.unlock();
        return failed(why);
    }
    settings_.outputPath = path;
    return true;
}

bool Conversion::setTag(const std::string& key, const std::string& value) {
    constexpr size_t kLongestKey = 255;
    constexpr size_t kLongestValue = size_t{1} << 20;
    // Space fails too. Bytes from 0x80 up fail whether char is signed (they are negative) or
    // unsigned (they exceed 0x7F).
    const bool printable =
        std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7F && c != '='; });
    // all_of is true for an empty key, hence the separate test.
    if (key.empty() || key.size() > kLongestKey || !printable)
        return failed(
            EngineError(ErrorCode::kBadArgument,
                        "a tag's name must be 1 to 255 printable characters without '='"));
    if (value.size() > kLongestValue)
        return failed(EngineError(ErrorCode::kBadArgument, "a tag's value is over 1 MiB"));
    std::lock_guard lock(mutex_);
    auto& tags = settings_.tags;
    const auto same = std::find_if(tags.begin(), tags.end(), [&key](const auto& tag) {
        return ::strcasecmp(tag.first.c_str(), key.c_str()) == 0;
    });
    // The new spelling replaces the old in the same position: "Title" followed by "TITLE" leaves
    // one entry, "TITLE". An empty value is stored like any other.
    if (same != tags.end())
        *same = {key, value};
    else
        tags.emplace_back(key, value);
    return true;
}

void Conversion::clearTags() {
    std::lock_guard lock(mutex_);
    settings_.tags.clear();
}

bool Conversion::convert() {
    // exchange tests and sets in one step, so of two simultaneous calls just one goes on. The
    // loser returns before a RunningFlag exists.
    if (running_.exchange(true)) return failed(EngineError(ErrorCode::kBusy, "on this handle"));
    RunningFlag running(running_);
    control_.begin();
    if (run()) return true;
    // The run leaves its reason in control_; it is copied to lastError_ here, with a general write
    // error standing in when there is none.
    const EngineError why = control_.error();
    return failed(why.failed() ? why : EngineError(ErrorCode::kWrite, "no reason was recorded"));
}

bool Conversion::run() {
    std::optional<SourceInfo> source;
    ConversionSettings settings;
    std::unique_ptr<InputMedia> opened;
    {
        std::lock_guard lock(mutex_);
        source = source_;
        settings = settings_;
        // Moved, not copied: the first run after setInput() takes the opened media, even if it
        // then fails, and later runs get null.
        opened = std::move(opened_);
    }
    // Tested first, so a requested stop is reported as such even when the source or the output
    // path is missing too.
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    if (!source) return control_.fail(ErrorCode::kNoSource, "");
    if (settings.outputPath.empty()) return control_.fail(ErrorCode::kBadOutput, "none is set");
    // The files may have changed since the path was accepted.
    EngineError why;
    const OutputTarget::Source notSource = notTheSource(*source);
    if (!OutputTarget::acceptable(settings.outputPath, &notSource, &why)) return control_.fail(why);

    std::unique_ptr<TempOutputFile> output = TempOutputFile::create(settings.outputPath);
    if (!output)
        return control_.failErrno(ErrorCode::kWrite,
                                  "creating a temporary file beside " + settings.outputPath);
    // A source that changed since it was analysed, or changes while it is read, gives no
    // output: what was read of it may be partial, and a range cut short would look complete.
    const varnek::FileIdentity analysed = analysedFile(*source);
    if (varnek::FileIdentity::ofPath(source->path.c_str()) != analysed)
        return control_.fail(ErrorCode::kRead, "the source changed since it was analysed");
    // Called between the two identity checks, so a change to the source made during the callback
    // is left for the second check to find.
    if (settings.options.runStarted) settings.options.runStarted(source->path);
    if (!write(*source, settings, output->fd(), std::move(opened))) return false;
    // Must come before commit(), while the data is still only in the temporary file and the target
    // is untouched.
    if (varnek::FileIdentity::ofPath(source->path.c_str()) != analysed)
        return control_.fail(ErrorCode::kRead, "the source changed while it was read");
    // The last point at which a stop takes effect; one that arrives later does not prevent the
    // replacement.
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    if (!output->commit())
        return control_.failErrno(ErrorCode::kWrite, "replacing " + settings.outputPath);
    control_.complete();
    return true;
}

bool Conversion::write(const SourceInfo& source, const ConversionSettings& settings, int fd,
                       std::unique_ptr<InputMedia> opened) {
    // Format and codec count only as a pair, and the codec must match exactly: "COPY", or
    // "pcm_s16le" with the source's own format, ends in the error at the bottom.
    if (settings.format == ConversionSettings::kFormatSameAsSource && settings.codec == "copy") {
        StreamCopier copier(source, settings, control_, std::move(opened));
        return copier.run(fd);
    }
    if (settings.format == ConversionSettings::kFormatWav && settings.codec == "pcm_s16le") {
        // The converter is not given the opened media, which is released unused when write() ends.
        PcmConverter converter(source, settings, control_);
        return converter.run(fd);
    }
    if (settings.format == ConversionSettings::kFormatUnset)
        return control_.fail(ErrorCode::kBadArgument, "no output format is set");
    return control_.fail(
        ErrorCode::kBadArgument,
        "codec \"" + settings.codec + "\" for output format " + std::to_string(settings.format));
}

}  // namespace qoravtool
