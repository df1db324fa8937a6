/*
 * Refits a control to its parent's rectangle from an event filter installed on that parent.
 */
#include "editor/AlignClient.h"

#include <QEvent>

TAlignClient::TAlignClient(QWidget* control) : QObject(control), control_(control) {
    if (QWidget* parent = control_->parentWidget()) parent->installEventFilter(this);
    Align();
}

bool TAlignClient::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_->parentWidget() && event->type() == QEvent::Resize) Align();
    // False passes the event on, so the parent still handles its own resize.
    return false;
}

void TAlignClient::Align() {
    if (QWidget* parent = control_->parentWidget()) control_->setGeometry(parent->rect());
}
