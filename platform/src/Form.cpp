/*
 * Shows a window either as a child of another window or as a frameless dialog of the application's
 * owner window, depending on the constructor argument. showModal blocks in a nested event loop
 * that lives on its own stack frame and publishes it through loop_; closeEvent and the destructor
 * quit that loop, which lets showModal return. The owner is looked up when a form is constructed,
 * so setAppOwnerWindow has to run before that.
 */
#include "varnek/platform/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QShowEvent>

#include "WidgetFont.h"
#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

namespace {
QPointer<QWidget>& ownerWindow() {
    // Becomes null by itself when the owner is destroyed, so a later form gets no owner instead of
    // a dangling pointer.
    static QPointer<QWidget> owner;
    return owner;
}

QWidget* dialogOwner() {
    QWidget* owner = ownerWindow().data();
    return owner != nullptr ? owner->window() : nullptr;
}
}  // namespace

class Form::ModalLoop : public QEventLoop {};

Form::Form(QWidget* parentWindow)
    : Window(parentWindow != nullptr ? parentWindow : dialogOwner(),
             parentWindow != nullptr ? Qt::WindowFlags{}
                                     : Qt::WindowFlags{Qt::Dialog | Qt::FramelessWindowHint}) {
    if (parentWindow != nullptr) {
        setLayer(this, Layer::Windowed);
        bringToFront(this);
    }
    setAutoFillBackground(true);
}

Form::~Form() {
    // A modal show still running in a frame below returns as soon as it resumes.
    if (loop_ != nullptr) loop_->quit();
}

void Form::showModal() {
    // A second call while the loop runs must not replace loop_, or closing could no longer end the
    // first show.
    if (modal_) return;
    ModalLoop loop;
    const bool wasVisible = isVisible();
    if (wasVisible) hide();  // the modality only takes effect on a hidden window
    setWindowModality(Qt::ApplicationModal);
    modal_ = true;
    loop_ = &loop;
    show();
    raise();
    activateWindow();
    const QPointer<Form> self(this);
    loop.exec(QEventLoop::DialogExec);
    if (self.isNull()) return;  // destroyed while shown: nothing of it remains to touch
    // The loop dies with this frame, so the pointer is cleared before anything can close the form
    // again.
    loop_ = nullptr;
    modal_ = false;
    hide();
    setWindowModality(Qt::NonModal);
}

void Form::closeForm() { close(); }

void Form::showEvent(QShowEvent* e) {
    Window::showEvent(e);
    // Spontaneous events come from the window system, for example on restoring a minimised window,
    // and do not count as a show.
    if (!e->spontaneous()) detail::callHandler(onShow);
}

void Form::closeEvent(QCloseEvent* e) {
    detail::callHandler(onClose);
    e->accept();
    if (loop_ != nullptr) loop_->quit();
}

void setAppOwnerWindow(QWidget* owner) { ownerWindow() = owner; }

QWidget* appOwnerWindow() { return ownerWindow().data(); }

QWidget* activeWindow() { return QApplication::activeWindow(); }

}  // namespace varnek::platform
