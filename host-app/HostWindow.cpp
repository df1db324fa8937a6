/*
 * Ties a Qt main window to the plug-in's entry points. start hands over the step timer and cell,
 * then asks for the pages; after that, resizes go out through parentResized and steps come back
 * through the timer into showStep. Close requests from the user and from the plug-in meet in
 * closeEvent, where the plug-in may refuse. loaded_ holds back resize and close calls while there
 * are no pages.
 */
#include "HostWindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QResizeEvent>
#include <QStatusBar>
#include <QUrl>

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
    // The status bar's height is added so that the pages get the full requested height.
    resize(pageSize.width(), pageSize.height() + statusBar()->sizeHint().height());
}

HostWindow::~HostWindow() { freePlugin(); }

QWidget* HostWindow::parentWindow() const { return parent_; }

QString HostWindow::fileArgument(const QString& arg) {
    if (arg.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) {
        const QUrl url(arg);
        if (url.isLocalFile()) return url.toLocalFile();
    }
    if (arg.contains(QStringLiteral("://"))) return arg;
    return QFileInfo(arg).absoluteFilePath();
}

bool HostWindow::start(const QString& fileToOpen) {
    // Setting an invalid QVariant removes a dynamic property, so an empty name leaves none behind.
    parent_->setProperty(kOpenFileProperty,
                         fileToOpen.isEmpty() ? QVariant() : QVariant(fileToOpen));
    // Both addresses belong to members, which outlive the FreeForm call in the destructor.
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

// Tests the library and not loaded_, so FreeForm also runs after a refused start or an accepted
// close.
void HostWindow::freePlugin() {
    if (plugin_.loaded()) plugin_.FreeForm();
    loaded_ = false;
}

}  // namespace varnek::host
