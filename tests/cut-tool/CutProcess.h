// The built varnek-cut, run as a script or a terminal runs it: its own process, separate
// standard output and error (or a terminal for its error), signals sent to it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "varnek/UniqueFd.h"

namespace varnek::cut::test {

struct CutRun {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

class CutProcess {
public:
    // Starts <host folder>/varnek-cut with the arguments in folder. With terminal, its
    // standard error is a pseudo-terminal of 80 columns (and err what it drew there). Its
    // standard input holds input (at most 64 KiB), or is empty.
    CutProcess(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
               bool terminal = false, const std::string& input = {});
    ~CutProcess();  // kills a process still running
    CutProcess(const CutProcess&) = delete;
    CutProcess& operator=(const CutProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Why the process was not started ("" once it was): the call that failed and its error.
    const std::string& startError() const { return startError_; }
    // Waits up to timeout for the next complete line of standard output; empty at its end.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    void signal(int signal);
    // Reads both streams to their ends and waits for the exit; out holds what readLine has not
    // taken. A process still running after timeout is killed and reported with status -1.
    CutRun finish(std::chrono::milliseconds timeout = std::chrono::seconds(120));

private:
    // Reads whatever is ready on either stream, waiting up to timeout; false once both ended.
    bool pump(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    std::string startError_;
    varnek::UniqueFd out_;
    varnek::UniqueFd err_;
    std::string outText_;
    std::string errText_;
};

// Runs the program to its end.
CutRun runCut(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
              const std::string& input = {});

}  // namespace varnek::cut::test
