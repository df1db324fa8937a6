#pragma once
// Runs a program from a test and waits for it, without QProcess.
//
// Qt starts children with clone(CLONE_VM | CLONE_VFORK). ThreadSanitizer's clone interceptor
// then runs its after-fork bookkeeping in the child, which shares the parent's memory and thread
// state: the parent is left marked as forked while multi-threaded (it dies at the next thread it
// starts) and its spawning thread's interceptors are switched off (its locks go unseen). glibc's
// posix_spawn is not treated as a fork, so tests that start programs and go on running threads
// use this instead.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <optional>
#include <vector>

namespace varnek::test {

// Runs `program` (looked up in PATH when it has no slash) with `args`, stdin from /dev/null and
// the test's stdout and stderr. Its exit code (-1 when it did not exit normally), or nothing when
// it could not be started.
inline std::optional<int> runProgram(const QString& program, const QStringList& args) {
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args) bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace varnek::test
