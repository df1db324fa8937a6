#include "HostWindow.h"

#include <limits.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <memory>
#include <vector>

namespace varnek::host {

namespace {

// The value of `key` in `[section]` of an initialization file in UTF-8 (names
// without regard to case, ";" starts a comment); empty when there is none.
QString iniValue(const QString& file, const QString& section, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inSection = false;
    while (!f.atEnd()) {
        QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
        if (line.startsWith(QLatin1Char('['))) {
            inSection =
                line.endsWith(QLatin1Char(']')) &&
                line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(QLatin1Char(';'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

}  // namespace

// The application's style, but without animated geometry: the main window's
// layout then sets the parent window's geometry at once instead of through a
// zero-length animation.
class StillGeometryStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_Widget_Animation_Duration) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The parent window: reports its size changes, and turns a close request
// posted by the plug-in (WM_CLOSE) into a close request of the host. Its own
// style (not its children's) is the still one above.
class HostWindow::ParentWindow : public QWidget {
public:
    ParentWindow(HostWindow* host)
        : QWidget(host), host_(host), style_(std::make_unique<StillGeometryStyle>()) {
        setObjectName(QStringLiteral("hostParentWindow"));
        setStyle(style_.get());
    }
    ~ParentWindow() override { setStyle(nullptr); }  // back to the application's, then freed

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        host_->parentResized();
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the parent window itself stays; the host decides
        host_->closeRequestedByPlugin();
    }

private:
    HostWindow* host_;
    std::unique_ptr<StillGeometryStyle> style_;
};

HostWindow::HostWindow(PluginLibrary& plugin, QSize pageSize, const QString& languageFile)
    : plugin_(plugin), parent_(new ParentWindow(this)), stepLabel_(new QLabel(this)) {
    const QString texts =
        !languageFile.isEmpty()
            ? languageFile
            : QCoreApplication::applicationDirPath() + QStringLiteral("/lang/zh-cn/Varnek.dll.ini");
    stepFormat_ = iniValue(texts, QStringLiteral("Host"), QStringLiteral("StatusStep"));
    if (!stepFormat_.contains(QStringLiteral("%1"))) stepFormat_ = QStringLiteral("Step %1 of 2");
    setObjectName(QStringLiteral("hostWindow"));
    setWindowTitle(QStringLiteral("Varnek"));
    setCentralWidget(parent_);
    statusBar()->addWidget(stepLabel_);
    statusBar()->setSizeGripEnabled(false);
    // The bar keeps the height of its text from the start, so the step's
    // arrival (in a script of taller glyphs) does not resize the pages.
    stepLabel_->setText(stepFormat_.arg(2));
    statusBar()->setFixedHeight(statusBar()->sizeHint().height());
    stepLabel_->clear();
    parent_->setMinimumSize(kMinimumPageSize);
    stepTimer_.setInterval(50);
    connect(&stepTimer_, &QTimer::timeout, this, &HostWindow::showStep);
    pageSize = pageSize.expandedTo(kMinimumPageSize);
    resize(pageSize.width(), pageSize.height() + statusBar()->sizeHint().height());
}

QSize HostWindow::fitPageSize(QSize wanted, QSize available, int statusBarHeight, QSize frame) {
    const QSize room(available.width() - frame.width(),
                     available.height() - frame.height() - statusBarHeight);
    return wanted.boundedTo(room).expandedTo(kMinimumPageSize);
}

HostWindow::~HostWindow() { freePlugin(); }

QWidget* HostWindow::parentWindow() const { return parent_; }

namespace {

// "a/./b/../c" -> "a/c" on bytes; `path` is absolute.
QByteArray cleanAbsolute(const QByteArray& path) {
    QList<QByteArray> kept;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".") continue;
        if (part == "..") {
            if (!kept.isEmpty()) kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    return '/' + kept.join('/');
}

QByteArray workingFolder() {
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    return QByteArray(buffer.data());
}

}  // namespace

// The argument stays bytes from argv to the plug-in: no decoding to text, so
// no file name is ever replaced by another.
QByteArray HostWindow::fileArgument(const QByteArray& arg) {
    if (arg.toLower().startsWith("file:")) {
        QByteArray rest = arg.mid(5);
        for (const char end : {'#', '?'})
            if (const qsizetype at = rest.indexOf(end); at >= 0) rest.truncate(at);
        if (rest.startsWith("//")) {
            const qsizetype slash = rest.indexOf('/', 2);
            const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2).toLower();
            if (slash >= 0 && (host.isEmpty() || host == "localhost")) rest = rest.mid(slash);
        }
        if (rest.startsWith('/')) return cleanAbsolute(QByteArray::fromPercentEncoding(rest));
    }
    if (arg.contains("://")) return arg;
    return cleanAbsolute(arg.startsWith('/') ? arg : workingFolder() + '/' + arg);
}

bool HostWindow::start(const QByteArray& fileToOpen) {
    parent_->setProperty(kOpenFileProperty,
                         fileToOpen.isEmpty() ? QVariant() : QVariant(fileToOpen));
    plugin_.TotalSteps(&stepTimer_, &stepCell_);
    loaded_ =
        plugin_.LoadForm(reinterpret_cast<intptr_t>(this), reinterpret_cast<intptr_t>(parent_),
                         parent_->width(), parent_->height());
    return loaded_;
}

void HostWindow::showStep() {
    stepTimer_.stop();
    stepLabel_->setText(stepFormat_.arg(stepCell_));
}

void HostWindow::parentResized() {
    if (loaded_) plugin_.ChangeFormSize(parent_->width(), parent_->height());
}

void HostWindow::closeRequestedByPlugin() { close(); }

void HostWindow::quitOnSignal(int exitStatus) {
    if (quitStatus_ >= 0) return;  // the first signal decides
    quitStatus_ = exitStatus;
    finishQuit();
}

void HostWindow::finishQuit() {
    // A loop inside the host's own (a message box, the analysis dialog's wait
    // for its conversion) still has the pages on its stack.
    if (QThread::currentThread()->loopLevel() > 1) {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        constexpr int kRetryMs = 50;
        QTimer::singleShot(kRetryMs, this, &HostWindow::finishQuit);
        return;
    }
    // Even the host's own loop may be dispatching from inside the plug-in's
    // code (which processes pending events while it works): the pages are freed
    // only once that loop has returned, by the window's destruction.
    hide();
    QCoreApplication::exit(quitStatus_);
}

void HostWindow::closeEvent(QCloseEvent* e) {
    if (loaded_ && !plugin_.IfCanClose()) {
        e->ignore();
        return;
    }
    loaded_ = false;  // IfCanClose answering true has freed the pages
    e->accept();
}

// Tests the library and not loaded_, so FreeForm also runs after a refused start or an accepted
// close.
void HostWindow::freePlugin() {
    if (plugin_.loaded()) plugin_.FreeForm();
    loaded_ = false;
}

}  // namespace varnek::host
