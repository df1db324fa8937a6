// The failure log of an engine: one line on stderr for every call that fails, saying why.
// Silent unless the engine's environment variable (QORAVTOOL_LOG, AVPLAYER_LOG) asks for
// "debug", so a program that uses only an engine's C interface can still see the reasons.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace varnek {

class EngineLog {
public:
    enum class Level { kSilent, kDebug };

    // name: the engine's name, which starts every line.
    EngineLog(std::string name, Level level) : name_(std::move(name)), level_(level) {}
    EngineLog(const EngineLog&) = delete;
    EngineLog& operator=(const EngineLog&) = delete;

    // The level an environment variable's value asks for: "debug" or "1" logs, anything else
    // (or no value) is silent.
    static Level levelOf(const char* value) {
        const std::string_view text = value ? value : "";
        return text == "debug" || text == "1" ? Level::kDebug : Level::kSilent;
    }

    bool debugEnabled() const { return level_ == Level::kDebug; }

    // "<engine>: <call> failed: <reason>", written at once so that lines of several threads do
    // not interleave.
    void failed(std::string_view call, std::string_view reason) const {
        if (!debugEnabled()) return;
        std::string line = name_;
        line.append(": ").append(call).append(" failed: ").append(reason).push_back('\n');
        for (size_t done = 0; done < line.size();) {
            const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

private:
    std::string name_;
    Level level_;
};

}  // namespace varnek
