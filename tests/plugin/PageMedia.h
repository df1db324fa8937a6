#pragma once
// Support for the page tests that add sources: sources made with the ffmpeg
// command line, a dialog service that answers the file dialogs and message
// boxes from a script and records what was asked, and a watcher that acts on
// the analysis dialog while it is shown modally.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "loading/LoadFiles.h"
#include "support/Spawn.h"
#include "varnek/platform/Dialogs.h"

namespace varnek::test {

// Runs ffmpeg with `args` (inputs and encoding options) writing `out`; true on
// success. Started with posix_spawn rather than fork: the pages' engines run
// threads by now, and a fork of a threaded process is not safe (ThreadSanitizer
// refuses it).
inline bool MakeMedia(const QString& out, const QStringList& args) {
    return runProgram(QStringLiteral("ffmpeg"),
                      QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"),
                                  QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                  QStringLiteral("error")} +
                          args + QStringList{out}) == std::optional<int>(0);
}

// Two tones over a quiet noise floor, `seconds` long, with `channels` at `rate` Hz.
inline QStringList TonesInput(double seconds, int channels = 2, int rate = 44100) {
    const QString d = QString::number(seconds);
    return {QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=%1:duration=%2").arg(rate).arg(d),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=660:sample_rate=%1:duration=%2").arg(rate).arg(d),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("anoisesrc=color=pink:amplitude=0.02:sample_rate=%1:duration=%2")
                .arg(rate)
                .arg(d),
            QStringLiteral("-filter_complex"),
            QStringLiteral("amix=inputs=3:duration=first"),
            QStringLiteral("-ac"),
            QString::number(channels),
            QStringLiteral("-ar"),
            QString::number(rate)};
}

inline QByteArray FileChecksum(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// What a message box was asked.
struct AskedBox {
    QString text;
    varnek::platform::MessageIcon icon;
    varnek::platform::MessageButtons buttons;
};

// Answers from scripts: open and save dialogs take their answers in order
// (nothing left: cancelled), message boxes too (nothing left: Ok or Yes).
class ScriptedDialogs : public varnek::platform::DialogService {
public:
    struct Log {
        std::vector<AskedBox> boxes;
        std::vector<QString> openTitles;
        std::vector<QString> saveFilters;
        std::deque<std::optional<QString>> openAnswers;
        std::deque<std::optional<QString>> saveAnswers;
        std::deque<varnek::platform::MessageAnswer> boxAnswers;
    };
    explicit ScriptedDialogs(Log* log) : log_(log) {}
    varnek::platform::MessageAnswer messageBox(QWidget*, const QString&, const QString& text,
                                               varnek::platform::MessageIcon icon,
                                               varnek::platform::MessageButtons buttons) override {
        log_->boxes.push_back({text, icon, buttons});
        if (!log_->boxAnswers.empty()) {
            const auto a = log_->boxAnswers.front();
            log_->boxAnswers.pop_front();
            return a;
        }
        return buttons == varnek::platform::MessageButtons::YesNo
                   ? varnek::platform::MessageAnswer::Yes
                   : varnek::platform::MessageAnswer::Ok;
    }
    std::optional<QString> openFile(QWidget*, const QString& title, const QString&,
                                    const QString&) override {
        log_->openTitles.push_back(title);
        return next(log_->openAnswers);
    }
    std::optional<QString> saveFile(QWidget*, const QString&, const QString&,
                                    const QString& filter) override {
        log_->saveFilters.push_back(filter);
        return next(log_->saveAnswers);
    }

private:
    static std::optional<QString> next(std::deque<std::optional<QString>>& q) {
        if (q.empty()) return std::nullopt;
        const std::optional<QString> a = std::exchange(q.front(), std::nullopt);
        q.pop_front();
        return a;
    }
    Log* log_;
};

// Watches for the analysis dialog: `whileShown` runs at every poll while it
// is shown modally (until it returns true), `atHide` once when it hides, with
// its components still there.
class AnalysisWatcher : public QObject {
public:
    std::function<bool(TfrmLoadFiles&)> whileShown;
    std::function<void(TfrmLoadFiles&)> atHide;

    AnalysisWatcher() {
        poll_.setInterval(1);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
        poll_.start();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Hide) {
            if (auto* d = dynamic_cast<TfrmLoadFiles*>(watched); d != nullptr && atHide) atHide(*d);
            watched->removeEventFilter(this);
            seen_ = nullptr;
        }
        return false;
    }

private:
    void Poll() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = dynamic_cast<TfrmLoadFiles*>(w);
            if (d == nullptr || !d->isModalShowing() || !d->isVisible()) continue;
            if (d != seen_) {
                seen_ = d;
                done_ = false;
                d->installEventFilter(this);
            }
            // Not again from inside: the handlers it runs dispatch events.
            if (!done_ && !inside_ && whileShown) {
                inside_ = true;
                done_ = whileShown(*d);
                inside_ = false;
            }
        }
    }
    QTimer poll_;
    TfrmLoadFiles* seen_ = nullptr;
    bool done_ = false;
    bool inside_ = false;
};

}  // namespace varnek::test
