/*
 * Builds and queries the lowest and highest sample of each channel per block. In build, contiguous
 * runs of blocks go to worker threads, each with its own decoder and buffer, which write to
 * separate stretches of one peaks_ vector while the calling thread reports progress; fromPeaks
 * takes finished peaks instead. The mutex guards only the progress counters, and the workers'
 * other results are read after they are joined. frames_, blocks_ and the size of peaks_ must
 * agree, because range and ranges clamp to frames_ and then index peaks_ unchecked.
 */
#include "PeakOverview.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "WavReader.h"

namespace mmwaveeditx {
namespace {

// Samples per read; at least one block.
constexpr int64_t kChunkSamples = 1 << 17;
// The fewest blocks worth a thread of their own.
constexpr int64_t kMinBlocksPerThread = 256;

// Min/max of each block of `frames` interleaved frames.
void scanBlocks(const int16_t* samples, int64_t frames, int channels, PeakOverview::Peak* out) {
    const int64_t whole = frames / PeakOverview::kBlockFrames;
    varnek::PeakLanes::wholeBlocks(samples, static_cast<size_t>(whole), PeakOverview::kBlockFrames,
                                   channels, out);
    // The frames after the last whole block form a shorter block with a peak of its own. With none
    // left this must return early: folding empty lanes would give inverted limits and write one
    // block too far.
    const int64_t rest = frames - whole * PeakOverview::kBlockFrames;
    if (rest == 0) return;
    varnek::PeakLanes lanes(channels);
    lanes.add(samples + whole * PeakOverview::kBlockFrames * channels, static_cast<size_t>(rest));
    lanes.fold(out + whole * channels);
}

}  // namespace

// The block count rounds up, so 1025 frames make 3 blocks of 512, the last holding one frame.
PeakOverview::PeakOverview(int channels, int64_t frames)
    : channels_(channels),
      frames_(frames),
      blocks_((frames + kBlockFrames - 1) / kBlockFrames),
      peaks_(static_cast<size_t>(blocks_ * channels)) {}

std::shared_ptr<const PeakOverview> PeakOverview::fromPeaks(int channels, int64_t frames,
                                                            std::vector<Peak> peaks) {
    if (channels <= 0 || frames <= 0) return nullptr;
    // Constructed with 0 frames so that no peaks are allocated only to be replaced. The real
    // counts are set next, and the vector is moved in once its size fits them.
    std::shared_ptr<PeakOverview> overview(new PeakOverview(channels, 0));
    overview->frames_ = frames;
    overview->blocks_ = (frames + kBlockFrames - 1) / kBlockFrames;
    if (peaks.size() != static_cast<size_t>(overview->blocks_ * channels)) return nullptr;
    overview->peaks_ = std::move(peaks);
    return overview;
}

std::shared_ptr<const PeakOverview> PeakOverview::build(WavReader& reader,
                                                        const std::function<void(int)>& progress,
                                                        std::string* error) {
    std::shared_ptr<PeakOverview> overview(new PeakOverview(reader.channels(), reader.frames()));
    const int channels = overview->channels_;
    const int64_t totalFrames = overview->frames_;
    const int64_t totalBlocks = overview->blocks_;

    int threads = 1;
    if (reader.splittable()) {
        // 1000 blocks allow 1000 / 256 = 3 threads; a file of fewer than 512 blocks stays on one.
        const int64_t byBlocks = std::max<int64_t>(1, totalBlocks / kMinBlocksPerThread);
        threads = static_cast<int>(
            std::min<int64_t>(byBlocks, std::max(1u, std::thread::hardware_concurrency())));
    }
    // Each worker gets its own decoder; the first uses the caller's.
    std::vector<std::unique_ptr<WavReader>> clones;
    std::vector<WavReader*> decoders{&reader};
    for (int i = 1; i < threads; ++i) {
        clones.push_back(reader.clone());
        // A failed clone is no error: the work is split among the decoders obtained so far, and
        // the caller's own is always among them.
        if (!clones.back()) break;
        decoders.push_back(clones.back().get());
    }
    threads = static_cast<int>(decoders.size());

    struct Part {
        int64_t firstBlock = 0, endBlock = 0;
        int64_t framesRead = 0;
    };
    std::vector<Part> parts(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        // Multiplying before dividing makes each part start where the one before ends: 10 blocks
        // over 3 threads give 0-3, 3-6 and 6-10.
        parts[i].firstBlock = totalBlocks * i / threads;
        parts[i].endBlock = totalBlocks * (i + 1) / threads;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int64_t framesDone = 0;  // guarded by mutex
    int running = threads;   // guarded by mutex

    // A whole number of blocks, at least one, so that each read starts on a block boundary and no
    // block is split between two scans. Three channels give 131072 / 3 / 512 = 85 blocks, or 43520
    // frames.
    const int64_t chunkFrames =
        std::max<int64_t>(1, kChunkSamples / channels / kBlockFrames) * kBlockFrames;
    // Allocated here, so that nothing in the workers can throw.
    std::vector<std::vector<int16_t>> buffers(
        static_cast<size_t>(threads),
        std::vector<int16_t>(static_cast<size_t>(chunkFrames * channels)));
    const auto work = [&](int index) {
        Part& part = parts[index];
        WavReader& decoder = *decoders[index];
        std::vector<int16_t>& buffer = buffers[static_cast<size_t>(index)];
        // The last block may be partial, so its end is cut to the frame count.
        const int64_t end = std::min(totalFrames, part.endBlock * kBlockFrames);
        for (int64_t first = part.firstBlock * kBlockFrames; first < end;) {
            const int64_t want = std::min(chunkFrames, end - first);
            const int64_t got = decoder.read(first, buffer.data(), want);
            // Parts share no block, so the workers write here without the lock.
            Peak* out = overview->peaks_.data() + (first / kBlockFrames) * channels;
            scanBlocks(buffer.data(), got, channels, out);
            part.framesRead += got;
            first += got;
            {
                std::lock_guard lock(mutex);
                framesDone += got;
            }
            changed.notify_one();
            // After a short read, first may lie inside a block, and another pass would overwrite
            // that block's peak. The shortfall is judged after the join.
            if (got < want) break;
        }
        {
            std::lock_guard lock(mutex);
            --running;
        }
        changed.notify_one();
    };

    int reported = 0;
    if (progress) progress(0);
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads; ++i) workers.emplace_back(work, i);
    {
        std::unique_lock lock(mutex);
        while (true) {
            const int percent = static_cast<int>(framesDone * 100 / totalFrames);
            // Taken under the same lock as percent, so when the last worker is done the final
            // percentage is still reported before the loop ends.
            const bool finished = running == 0;
            if (percent != reported && progress) {
                reported = percent;
                // The callback runs unlocked so that the workers are not held up by it. The
                // counters may have moved meanwhile, hence the continue: waiting at once could
                // miss the last notification and hang.
                lock.unlock();
                progress(percent);
                lock.lock();
                continue;
            }
            if (finished) break;
            changed.wait(lock);
        }
    }
    // Joins the workers. This gives safe access to parts and peaks_, which the mutex does not
    // cover.
    workers.clear();

    // A short read is a fault except at the very end of a decoded (not split) file, where
    // compressed formats may hold a few frames fewer than their header announces.
    int64_t frames = 0;
    for (int i = 0; i < threads; ++i) {
        const Part& part = parts[i];
        const int64_t expected =
            std::min(totalFrames, part.endBlock * kBlockFrames) - part.firstBlock * kBlockFrames;
        frames += part.framesRead;
        if (part.framesRead < expected && (i + 1 < threads || reader.splittable())) {
            if (error) *error = "read error in the sample data";
            return nullptr;
        }
    }
    if (frames == 0) {
        if (error) *error = "the file holds no samples";
        return nullptr;
    }
    // Drops the blocks that were never filled, so that queries do not see their zero peaks as
    // silence.
    if (frames < totalFrames) {
        overview->frames_ = frames;
        overview->blocks_ = (frames + kBlockFrames - 1) / kBlockFrames;
        overview->peaks_.resize(static_cast<size_t>(overview->blocks_ * channels));
        overview->peaks_.shrink_to_fit();
    }
    return overview;
}

// Answers in whole blocks: frames 500 to 600 touch blocks 0 and 1, so the result covers frames 0
// to 1023 and may be wider than the exact peak.
PeakOverview::Peak PeakOverview::range(int channel, int64_t first, int64_t end) const noexcept {
    first = std::max<int64_t>(first, 0);
    end = std::min(end, frames_);
    if (channel < 0 || channel >= channels_ || first >= end) return {};
    const int64_t b0 = first / kBlockFrames;
    const int64_t b1 = (end + kBlockFrames - 1) / kBlockFrames;
    // Starts from inverted limits so that the first block replaces both; the check above ensures
    // there is at least one block.
    Peak p{std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::min()};
    for (int64_t b = b0; b < b1; ++b) {
        const Peak& q = peaks_[static_cast<size_t>(b * channels_ + channel)];
        p.min = std::min(p.min, q.min);
        p.max = std::max(p.max, q.max);
    }
    return p;
}

void PeakOverview::ranges(int64_t first, int64_t end, Peak* out) const noexcept {
    first = std::max<int64_t>(first, 0);
    end = std::min(end, frames_);
    if (first >= end) {
        std::fill_n(out, channels_, Peak{});
        return;
    }
    const int64_t b0 = first / kBlockFrames;
    const int64_t b1 = (end + kBlockFrames - 1) / kBlockFrames;
    // The blocks' minima and maxima taken as 2 * channels interleaved channels: channel c's
    // lowest minimum is that of "channel" 2c, its highest maximum that of 2c + 1.
    const int wide = 2 * channels_;
    // Up to 32 channels fit when doubled; beyond that each channel is looked up separately by
    // range, with the same result.
    if (wide <= varnek::PeakLanes::kMaxChannels) {
        varnek::PeakLanes lanes(wide);
        // One block's peaks count as one frame here, as a Peak is a min and a max sample side by
        // side.
        lanes.add(peaks_.data() + b0 * channels_, static_cast<size_t>(b1 - b0));
        Peak folded[varnek::PeakLanes::kMaxChannels];
        lanes.fold(folded);
        for (int c = 0; c < channels_; ++c) out[c] = {folded[2 * c].min, folded[2 * c + 1].max};
        return;
    }
    for (int c = 0; c < channels_; ++c) out[c] = range(c, first, end);
}

}  // namespace mmwaveeditx
