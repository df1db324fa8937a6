#pragma once
// SIGTERM, SIGINT and SIGHUP brought onto the event loop: the handler only
// writes the signal's number into a pipe, and a socket notifier on the pipe's
// other end emits received() on the thread that made the object. While the
// object lives it owns the three signals' dispositions and the pipe; the
// earlier dispositions come back when it goes. One object at a time.

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

namespace varnek::host {

class ExitSignals : public QObject {
    Q_OBJECT
public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // False when the pipe or a handler could not be set up.
    bool active() const { return notifier_ != nullptr; }

    // The exit status of a process ended by `signal`: 128 + its number.
    static int exitStatusFor(int signal) { return 128 + signal; }

signals:
    void received(int signal);

private:
    void readPipe();

    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[3] = {};
    bool installed_[3] = {};
};

}  // namespace varnek::host
