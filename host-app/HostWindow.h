#pragma once
// The host's main window. Its central widget is the parent window the
// plug-in puts its pages into. The host shows "Step N of 2" from the step
// cell when its timer fires, forwards size changes, asks the plug-in before
// closing (also when the plug-in posts WM_CLOSE to the parent window) and
// frees the plug-in when it goes.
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
    // `plugin` must be loaded and outlive the window.
    HostWindow(PluginLibrary& plugin, QSize pageSize);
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

    PluginLibrary& plugin_;
    ParentWindow* parent_;  // owned by this window (the central widget)
    QLabel* stepLabel_;     // owned by the status bar
    QTimer stepTimer_;
    int32_t stepCell_ = 0;
    bool loaded_ = false;
};

}  // namespace varnek::host
