#include "HostDemo.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "qoravtool/EngineHandle.h"
#include "qoravtool/QorAVTool.h"
#include "varnek/MediaGen.h"
#include "varnek/platform/Dialogs.h"
#include "varnek/platform/Paths.h"

namespace vp = varnek::platform;

namespace varnek::host {

namespace {

constexpr int kStepTimeoutMs = 120000;
constexpr int kDialogLookMs = 300;  // the result dialog is left on screen this long
// The engine cuts these formats to the sample (WAV too, but not its ADPCM), and its analysis
// reports what a decoder plays.
bool CutToTheSample(const QString& path) {
    static const QStringList kExact{QStringLiteral("mp3"), QStringLiteral("flac"),
                                    QStringLiteral("ogg"), QStringLiteral("opus"),
                                    QStringLiteral("m4a"), QStringLiteral("aiff")};
    return kExact.contains(QFileInfo(path).suffix().toLower());
}
// Any other cut by stream copy takes whole frames: up to one more at each end.
constexpr int64_t kFrameSlackUs = 250000;

// Flushed after each line, so progress shows at once even when stdout is a pipe.
void Say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// Answers the open and save dialogs with the demo's paths; a message box is a
// failed step (it is recorded and answered No, or OK).
class DemoDialogs : public vp::DialogService {
public:
    // Both answers are read when a dialog is opened, so Steps sets each one before the click that
    // leads to it.
    QString open;
    QString save;
    // Never cleared during a run, so a check also catches a box that an earlier step brought up.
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

// Sleeps in the event loop until `done`, looking again at each event and every 10 ms.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A left click in the middle of `w`, as the window system delivers one: through the
// application, which gives the focus by the widget's policy first.
void Click(QWidget* w) {
    const QPointer<QWidget> target(w);
    const QPointF local = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    if (target == nullptr) return;  // the press took the widget away
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A click selects the field's text; the typed digits replace it.
void Type(QLineEdit* field, const QString& digits) {
    Click(field);
    for (const QChar digit : digits) {
        const int key = Qt::Key_0 + digit.digitValue();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(digit));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(digit));
        QApplication::sendEvent(field, &release);
    }
}

// Twenty seconds of two voices over noise, as MP3 (LAME at its defaults).
bool MakeSource(const QString& path, std::string* error) {
    varnek::mediagen::SourceSpec spec;
    spec.seconds = 20;
    return varnek::mediagen::writeVoicesOverNoise(vp::toEnginePath(path).toStdString(), spec,
                                                  error);
}

// Creates `folder` and the folders above it that are missing.
bool MakeFolders(const QString& folder) {
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        if (!vp::makeFolder(at)) return false;
    }
    return vp::isFolder(folder);
}

// A PNG of `w` at `path`, by the path's bytes.
bool SavePng(QWidget* w, const QString& path) {
    const int fd =
        ::open(vp::toEnginePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return w->grab().save(&file, "PNG") && file.flush();
}

// The file's duration in microseconds as the engine's analysis reports it; -1 when refused.
int64_t EngineDurationUs(const QString& path) {
    const qoravtool::EngineHandle h;
    TAVFileAttr file;
    TAVAudioAttr audio;
    std::memset(&file, 0, sizeof file);
    std::memset(&audio, 0, sizeof audio);
    if (AV_SetInputpath(h.get(), vp::toEnginePath(path).constData()) != 0 &&
        AV_GetInputFileAttr(h.get(), &file, &audio, nullptr) != 0)
        return file.DurationUs;
    return -1;
}

// The four fields of a time editor: "hh", "mm", "ss", "mmm".
QString FieldDigits(qint64 ms, int field) {
    // 3725042 ms splits into 1, 2, 5 and 42, which come out as 01, 02, 05 and 042.
    const qint64 parts[] = {ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
    return QStringLiteral("%1").arg(parts[field], field == 3 ? 3 : 2, 10, QLatin1Char('0'));
}

// 5000 gives 00:00:05:000. Steps compares such a text with the page's length label, so padding and
// separators must match what the page shows.
QString TimeText(qint64 ms) {
    return FieldDigits(ms, 0) + ':' + FieldDigits(ms, 1) + ':' + FieldDigits(ms, 2) + ':' +
           FieldDigits(ms, 3);
}

struct DemoOptions {
    QString source;
    QString folder;
    // The default range is 10 s long and lies inside the generated 20 s source. The entry point
    // sets only the two paths, so runs started through it use these times.
    qint64 startMs = 5000;
    qint64 endMs = 15000;
};

class Demo {
public:
    Demo(QWidget* window, QWidget* parent, const DemoOptions& options)
        : window_(window), parent_(parent), o_(options) {}

    int Run() {
        auto owned = std::make_unique<DemoDialogs>();
        // Ownership moves to the platform layer on the next line; this pointer is kept so that
        // Steps can set the answers and read the messages.
        dialogs_ = owned.get();
        vp::setDialogService(std::move(owned));
        // Steps returns from many places, so the service is installed and removed around it here,
        // whichever way it ends.
        const int status = Steps();
        vp::setDialogService(nullptr);
        Say(status == 0 ? QStringLiteral("demo: every step succeeded")
                        : QStringLiteral("demo: FAILED"));
        return status;
    }

private:
    template <typename T = QWidget>
    T* Find(const char* name) {
        // Searches all levels below parent_ and gives null unless both the name and the type
        // match.
        return parent_->findChild<T*>(QLatin1String(name));
    }

    // Reports a failed step; the demo's exit status.
    int Fail(const QString& why) {
        Say(QStringLiteral("  FAILED: %1").arg(why));
        return 1;
    }

    QString InFolder(const QString& name) const { return o_.folder + QLatin1Char('/') + name; }

    bool Shot(QWidget* w, const QString& name) {
        const QString file = InFolder(name);
        if (!SavePng(w, file)) {
            Fail(QStringLiteral("cannot write %1").arg(vp::displayPath(file)));
            return false;
        }
        Say(QStringLiteral("  screenshot: %1").arg(vp::displayPath(file)));
        return true;
    }

    int Steps() {
        if (!MakeFolders(o_.folder))
            return Fail(QStringLiteral("cannot create %1").arg(vp::displayPath(o_.folder)));
        QString source = o_.source;
        if (source.isEmpty()) {
            source = InFolder(QStringLiteral("demo-source.mp3"));
            Say(QStringLiteral("1. source: generating 20 s of two voices over noise: %1")
                    .arg(vp::displayPath(source)));
            std::string why;
            if (!MakeSource(source, &why))
                return Fail(
                    QStringLiteral("it could not be made: %1").arg(QString::fromStdString(why)));
        } else {
            Say(QStringLiteral("1. source: %1").arg(vp::displayPath(source)));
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

        const QString outputBase = InFolder(QStringLiteral("demo-cut"));
        const QString output = outputBase + '.' + QFileInfo(source).suffix();
        vp::deleteFileNoFollow(output);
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
        // The finished job page, as OK leaves it: its Return button shown.
        shotsOk &= Shot(window_, QStringLiteral("demo-job.png"));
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
        Say(QStringLiteral("output: %1").arg(vp::displayPath(output)));
        if (us < 0) return Fail(QStringLiteral("the engine cannot read the output"));
        Say(QStringLiteral("duration (engine analysis): %1 s").arg(us / 1e6, 0, 'f', 3));
        // The range to the millisecond, or whole frames that cover it: a little more, never less.
        const int64_t rangeUs = (o_.endMs - o_.startMs) * 1000;
        const int64_t slackUs = CutToTheSample(output) ? 1000 : kFrameSlackUs;
        if (us < rangeUs - 1000 || us > rangeUs + slackUs)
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
            // Exactly one start and one end field are expected for each name; with another count
            // the indexes used below would not be reliable.
            if (editors[f].size() != 2) {
                Fail(QStringLiteral("the time editors are missing"));
                return false;
            }
            // Sorting by x makes index 0 the start editor and index 1 the end editor, whatever
            // order the search returned.
            std::sort(editors[f].begin(), editors[f].end(),
                      [](QLineEdit* a, QLineEdit* b) { return a->x() < b->x(); });
        }
        // The end first, so that the start never has to pass it.
        // Each field's number without leading zeros, as a user types it, so
        // that no keystroke passes through a value the range would clamp.
        for (int which : {1, 0}) {
            const qint64 ms = which == 0 ? o_.startMs : o_.endMs;
            // For 15000 the fields receive 0, 0, 15 and 0; a padded 000 is typed as a single 0.
            for (int f = 0; f < 4; ++f)
                Type(editors[f][which], QString::number(FieldDigits(ms, f).toLongLong()));
        }
        editors[3][0]->clearFocus();  // the focus moves on, as after a click elsewhere
        return true;
    }

    // What the host's status bar shows ("Step N of 2").
    QString StepText() const {
        // Yields an empty text if the window is no QMainWindow or its status bar has no label, so
        // the waits on it run out instead of crashing.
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
                                                                        const QByteArray* source,
                                                                        const QByteArray* folder) {
    varnek::host::DemoOptions options;
    options.source = source->isEmpty() ? QString() : vp::fromEnginePath(*source);
    options.folder = vp::fromEnginePath(*folder);
    return varnek::host::Demo(hostWindow, parentWindow, options).Run();
}
