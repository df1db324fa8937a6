#pragma once
// The host's main window. Its central widget is the parent window the
// plug-in puts its pages into. The host shows "Step N of 2" from the step
// cell when its timer fires, forwards size changes, asks the plug-in before
// closing (also when the plug-in posts WM_CLOSE to the parent window) and
// frees the plug-in when it goes.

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

    // TotalSteps, then LoadForm with the parent window at its current size.
    // False when LoadForm answered false.
    bool start();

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
