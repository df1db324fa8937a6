#include "HostWindow.h"

#include <limits.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QResizeEvent>
#include <QStatusBar>
#include <cerrno>
#include <vector>

namespace varnek::host {

// The parent window: reports its size changes, and turns a close request
// posted by the plug-in (WM_CLOSE) into a close request of the host.
class HostWindow::ParentWindow : public QWidget {
public:
    ParentWindow(HostWindow* host) : QWidget(host), host_(host) {
        setObjectName(QStringLiteral("hostParentWindow"));
    }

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
};

HostWindow::HostWindow(PluginLibrary& plugin, QSize pageSize)
    : plugin_(plugin), parent_(new ParentWindow(this)), stepLabel_(new QLabel(this)) {
    setObjectName(QStringLiteral("hostWindow"));
    setWindowTitle(QStringLiteral("Varnek"));
    setCentralWidget(parent_);
    statusBar()->addWidget(stepLabel_);
    statusBar()->setSizeGripEnabled(false);
    parent_->setMinimumSize(1, 1);
    stepTimer_.setInterval(50);
    connect(&stepTimer_, &QTimer::timeout, this, &HostWindow::showStep);
    resize(pageSize.width(), pageSize.height() + statusBar()->sizeHint().height());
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
    stepLabel_->setText(QStringLiteral("Step %1 of 2").arg(stepCell_));
}

void HostWindow::parentResized() {
    if (loaded_) plugin_.ChangeFormSize(parent_->width(), parent_->height());
}

void HostWindow::closeRequestedByPlugin() { close(); }

void HostWindow::closeEvent(QCloseEvent* e) {
    if (loaded_ && !plugin_.IfCanClose()) {
        e->ignore();
        return;
    }
    loaded_ = false;  // IfCanClose answering true has freed the pages
    e->accept();
}

void HostWindow::freePlugin() {
    if (plugin_.loaded()) plugin_.FreeForm();
    loaded_ = false;
}

}  // namespace varnek::host
