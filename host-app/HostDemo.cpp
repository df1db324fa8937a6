#include "HostDemo.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "qoravtool/QorAVTool.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Shell.h"

namespace vp = varnek::platform;

namespace varnek::host {

namespace {

constexpr int kStepTimeoutMs = 120000;
constexpr int kDialogLookMs = 300;  // the result dialog is left on screen this long
// A cut by stream copy takes whole frames: up to one more at each end.
constexpr int64_t kFrameSlackUs = 250000;

void Say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Answers the open and save dialogs with the demo's paths; a message box is a
// failed step (it is recorded and answered No, or OK).
class DemoDialogs : public vp::DialogService {
public:
    QString open;
    QString save;
    QStringList messages;
    vp::MessageAnswer messageBox(QWidget*, const QString&, const QString& text, vp::MessageIcon,
                                 vp::MessageButtons buttons) override {
        messages << text;
        Say(QStringLiteral("  message box: %1").arg(text));
        return buttons == vp::MessageButtons::YesNo ? vp::MessageAnswer::No : vp::MessageAnswer::Ok;
    }
    std::optional<QString> openFile(QWidget*, const QString& title, const QString&,
                                    const QString&) override {
        Say(QStringLiteral("  open dialog \"%1\": answered %2").arg(title, open));
        return open;
    }
    std::optional<QString> saveFile(QWidget*, const QString& title, const QString&,
                                    const QString&) override {
        Say(QStringLiteral("  save dialog \"%1\": answered %2").arg(title, save));
        return save;
    }
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// A click selects the field's text; the typed digits replace it.
void Type(QLineEdit* field, const QString& digits) {
    Click(field);
    QTest::keyClicks(field, digits);
}

bool MakeSource(const QString& path) {
    const QString d = QStringLiteral("20");
    // Through the platform's shell, which starts a program it waits for with posix_spawn.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) return false;
    int exitCode = -1;
    return varnek::platform::shell().startProgram(
               ffmpeg,
               {"-nostdin",
                "-y",
                "-hide_banner",
                "-loglevel",
                "error",
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=440:sample_rate=44100:duration=" + d,
                "-f",
                "lavfi",
                "-i",
                "sine=frequency=660:sample_rate=44100:duration=" + d,
                "-f",
                "lavfi",
                "-i",
                "anoisesrc=color=pink:amplitude=0.02:sample_rate=44100:duration=" + d,
                "-filter_complex",
                "amix=inputs=3:duration=first,volume=5",
                "-ac",
                "2",
                "-c:a",
                "libmp3lame",
                path},
               true, &exitCode) &&
           exitCode == 0 && QFile::exists(path);
}

// The file's duration in microseconds as the engine's analysis reports it; -1 when refused.
int64_t EngineDurationUs(const QString& path) {
    const int32_t h = AV_Open();
    int64_t duration = -1;
    TAVFileAttr file;
    TAVAudioAttr audio;
    std::memset(&file, 0, sizeof file);
    std::memset(&audio, 0, sizeof audio);
    if (AV_SetInputpath(h, QFile::encodeName(path).constData()) != 0 &&
        AV_GetInputFileAttr(h, &file, &audio, nullptr) != 0)
        duration = file.DurationUs;
    AV_Close(h);
    return duration;
}

// The four fields of a time editor: "hh", "mm", "ss", "mmm".
QString FieldDigits(qint64 ms, int field) {
    const qint64 parts[] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    return QStringLiteral("%1").arg(parts[field], field == 3 ? 3 : 2, 10, QLatin1Char('0'));
}

QString TimeText(qint64 ms) {
    return FieldDigits(ms, 0) + ':' + FieldDigits(ms, 1) + ':' + FieldDigits(ms, 2) + ':' +
           FieldDigits(ms, 3);
}

struct DemoOptions {
    QString source;
    QString folder;
    qint64 startMs = 5000;
    qint64 endMs = 15000;
};

class Demo {
public:
    Demo(QWidget* window, QWidget* parent, const DemoOptions& options)
        : window_(window), parent_(parent), o_(options) {}

