/*
 * Reads wave files as 16-bit frames through libsndfile. open checks the file, scans its chunk
 * layout and only then lets start attach a decoder; clone attaches another decoder to the same
 * open file. The readers share the descriptor, identity and layout through SharedFile, while each
 * has its own cursor, decoder and float buffer. All file access after opening goes through
 * preadFully, which leaves the descriptor's own offset alone, so readers do not disturb one
 * another.
 */
#include "WavReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "RiffLayout.h"

namespace mmwaveeditx {

// Held jointly by a reader and its clones, and const once open has filled it. Clones thus keep
// reading the same file even if its path is replaced in the meantime.
struct WavReader::SharedFile {
    UniqueFd fd;
    FileIdentity identity;
    RiffLayout layout;
};

namespace {

// Frames converted at once from float data.
constexpr int64_t kFloatChunkFrames = 4096;

// Repeats partial reads until `size` bytes have arrived. End of file and errors both just end the
// loop, so callers detect either by a count below `size`.
size_t preadFully(int fd, void* out, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(out) + done, size - done,
                                  static_cast<off_t>(offset + done));
        // A signal interrupted the call before any data came, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

WavReader::WavReader(std::shared_ptr<const SharedFile> file) : file_(std::move(file)) {
    // A plain pointer suffices for the callbacks, since file_ keeps the shared file alive as long
    // as the reader.
    cursor_.file = file_.get();
}

WavReader::~WavReader() = default;

const FileIdentity& WavReader::identity() const noexcept { return file_->identity; }

const RiffLayout& WavReader::layout() const noexcept { return file_->layout; }

// Raw bytes from any offset of the file, bypassing the decoder; its position is unchanged, so this
// can be mixed freely with read().
size_t WavReader::readBytes(uint64_t offset, void* out, size_t size) const noexcept {
    return preadFully(file_->fd.get(), out, size, offset);
}

bool WavReader::start(std::string* error) {
    // libsndfile's virtual I/O over the shared descriptor: each decoder keeps its own position
    // and reads with pread, so several decoders can work on one file at once.
    static SF_VIRTUAL_IO io = {
        // get_filelen
        [](void* user) -> sf_count_t { return static_cast<Cursor*>(user)->file->identity.size; },
        // seek
        [](sf_count_t offset, int whence, void* user) -> sf_count_t {
            auto* c = static_cast<Cursor*>(user);
            sf_count_t base = 0;
            if (whence == SEEK_CUR)
                base = c->position;
            else if (whence == SEEK_END)
                base = c->file->identity.size;
            else if (whence != SEEK_SET)
                return -1;
            // A target before the start is refused with the position unchanged. One past the end
            // is accepted, and reads there return 0 bytes.
            if (base + offset < 0) return -1;
            c->position = base + offset;
            return c->position;
        },
        // read
        [](void* out, sf_count_t count, void* user) -> sf_count_t {
            auto* c = static_cast<Cursor*>(user);
            if (count <= 0) return 0;
            const size_t n = preadFully(c->file->fd.get(), out, static_cast<size_t>(count),
                                        static_cast<uint64_t>(c->position));
            c->position += static_cast<sf_count_t>(n);
            return static_cast<sf_count_t>(n);
        },
        // write: the file is only read
        [](const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        // tell
        [](void* user) -> sf_count_t { return static_cast<Cursor*>(user)->position; },
    };
    // libsndfile expects a zeroed format when opening for reading, and start fills the fields from
    // the header.
    info_ = SF_INFO{};
    // libsndfile keeps the address of cursor_ for its callbacks, so the reader must not move in
    // memory while the decoder is open.
    sndfile_.reset(sf_open_virtual(&io, SFM_READ, &info_, &cursor_));
    if (!sndfile_) {
        // With no handle to ask, a null argument fetches the error of the failed open.
        if (error) *error = std::string("cannot read the file: ") + sf_strerror(nullptr);
        return false;
    }
    const int major = info_.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        if (error) *error = "not a wave file";
        return false;
    }
    if (info_.channels <= 0 || info_.channels > kMaxChannels || info_.samplerate <= 0) {
        if (error) *error = "unsupported channel count or sample rate";
        return false;
    }
    if (info_.frames <= 0) {
        if (error) *error = "the file holds no samples";
        return false;
    }
    const int sub = info_.format & SF_FORMAT_SUBMASK;
    floatData_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    // Allocated once here, so that the noexcept read() needs no allocation of its own.
    if (floatData_) floats_.resize(static_cast<size_t>(kFloatChunkFrames * info_.channels));
    return true;
}

std::unique_ptr<WavReader> WavReader::open(const std::string& path, std::string* error) {
    auto file = std::make_shared<SharedFile>();
    // Without blocking, so that a named pipe cannot hold the caller in open(); only a regular
    // file is read, and reads of a regular file do not block anyway.
    file->fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!file->fd || ::fstat(file->fd.get(), &st) != 0) {
        if (error) *error = std::string("cannot open the file: ") + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file";
        return nullptr;
    }
    // Now that the file is known to be regular, O_NONBLOCK has done its work and is cleared, with
    // the other flags kept.
    const int flags = ::fcntl(file->fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file->fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        if (error) *error = std::string("cannot read the file: ") + std::strerror(errno);
        return nullptr;
    }
    // Identity and size come from the fstat of the open descriptor, not from the path, so they
    // describe the very file that is read.
    file->identity = FileIdentity::of(st);
    const int fd = file->fd.get();
    const RiffLayout::ReadAt readAt = [fd](uint64_t offset, uint8_t* out, size_t size) {
        return preadFully(fd, out, size, offset);
    };
    // Scanned before start, so a header the scan refuses never reaches libsndfile.
    std::optional<RiffLayout> layout =
        RiffLayout::scan(readAt, static_cast<uint64_t>(st.st_size), error);
    if (!layout) return nullptr;
    file->layout = *layout;
    std::unique_ptr<WavReader> reader(new WavReader(std::move(file)));
    if (!reader->start(error)) return nullptr;
    return reader;
}

// Gives a second, independent decoder, for example for another thread. start parses the header
// again; a differing frame or channel count means the file has changed since, and the clone is
// refused with null.
std::unique_ptr<WavReader> WavReader::clone() const {
    std::unique_ptr<WavReader> reader(new WavReader(file_));
    if (!reader->start(nullptr) || reader->info_.frames != info_.frames ||
        reader->info_.channels != info_.channels)
        return nullptr;
    return reader;
}

// True for encodings with a fixed number of bytes per sample, where a seek reaches any frame
// directly. Everything else, such as block-compressed data, answers false and should be read from
// the start.
bool WavReader::splittable() const noexcept {
    if (!info_.seekable) return false;
    switch (info_.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return true;
        default:
            return false;
    }
}

// Answers the frames read, which may be fewer than `count` near the end, and 0 for a bad range or
// a failed seek. `out` needs room for count * channels samples.
int64_t WavReader::read(int64_t first, int16_t* out, int64_t count) noexcept {
    if (first < 0 || count <= 0 || first >= info_.frames) return 0;
    // Consecutive reads skip the seek and simply decode on.
    if (first != position_) {
        if (sf_seek(sndfile_.get(), first, SEEK_SET) < 0) return 0;
        position_ = first;
    }
    sf_count_t n = 0;
    if (floatData_) {
        // libsndfile would truncate floats to -1, 0 and 1 (or scale them by the file's peak);
        // full scale 1.0 is 32767 here, and louder samples are clipped.
        while (n < count) {
            // A count of 10000 is converted in pieces of 4096, 4096 and 1808 frames, as floats_
            // holds no more at a time.
            const sf_count_t want = std::min<sf_count_t>(kFloatChunkFrames, count - n);
            const sf_count_t got = sf_readf_float(sndfile_.get(), floats_.data(), want);
            if (got <= 0) break;
            int16_t* dest = out + n * info_.channels;
            for (sf_count_t i = 0; i < got * info_.channels; ++i) {
                const float v = std::clamp(floats_[static_cast<size_t>(i)], -1.0f, 1.0f);
                // Scaling by 32767 on both sides keeps the result symmetric: -1.0 gives -32767,
                // and -32768 never occurs. In the default rounding mode 0.5 becomes 16383.5 and
                // then 16384.
                dest[i] = static_cast<int16_t>(std::lrint(v * 32767.0f));
            }
            n += got;
            if (got < want) break;
        }
    } else {
        // Integer and compressed formats are converted to 16 bits by libsndfile itself, directly
        // into `out`.
        n = sf_readf_short(sndfile_.get(), out, count);
    }
    if (n <= 0) return 0;
    // Advances by the frames delivered, not those requested, so that the comparison above stays
    // right after a short read.
    position_ += n;
    return n;
}

}  // namespace mmwaveeditx
