#pragma once
// The host's main window. Its central widget is the parent window the
// plug-in puts its pages into. The host shows the step from the step cell when
// its timer fires ("Step N of 2", or the language file's [Host] StatusStep),
// forwards size changes, asks the plug-in before closing (also when the
// plug-in posts WM_CLOSE to the parent window) and frees the plug-in when it
// goes.
//
// The plug-in may show a message box, and so run an event loop, while it lays
// out its pages for a size change, that is inside the window's own layout. The
// window lays out the parent window without an animation (whose state a
// second size change from that loop would destroy under it).
//
// A file to open (`varnek FILE`) reaches the plug-in through the parent
// window: before LoadForm the host sets the parent window's dynamic property
// "varnekOpenFile" to the file's absolute path, as bytes (a QByteArray): a
// name that is not UTF-8 reaches the plug-in unchanged. The editor page adds
// that file at its first show as if it had been chosen in its open dialog.

#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <cstdint>

#include "PluginLibrary.h"

namespace varnek::host {

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    // The smallest page size at which the pages' layout holds.
    static constexpr QSize kMinimumPageSize{600, 400};

    // `plugin` must be loaded and outlive the window. The texts come from
    // `languageFile` (the host folder's lang/zh-cn/Varnek.dll.ini by default).
    HostWindow(PluginLibrary& plugin, QSize pageSize, const QString& languageFile = {});

    // The first page size: `wanted`, made smaller where the window with its
    // status bar and a frame of `frame` would not fit into `available`, and no
    // smaller than kMinimumPageSize.
    static QSize fitPageSize(QSize wanted, QSize available, int statusBarHeight,
                             QSize frame = {16, 48});
    ~HostWindow() override;

    // The parent window's property that names a file to open at start.
    static constexpr char kOpenFileProperty[] = "varnekOpenFile";

    // The absolute local path of a file named on the command line, as bytes: a
    // path (relative to the working folder) or a file: URL (percent-encoded
    // bytes). Other URLs are passed on as they are; the page refuses them as it
    // refuses any file it cannot read.
    static QByteArray fileArgument(const QByteArray& arg);

    // TotalSteps, then LoadForm with the parent window at its current size;
    // `fileToOpen`, when not empty, is handed to the plug-in (see above).
    // False when LoadForm answered false.
    bool start(const QByteArray& fileToOpen = {});

    // Ends the host for a signal: ends the event loop with `exitStatus`, after
    // which the window's destruction frees the pages (which stops a running
    // cut, leaving no partial output and an existing target as it was, and
    // removes the preview). A dialog or a wait of the plug-in that runs its own
    // event loop at that moment is closed where it can be, and the loop ends
    // once it has returned.
    void quitOnSignal(int exitStatus);
    // The status given to quitOnSignal; -1 before.
    int quitStatus() const { return quitStatus_; }

    QWidget* parentWindow() const;
    QTimer* stepTimer() { return &stepTimer_; }
    int32_t stepCell() const { return stepCell_; }
    QString stepText() const { return stepLabel_->text(); }
    bool pluginLoaded() const { return loaded_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    class ParentWindow;
    void showStep();
    void parentResized();
    void closeRequestedByPlugin();
    void freePlugin();
    void finishQuit();

    PluginLibrary& plugin_;
    ParentWindow* parent_;  // owned by this window (the central widget)
    QLabel* stepLabel_;     // owned by the status bar
    QTimer stepTimer_;
    int32_t stepCell_ = 0;
    bool loaded_ = false;
    QString stepFormat_;  // "%1" is the step
    int quitStatus_ = -1;
};

}  // namespace varnek::host
