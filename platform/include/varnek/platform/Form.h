#pragma once
// A borderless form: a page created as a child of a parent window, or a
// top-level dialog (parent null) owned by the application's owner window.

#include <QWidget>
#include <functional>

#include "varnek/platform/Window.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Form : public Window {
    Q_OBJECT
public:
    // With a parent window the form is a borderless child of it (a page).
    // Without one it is a borderless top-level window (a dialog) whose owner
    // is the application's owner window (setAppOwnerWindow).
    explicit Form(QWidget* parentWindow = nullptr);
    ~Form() override;

    // Event handlers a form's layout binds; each may be empty.
    std::function<void()> onShow;   // every time the form becomes visible
    std::function<void()> onClose;  // when the form is closed (close() or closeForm())

    // Shows the form modally: runs a nested event loop until the form is
    // closed, then hides it and returns. The UI thread sleeps between events.
    void showModal();
    bool isModalShowing() const { return modal_; }
    // Closes the form (and ends a modal show).
    void closeForm();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool modal_ = false;
    class ModalLoop;
    ModalLoop* loop_ = nullptr;  // the running modal loop, owned by showModal's frame
};

// The application's owner window: the window that owns the top-level windows
// (dialogs, message boxes, file dialogs) the plug-in opens. Null: none.
VARNEK_PLATFORM_EXPORT void setAppOwnerWindow(QWidget* owner);
VARNEK_PLATFORM_EXPORT QWidget* appOwnerWindow();
// The window that is active now (the host's window while it has the focus).
VARNEK_PLATFORM_EXPORT QWidget* activeWindow();

}  // namespace varnek::platform
