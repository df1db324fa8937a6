// The C interface of libAVPlayer.so. Nothing throws across it: a failure of any kind (an
// allocation, a thread that cannot start) is the call's 0 result. A failing call logs why, once,
// when AVPLAYER_LOG=debug.
#include <cstdlib>
#include <string>

#include "PlayerEngine.h"
#include "avplayer/AVPlayer.h"

namespace {

template <typename Call>
auto guarded(Call call) noexcept -> decltype(call(avplayer::PlayerEngine::instance())) {
    try {
        return call(avplayer::PlayerEngine::instance());
    } catch (...) {
        // The engine itself could not be made, or an allocation failed inside it.
        try {
            const varnek::EngineLog log("AVPlayer",
                                        varnek::EngineLog::levelOf(std::getenv("AVPLAYER_LOG")));
            log.failed("a call", "out of memory, or a thread could not start");
        } catch (...) {
        }
        return 0;
    }
}

}  // namespace

using avplayer::PlayerEngine;

extern "C" {

int32_t VideoPlayer_Init(intptr_t window, int32_t left, int32_t top, int32_t width,
                         int32_t height) {
    return guarded([&](PlayerEngine& e) { return e.init(window, left, top, width, height); });
}

int32_t VideoPlayer_OpenFile(const char* path) {
    return guarded([&](PlayerEngine& e) { return e.openFile(path); });
}

int32_t VideoPlayer_CloseFile(int32_t h) {
    return guarded([&](PlayerEngine& e) { return e.closeFile(h); });
}

int32_t VideoPlayer_Play_InMillisecond(int32_t h, int64_t from, int64_t to, int32_t, int32_t) {
    return guarded([&](PlayerEngine& e) { return e.play(h, from, to); });
}

int32_t VideoPlayer_Seek_InMillisecond(int32_t h, int64_t ms, int32_t) {
    return guarded([&](PlayerEngine& e) { return e.seek(h, ms); });
}

int32_t VideoPlayer_BrowerFileFrame_InMillisecond(int32_t h, int64_t ms, int32_t, int32_t,
                                                  int32_t) {
    return guarded([&](PlayerEngine& e) { return e.browse(h, ms); });
}

int64_t VideoPlayer_GetCurrentTime_InMillisecond(int32_t h) {
    return guarded([&](PlayerEngine& e) { return e.currentTime(h); });
}

int32_t VideoPlayer_Pause(int32_t h) {
    return guarded([&](PlayerEngine& e) { return e.pause(h); });
}

int32_t VideoPlayer_Continue(int32_t h) {
    return guarded([&](PlayerEngine& e) { return e.resume(h); });
}

int32_t VideoPlayer_Stop(int32_t h) {
    return guarded([&](PlayerEngine& e) { return e.stop(h); });
}

int32_t VideoPlayer_QueryState(void) {
    return guarded([](PlayerEngine& e) { return e.queryState(); });
}

}  // extern "C"
