/*
 * Draws a text bar by rewriting one terminal line in place: each draw starts with a carriage
 * return and ends by erasing what a longer earlier line left behind. shown_ records that a bar is
 * on screen, so clear() writes nothing when there is none.
 */
#include "run/ProgressBar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace varnek::cut {

ProgressBar::ProgressBar(int fd) : fd_(fd), active_(::isatty(fd) == 1) {}

void ProgressBar::draw(int percent, size_t done, size_t total) {
    if (!active_) return;
    percent = std::clamp(percent, 0, 100);
    int columns = 80;
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    const std::string counts = " " + std::to_string(percent) + "%  " + std::to_string(done) + "/" +
                               std::to_string(total) + " done";
    // The 3 covers both brackets and a spare column that keeps the cursor from wrapping. With 40
    // columns and " 45%  3/10 done" (15 characters) the bar is 22 wide, 9 of it filled.
    const int width = std::clamp(columns - static_cast<int>(counts.size()) - 3, 0, 50);
    const int filled = width * percent / 100;
    std::string line = "\r[";
    line.append(filled, '#');
    line.append(width - filled, '.');
    line += "]" + counts + "\x1b[K";
    write(line);
    shown_ = true;
}

void ProgressBar::clear() {
    if (!active_ || !shown_) return;
    write("\r\x1b[K");
    shown_ = false;
}

void ProgressBar::write(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

}  // namespace varnek::cut