    int Run() {
        auto owned = std::make_unique<DemoDialogs>();
        dialogs_ = owned.get();
        vp::setDialogService(std::move(owned));
        const int status = Steps();
        vp::setDialogService(nullptr);
        Say(status == 0 ? QStringLiteral("demo: every step succeeded")
                        : QStringLiteral("demo: FAILED"));
        return status;
    }

private:
    template <typename T = QWidget>
    T* Find(const char* name) {
        return parent_->findChild<T*>(QLatin1String(name));
    }

    // Reports a failed step; the demo's exit status.
    int Fail(const QString& why) {
        Say(QStringLiteral("  FAILED: %1").arg(why));
        return 1;
    }

    bool Shot(QWidget* w, const QString& name) {
        const QString file = QDir(o_.folder).filePath(name);
        if (!w->grab().save(file, "PNG")) {
            Fail(QStringLiteral("cannot write %1").arg(file));
            return false;
        }
        Say(QStringLiteral("  screenshot: %1").arg(file));
        return true;
    }

    int Steps() {
        QDir().mkpath(o_.folder);
        QString source = o_.source;
        if (source.isEmpty()) {
            source = QDir(o_.folder).filePath(QStringLiteral("demo-source.mp3"));
            Say(QStringLiteral("1. source: generating 20 s of two tones over noise: %1")
                    .arg(source));
            if (!MakeSource(source)) return Fail(QStringLiteral("ffmpeg could not make it"));
        } else {
            source = QFileInfo(source).absoluteFilePath();
            Say(QStringLiteral("1. source: %1").arg(source));
        }

        Say(QStringLiteral("2. add: clicking the Add button"));
        QWidget* add = Find("btnAddFile");
        QWidget* start = Find("btnStart");
        auto* edFile = Find<QLineEdit>("edFile");
        if (add == nullptr || start == nullptr || edFile == nullptr)
            return Fail(QStringLiteral("the editor page's controls are missing"));
        dialogs_->open = source;
        Click(add);
        if (!dialogs_->messages.isEmpty() || !start->isEnabled() || edFile->text() != source)
            return Fail(QStringLiteral("the source was not added"));
        Say(QStringLiteral("  added; the source is %1 long")
                .arg(Find<QLabel>("lblTotalTime")->text()));

        Say(QStringLiteral("3. range: typing %1 into the start editor and %2 into the end editor")
                .arg(TimeText(o_.startMs), TimeText(o_.endMs)));
        if (!TypeRange()) return 1;
        const QString length = Find<QLabel>("lblLength")->text();
        Say(QStringLiteral("  the page shows a length of %1").arg(length));
        if (length != TimeText(o_.endMs - o_.startMs))
            return Fail(
                QStringLiteral("the length should be %1").arg(TimeText(o_.endMs - o_.startMs)));
        if (!Shot(window_, QStringLiteral("demo-editor.png"))) return 1;

        const QString outputBase = QDir(o_.folder).filePath(QStringLiteral("demo-cut"));
        const QString output = outputBase + '.' + QFileInfo(source).suffix();
        QFile::remove(output);
        dialogs_->save = outputBase;
        Say(QStringLiteral("4. start: clicking Start; the output is chosen in the save dialog"));

        // The result dialog runs its own event loop: it is answered from there.
        bool answered = false;
        QString outcome;
        bool shotsOk = true;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != QLatin1String("frmConvertResult") || !w->isVisible() ||
                    answered)
                    continue;
                answered = true;
                QPointer<QWidget> dialog(w);
                QTimer::singleShot(kDialogLookMs, [&, dialog] {
                    if (dialog == nullptr) return;
                    outcome = dialog->findChild<QLabel*>(QStringLiteral("lblInfo"))->text();
                    Say(QStringLiteral("5. result dialog: \"%1\"").arg(outcome));
                    shotsOk &= Shot(window_, QStringLiteral("demo-job.png"));
                    shotsOk &= Shot(dialog, QStringLiteral("demo-result.png"));
                    Say(QStringLiteral("6. OK: clicking the dialog's OK button"));
                    Click(dialog->findChild<QWidget*>(QStringLiteral("btnOk")));
                });
            }
        });
        watch.start();
        // The host's status bar changes with the step (its text is the language file's).
        QString stepBefore = StepText();
        Click(start);
        QWidget* jobPage = Find("frmStep2");
        if (jobPage == nullptr || !jobPage->isVisible())
            return Fail(QStringLiteral("the job page did not come up"));
        WaitFor([&] { return StepText() != stepBefore; }, 2000);
        Say(QStringLiteral("  the job page is shown; the host says \"%1\"").arg(StepText()));
        QWidget* ret = Find("btnReturn");
        if (!WaitFor([&] { return answered && ret != nullptr && ret->isVisible(); }))
            return Fail(QStringLiteral("no result dialog came"));
        watch.stop();
        if (!shotsOk) return 1;
        if (!dialogs_->messages.isEmpty()) return Fail(QStringLiteral("a message box was shown"));

