// The conversion engine's reasons for failed calls, taken from its failure log. The engine only
// writes them as lines on stderr ("QorAVTool: AV_SetOutputPath(3) failed: <reason>") when
// QORAVTOOL_LOG=debug, so while the relay lives, stderr is a pipe that a thread of its own reads:
// the engine's lines become reasons by handle, FFmpeg's notes from inside the engine are dropped,
// and every other line goes on to the real stderr, which messages and the progress bar use
// directly (fd()). A user who sets QORAVTOOL_LOG=debug sees the engine's lines and FFmpeg's too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "varnek/UniqueFd.h"

namespace varnek::cut {

class EngineLogRelay {
public:
    // Turns the engine's failure log on: call it before the first engine call, and before any
    // thread that writes to stderr starts. Without a pipe it does nothing, and there are no
    // reasons.
    EngineLogRelay();
    // Gives stderr back, after every line written to it has been relayed.
    ~EngineLogRelay();
    EngineLogRelay(const EngineLogRelay&) = delete;
    EngineLogRelay& operator=(const EngineLogRelay&) = delete;

    // The real stderr.
    int fd() const { return real_ ? real_.get() : 2; }
    // The reason of the last failed call on handle, once every line the calling thread's
    // failed calls wrote has been read; "" when there is none. Any thread.
    std::string reasonFor(int32_t handle);

private:
    void relay();
    void take(const std::string& line);

    varnek::UniqueFd real_;  // the real stderr, while fd 2 is the pipe
    varnek::UniqueFd read_;
    bool forwardEngineLines_ = false;  // the user asked for the engine's log
    std::mutex writeMutex_;            // keeps the marks in the pipe in the order of their numbers
    uint64_t lastMark_ = 0;
    std::mutex mutex_;  // guards the members below
    std::condition_variable marked_;
    uint64_t readMark_ = 0;
    bool ended_ = false;
    std::map<int32_t, std::string> reasons_;
    std::thread reader_;
};

// Messages on the real stderr: "varnek-cut: " and the text.
void printMessage(const std::string& text);

}  // namespace varnek::cut
