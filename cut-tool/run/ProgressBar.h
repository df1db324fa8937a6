// The progress bar of a run, drawn on one line of a terminal. It draws nothing when the stream
// is not a terminal, so scripts and logs see only messages.
#pragma once

#include <cstddef>
#include <string>

namespace varnek::cut {

class ProgressBar {
public:
    explicit ProgressBar(int fd);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool active() const { return active_; }
    // Redraws the line: percent is the whole run's, done and total count outputs.
    void draw(int percent, size_t done, size_t total);
    // Removes the line, so a message can take its place; the next draw() puts it back.
    void clear();

private:
    void write(const std::string& text);

    int fd_;
    bool active_;
    bool shown_ = false;
};

}  // namespace varnek::cut