        Say(QStringLiteral("7. return: clicking Return"));
        stepBefore = StepText();
        Click(ret);
        QWidget* editor = Find("frmStep1");
        if (editor == nullptr || !editor->isVisible() || jobPage->isVisible())
            return Fail(QStringLiteral("the editor page did not come back"));
        WaitFor([&] { return StepText() != stepBefore; }, 2000);
        Say(QStringLiteral("  the editor page is back; the host says \"%1\"").arg(StepText()));

        const int64_t us = EngineDurationUs(output);
        Say(QStringLiteral("output: %1").arg(output));
        if (us < 0) return Fail(QStringLiteral("the engine cannot read the output"));
        Say(QStringLiteral("duration (engine analysis): %1 s").arg(us / 1e6, 0, 'f', 3));
        // Whole frames cover the range: a little more than it, never less.
        const int64_t rangeUs = (o_.endMs - o_.startMs) * 1000;
        if (us < rangeUs - 1000 || us > rangeUs + kFrameSlackUs)
            return Fail(QStringLiteral("the range was %1 s").arg(rangeUs / 1e6, 0, 'f', 3));
        if (outcome.isEmpty()) return Fail(QStringLiteral("the result dialog had no text"));
        return 0;
    }

    bool TypeRange() {
        // The two editors' fields sit on the control bar; the start editor is the left one.
        static const char* const kFields[] = {"HourEdit", "MinuteEdit", "SecondEdit",
                                              "MillisecondEdit"};
        QList<QLineEdit*> editors[4];
        for (int f = 0; f < 4; ++f) {
            editors[f] = parent_->findChildren<QLineEdit*>(kFields[f]);
            if (editors[f].size() != 2) {
                Fail(QStringLiteral("the time editors are missing"));
                return false;
            }
            std::sort(editors[f].begin(), editors[f].end(),
                      [](QLineEdit* a, QLineEdit* b) { return a->x() < b->x(); });
        }
        // The end first, so that the start never has to pass it.
        // Each field's number without leading zeros, as a user types it, so
        // that no keystroke passes through a value the range would clamp.
        for (int which : {1, 0}) {
            const qint64 ms = which == 0 ? o_.startMs : o_.endMs;
            for (int f = 0; f < 4; ++f)
                Type(editors[f][which], QString::number(FieldDigits(ms, f).toLongLong()));
        }
        editors[3][0]->clearFocus();  // the focus moves on, as after a click elsewhere
        return true;
    }

    // What the host's status bar shows ("Step N of 2").
    QString StepText() const {
        auto* main = qobject_cast<QMainWindow*>(window_);
        QLabel* label = main != nullptr ? main->statusBar()->findChild<QLabel*>() : nullptr;
        return label != nullptr ? label->text() : QString();
    }

    QWidget* window_;
    QWidget* parent_;
    DemoOptions o_;
    DemoDialogs* dialogs_ = nullptr;
};

}  // namespace

}  // namespace varnek::host

extern "C" __attribute__((visibility("default"))) int VarnekHostRunDemo(QWidget* hostWindow,
                                                                        QWidget* parentWindow,
                                                                        const QString* source,
                                                                        const QString* folder) {
    varnek::host::DemoOptions options;
    options.source = *source;
    options.folder = *folder;
    return varnek::host::Demo(hostWindow, parentWindow, options).Run();
}
