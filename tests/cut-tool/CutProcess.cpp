/*
 * Starts varnek-cut as a child process with its streams on pipes, or its error on a
 * pseudo-terminal, and collects what it writes and how it exits. The constructor does the whole
 * setup and leaves pid_ at -1 when a step fails, which the other methods take as no process. pump
 * is the one place that reads the output: it appends to outText_ and errText_ and resets a
 * descriptor at its end. readLine and finish call it until they have what they need or their
 * deadline passes. finish also reaps the process, so signal does nothing after it.
 */
#include "CutProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace varnek::cut::test {
namespace {

std::string hostProgram() {
    const char* folder = std::getenv("VARNEK_HOST_DIR");
    return std::string(folder ? folder : ".") + "/varnek-cut";
}

}  // namespace

CutProcess::CutProcess(const std::vector<std::string>& arguments,
                       const std::filesystem::path& folder, bool terminal,
                       const std::string& input) {
    int inPipe[2];
    if (input.size() > 65536 || ::pipe2(inPipe, O_CLOEXEC) != 0) return;
    varnek::UniqueFd inRead(inPipe[0]);
    {
        // A pipe holds 64 KiB, so the whole input is written before the program starts.
        const varnek::UniqueFd inWrite(inPipe[1]);
        // The write end closes with this scope, so the program meets end of file after the input,
        // or at once when input is empty.
        if (!input.empty() && ::write(inWrite.get(), input.data(), input.size()) !=
                                  static_cast<ssize_t>(input.size()))
            return;
    }
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
    // outWrite and errWrite close when the constructor returns, leaving this process only the read
    // sides. Were a write side left open here, the stream would not reach its end and finish would
    // wait out its timeout.
    varnek::UniqueFd outWrite(outPipe[1]);
    out_.reset(outPipe[0]);
    varnek::UniqueFd errWrite;
    if (terminal) {
        int master = -1;
        int slave = -1;
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 24;
        if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            startError_ = std::string("openpty: ") + std::strerror(errno);
            return;
        }
        err_.reset(master);
        errWrite.reset(slave);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    } else {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) return;
        err_.reset(errPipe[0]);
        errWrite.reset(errPipe[1]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the copies, so the program keeps 0, 1 and 2 while the
    // descriptors they came from close at the exec.
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The program sees the stop signals as a shell starts it, whatever this process does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t stops;
    sigemptyset(&none);
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&stops, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    // Blocked and ignored signals are inherited through an exec; without these two flags the mask
    // and the default set would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string program = hostProgram();
    // The array borrows the strings' buffers, so program and arguments must stay unchanged until
    // the spawn returns.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns its error instead of setting errno. pid_ is unspecified after a failure,
    // so it goes back to -1 for started and the destructor.
    if (const int error =
            ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ)) {
        pid_ = -1;
        startError_ = program + ": " + std::strerror(error);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

CutProcess::~CutProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool CutProcess::pump(std::chrono::milliseconds timeout) {
    pollfd fds[2] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
    if (!out_ && !err_) return false;
    // A timeout returns true with nothing read; the callers check their own deadline and call
    // again.
    if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return true;
    varnek::UniqueFd* owners[2] = {&out_, &err_};
    std::string* texts[2] = {&outText_, &errText_};
    for (int i = 0; i < 2; ++i) {
        // A closed pipe can report POLLHUP without POLLIN, and only the read that follows finds
        // the end.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        const ssize_t n = ::read(owners[i]->get(), buffer, sizeof buffer);
        if (n > 0)
            texts[i]->append(buffer, static_cast<size_t>(n));
        else
            owners[i]->reset();  // the end, or EIO from a terminal whose other side closed
    }
    return true;
}

std::optional<std::string> CutProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto newline = outText_.find('\n'); newline != std::string::npos) {
            std::string line = outText_.substr(0, newline);
            outText_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Complete lines already buffered are handed out before this check, even with a zero
        // timeout. A last line without a newline is not returned; it stays in outText_ for finish.
        if (!out_ || left.count() <= 0) return std::nullopt;
        pump(left);
    }
}

void CutProcess::signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

CutRun CutProcess::finish(std::chrono::milliseconds timeout) {
    CutRun run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out_ || err_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pump(left);
    }
    if (pid_ > 0) {
        // A stream still open here means the deadline passed, so the process is killed before
        // waitpid, which has no time limit of its own.
        if (out_ || err_) ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The pid is reaped and may be reused, so signal and the destructor must no longer act on
        // it.
        pid_ = -1;
        if (WIFEXITED(status) && !out_ && !err_) run.status = WEXITSTATUS(status);
    }
    run.out = outText_;
    run.err = errText_;
    return run;
}

CutRun runCut(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
              const std::string& input) {
    CutProcess process(arguments, folder, false, input);
    return process.finish();
}

}  // namespace varnek::cut::test
