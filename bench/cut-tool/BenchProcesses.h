// Running and timing programs for the varnek-cut benchmarks: each run is a whole process, its
// output on /dev/null.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace varnek::cut::bench {

// Starts a program found on PATH (or by its path) with its output on /dev/null; -1 on failure.
pid_t start(const std::vector<std::string>& argv);
// Waits for it; whether it exited with 0.
bool succeeded(pid_t pid);
// Runs the program to its end; whether it exited with 0.
bool run(const std::vector<std::string>& argv);
// Runs every command, at most atOnce at a time; false when any fails.
bool runAll(const std::vector<std::vector<std::string>>& commands, int atOnce);
// The median wall time of runs runs, in seconds; negative when a run fails.
double timed(int runs, const std::function<bool()>& action);
// The cores this process may use.
int coreCount();

}  // namespace varnek::cut::bench
