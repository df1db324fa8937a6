#include "run/EngineLogRelay.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace varnek::cut {
namespace {

constexpr std::string_view kEnginePrefix = "QorAVTool: ";
constexpr std::string_view kFailed = ") failed: ";
// A line no engine writes: the relay's own mark in the stream, with its number.
constexpr std::string_view kMark = "\x01varnek-cut mark ";

std::atomic<int> g_messageFd{STDERR_FILENO};

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

void printMessage(const std::string& text) {
    writeAll(g_messageFd.load(), "varnek-cut: " + text + "\n");
}

EngineLogRelay::EngineLogRelay() {
    const char* asked = std::getenv("QORAVTOOL_LOG");
    forwardEngineLines_ =
        asked && (std::string_view(asked) == "debug" || std::string_view(asked) == "1");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    varnek::UniqueFd write(ends[1]);
    read_.reset(ends[0]);
    real_.reset(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
    if (!real_ || ::dup2(write.get(), STDERR_FILENO) < 0) {
        real_.reset();
        read_.reset();
        return;
    }
    ::setenv("QORAVTOOL_LOG", "debug", 1);
    g_messageFd = real_.get();
    reader_ = std::thread([this] { relay(); });
}

EngineLogRelay::~EngineLogRelay() {
    if (!real_) return;
    // Putting the real stderr back closes the pipe's last writing end: the reader sees its end.
    ::dup2(real_.get(), STDERR_FILENO);
    reader_.join();
    g_messageFd = STDERR_FILENO;
}

std::string EngineLogRelay::reasonFor(int32_t handle) {
    if (!real_) return {};
    uint64_t mark = 0;
    {
        std::lock_guard lock(writeMutex_);
        mark = ++lastMark_;
        // One write of a short line is atomic in a pipe, and comes after every line this
        // thread's engine calls wrote before.
        writeAll(STDERR_FILENO, std::string(kMark) + std::to_string(mark) + "\n");
    }
    std::unique_lock lock(mutex_);
    marked_.wait(lock, [&] { return readMark_ >= mark || ended_; });
    const auto it = reasons_.find(handle);
    if (it == reasons_.end()) return {};
    std::string reason = std::move(it->second);
    reasons_.erase(it);
    return reason;
}

void EngineLogRelay::take(const std::string& line) {
    const std::string_view text(line);
    if (text.starts_with(kMark)) {
        const uint64_t mark = std::strtoull(line.c_str() + kMark.size(), nullptr, 10);
        std::lock_guard lock(mutex_);
        readMark_ = std::max(readMark_, mark);
        marked_.notify_all();
        return;
    }
    // FFmpeg's own notes from inside the engine ("[mp3 @ 0x55d5...] Estimating duration...")
    // are not the program's to show, unless the engine's log was asked for.
    if (text.starts_with('[') && text.find(" @ 0x") < text.find("] ") && !forwardEngineLines_)
        return;
    const auto open = text.find('(');
    const auto failed = text.find(kFailed);
    if (text.starts_with(kEnginePrefix) && open != std::string_view::npos &&
        failed != std::string_view::npos && open < failed) {
        const int32_t handle = static_cast<int32_t>(std::atoi(line.c_str() + open + 1));
        {
            std::lock_guard lock(mutex_);
            reasons_[handle] = line.substr(failed + kFailed.size());
        }
        if (!forwardEngineLines_) return;
    }
    writeAll(real_.get(), line + "\n");
}

void EngineLogRelay::relay() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(read_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            take(pending.substr(0, newline));
            pending.erase(0, newline + 1);
        }
    }
    if (!pending.empty()) writeAll(real_.get(), pending);
    std::lock_guard lock(mutex_);
    ended_ = true;
    marked_.notify_all();
}

}  // namespace varnek::cut
