// Latency from Play to the first samples of the file handed to the audio device, measured on
// the engine's own player and output, against a reference measured on the same device in the
// same run: a bare callback that starts handing a ready buffer as soon as it is told to. The
// reference is the floor of any callback player (the wait for the device's next request); the
// difference is what the engine adds (waking the read-ahead thread, decoding, the locks).
//
//   AVPlayerLatencyBench [rounds]        (SDL_AUDIODRIVER chooses the driver; default: SDL's)

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AudioOutput.h"
#include "AudioRenderer.h"
#include "Player.h"
#include "SoundFile.h"
#include "varnek/SndFilePtr.h"

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

// Renders through the engine's player, or, as the reference, straight from a ready buffer;
// stamps the first request after arm() that hands out anything but silence.
class StampingRenderer final : public avplayer::AudioRenderer {
public:
    explicit StampingRenderer(avplayer::Player& player) : player_(player) {}

    void arm(bool bare) {
        std::lock_guard lock(mutex_);
        stamp_.reset();
        bare_ = bare;
        armed_ = true;
    }

    Clock::time_point wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return stamp_.has_value(); });
        return *stamp_;
    }

    void render(float* out, int frames, int channels) noexcept override {
        bool bare = false;
        {
            std::lock_guard lock(mutex_);
            bare = armed_ && bare_;
        }
        const std::size_t samples = static_cast<std::size_t>(frames) * channels;
        if (bare) {
            std::fill(out, out + samples, 0.25f);
        } else {
            player_.render(out, frames, channels);
        }
        const bool sound = std::any_of(out, out + samples, [](float s) { return s != 0.0f; });
        std::lock_guard lock(mutex_);
        if (armed_ && sound) {
            stamp_ = Clock::now();
            armed_ = false;
            done_.notify_all();
        }
    }

private:
    avplayer::Player& player_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<Clock::time_point> stamp_;
    bool armed_ = false;
    bool bare_ = false;
};

struct Figures {
    double median, p95, max;
};

Figures summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1))]; };
    return {at(0.5), at(0.95), ms.back()};
}

bool writeFixture(const std::string& path, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const varnek::SndFilePtr file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) return false;
    // Never silent, so the first frames handed are recognisable.
    std::vector<float> samples(static_cast<std::size_t>(rate) * 2 * 2, 0.125f);
    return sf_writef_float(file.get(), samples.data(), rate * 2) == rate * 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const char* tmp = std::getenv("TMPDIR");
    std::mt19937 random(12345);
    std::printf("Play to first samples handed to the device, %d rounds per rate\n", rounds);

    for (const int rate : {44100, 48000, 96000}) {
        const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/avplayer-bench-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(rate) + ".wav";
        if (!writeFixture(path, rate)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::shared_ptr<avplayer::SoundFile> file = avplayer::SoundFile::open(path.c_str());
        ::unlink(path.c_str());
        if (!file) {
            std::fprintf(stderr, "cannot read the fixture back\n");
            return 1;
        }
        avplayer::Player player;
        StampingRenderer renderer(player);
        avplayer::AudioOutput output(renderer);
        player.load(file, 0);

        // Cold: the device is opened by the first Play, as in the engine.
        renderer.arm(false);
        const auto coldStart = Clock::now();
        if (!output.open(rate, file->channels()) || !player.play(0, file->frames())) {
            std::fprintf(stderr, "no audio output\n");
            return 1;
        }
        const double cold = Millis(renderer.wait() - coldStart).count();
        player.stop();

        std::vector<double> engine;
        std::vector<double> bare;
        std::uniform_int_distribution<int> pause(1, 30);
        for (int i = 0; i < rounds; ++i) {
            // A random wait, so that Play falls anywhere in the device's period.
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            renderer.arm(false);
            const auto start = Clock::now();
            player.play(0, file->frames());
            engine.push_back(Millis(renderer.wait() - start).count());
            player.stop();

            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            const auto bareStart = Clock::now();
            renderer.arm(true);
            bare.push_back(Millis(renderer.wait() - bareStart).count());
        }
        const Figures e = summarise(engine);
        const Figures b = summarise(bare);
        std::printf(
            "%6d Hz, driver %s, buffer %d frames (%.1f ms): cold %.2f ms\n"
            "  engine    median %6.2f  p95 %6.2f  max %6.2f ms\n"
            "  reference median %6.2f  p95 %6.2f  max %6.2f ms   (bare callback)\n"
            "  ratio engine/reference: median %.2f, max %.2f\n",
            rate, output.driver().c_str(), output.bufferFrames(),
            1000.0 * output.bufferFrames() / rate, cold, e.median, e.p95, e.max, b.median, b.p95,
            b.max, e.median / std::max(b.median, 1e-3), e.max / std::max(b.max, 1e-3));
    }
    return 0;
}
