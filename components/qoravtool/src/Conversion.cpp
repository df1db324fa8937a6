#include "Conversion.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "analysis/InputMedia.h"
#include "copy/StreamCopier.h"
#include "core/OutputTarget.h"
#include "core/TempOutputFile.h"
#include "preview/PcmConverter.h"
#include "qoravtool/QorAVTool.h"
#include "varnek/FileIdentity.h"

namespace qoravtool {
namespace {

template <size_t N>
void copyText(char (&to)[N], const std::string& from) {
    const size_t n = std::min(from.size(), N - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

int32_t toInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, INT32_MAX));
}

// Clears a flag when the scope ends.
class RunningFlag {
public:
    explicit RunningFlag(std::atomic<bool>& flag) : flag_(flag) {}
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
    return lastError_;
}

bool Conversion::failed(const EngineError& error) const {
    std::lock_guard lock(errorMutex_);
    lastError_ = error;
    return false;
}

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

bool Conversion::attributes(TAVFileAttr* file, TAVAudioAttr* audio) const {
    std::unique_lock lock(mutex_);
    if (!source_) {
        lock.unlock();
        return failed(EngineError(ErrorCode::kNoSource, ""));
    }
    if (file) {
        std::memset(file, 0, sizeof *file);
        copyText(file->FormatName, source_->formatName);
        copyText(file->FormatLongName, source_->formatLongName);
        file->FileSize = source_->fileSize;
        file->BitRate = toInt32(source_->containerBitRate);
        file->StreamCount = source_->streamCount;
        file->DurationUs = source_->durationUs;
        file->AudioStream = source_->audioStream;
    }
    if (audio) {
        std::memset(audio, 0, sizeof *audio);
        copyText(audio->Codec, source_->codecName);
        audio->Channels = source_->channels;
        audio->SampleRate = source_->sampleRate;
        audio->BitRate = toInt32(source_->bitRate);
    }
    return true;
}

bool Conversion::setFormat(int32_t code) {
    if (code != AV_FORMAT_WAV && code != AV_FORMAT_SAME_AS_SOURCE)
        return failed(EngineError(ErrorCode::kBadArgument,
                                  "output format " + std::to_string(code) + " (" +
                                      std::to_string(AV_FORMAT_WAV) + " or " +
                                      std::to_string(AV_FORMAT_SAME_AS_SOURCE) + ")"));
    std::lock_guard lock(mutex_);
    settings_.format = code;
    return true;
}

bool Conversion::setAudio(const TAVAudioAttr& attr) {
    const void* end = std::memchr(attr.Codec, '\0', sizeof attr.Codec);
    if (!end || attr.Codec[0] == '\0')
        return failed(EngineError(ErrorCode::kBadArgument, "the codec name is empty or unending"));
    if (attr.Channels < 0 || attr.SampleRate < 0)
        return failed(EngineError(ErrorCode::kBadArgument, "negative channels or rate"));
    std::lock_guard lock(mutex_);
    settings_.codec = attr.Codec;
    settings_.channels = attr.Channels;
    settings_.sampleRate = attr.SampleRate;
    return true;
}

bool Conversion::setCut(int64_t startMs, int64_t lengthMs) {
    std::lock_guard lock(mutex_);
    settings_.startMs = std::max<int64_t>(startMs, 0);
    settings_.lengthMs = lengthMs;
    return true;
}

bool Conversion::setOutput(const std::string& path) {
    EngineError why;
    std::unique_lock lock(mutex_);
    if (!OutputTarget::acceptable(path, source_ ? &*source_ : nullptr, &why)) {
        lock.unlock();
        return failed(why);
    }
    settings_.outputPath = path;
    return true;
}

bool Conversion::convert() {
    if (running_.exchange(true)) return failed(EngineError(ErrorCode::kBusy, "on this handle"));
    RunningFlag running(running_);
    control_.begin();
    if (run()) return true;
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
        opened = std::move(opened_);
    }
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    if (!source) return control_.fail(ErrorCode::kNoSource, "");
    if (settings.outputPath.empty()) return control_.fail(ErrorCode::kBadOutput, "none is set");
    // The files may have changed since the path was accepted.
    EngineError why;
    if (!OutputTarget::acceptable(settings.outputPath, &*source, &why)) return control_.fail(why);

    std::unique_ptr<TempOutputFile> output = TempOutputFile::create(settings.outputPath);
    if (!output)
        return control_.failErrno(ErrorCode::kWrite,
                                  "creating a temporary file beside " + settings.outputPath);
    // A source that changed since it was analysed, or changes while it is read, gives no
    // output: what was read of it may be partial, and a range cut short would look complete.
    const varnek::FileIdentity analysed{source->device, source->inode, source->fileSize,
                                        source->modifiedNs};
    if (varnek::FileIdentity::ofPath(source->path.c_str()) != analysed)
        return control_.fail(ErrorCode::kRead, "the source changed since it was analysed");
    if (settings.options.runStarted) settings.options.runStarted(source->path);
    if (!write(*source, settings, output->fd(), std::move(opened))) return false;
    if (varnek::FileIdentity::ofPath(source->path.c_str()) != analysed)
        return control_.fail(ErrorCode::kRead, "the source changed while it was read");
    if (control_.stopRequested()) return control_.fail(ErrorCode::kStopped, "");
    if (!output->commit())
        return control_.failErrno(ErrorCode::kWrite, "replacing " + settings.outputPath);
    control_.complete();
    return true;
}

bool Conversion::write(const SourceInfo& source, const ConversionSettings& settings, int fd,
                       std::unique_ptr<InputMedia> opened) {
    if (settings.format == AV_FORMAT_SAME_AS_SOURCE && settings.codec == "copy") {
        StreamCopier copier(source, settings, control_, std::move(opened));
        return copier.run(fd);
    }
    if (settings.format == AV_FORMAT_WAV && settings.codec == "pcm_s16le") {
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
