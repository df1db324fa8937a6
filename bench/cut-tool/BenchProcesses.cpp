/*
 * Starts programs with posix_spawnp, turns their wait statuses into pass or fail and clocks
 * repeated actions for a median. A pid from start goes to succeeded, which reaps it; run chains
 * the two. runAll instead reaps whichever child of this process ends first, so no child started
 * elsewhere may be outstanding while it works.
 */
#include "BenchProcesses.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>

extern char** environ;

namespace varnek::cut::bench {

pid_t start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Descriptor 2 is left as inherited, so a program's error messages still show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool succeeded(pid_t pid) {
    int status = 0;
    // start's -1 must stop here, because waitpid would take it as a wish for whichever child ends.
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

bool run(const std::vector<std::string>& argv) { return succeeded(start(argv)); }

bool runAll(const std::vector<std::vector<std::string>>& commands, int atOnce) {
    size_t next = 0;
    int running = 0;
    bool good = true;
    while (next < commands.size() || running > 0) {
        while (running < atOnce && next < commands.size()) {
            if (start(commands[next++]) < 0) return false;
            ++running;
        }
        int status = 0;
        if (::waitpid(-1, &status, 0) < 0) return false;
        --running;
        // A failed command only clears the flag; the commands after it still run.
        good = good && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return good;
}

double timed(int runs, const std::function<bool()>& action) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        if (!action()) return -1;
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    // With 3 runs this is index 1, the middle time.
    return times[times.size() / 2];
}

int coreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace varnek::cut::bench
