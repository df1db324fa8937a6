#include "varnek/platform/Edit.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "WidgetFont.h"
#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

namespace {

// The character a key press types, as the form library reports it: Backspace
// is '\b', Enter '\r', a key that types nothing gives QChar().
QChar typedCharacter(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Backspace:
            return QChar(u'\b');
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QChar(u'\r');
        default:
            break;
    }
    const QString text = e->text();
    if (text.size() != 1) return QChar();
    const QChar c = text.at(0);
    if (c == QChar(0x7F)) return QChar();  // Delete edits, it does not type
    return c;
}

}  // namespace

Edit::Edit(QWidget* parent, const QString& name) : QLineEdit(parent) {
    setObjectName(name);
    setLayer(this, Layer::Windowed);
    bringToFront(this);
    connect(this, &QLineEdit::textChanged, this, [this] { detail::callHandler(onChange); });
}

void Edit::setBorder(bool on) { setFrame(on); }

void Edit::setFontPixelSize(int px) { detail::setFontPixelSize(this, px); }

void Edit::setFontColor(const QColor& c) { detail::setTextColor(this, QPalette::Text, c); }

void Edit::mouseReleaseEvent(QMouseEvent* e) {
    QLineEdit::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        detail::callHandler(onClick);
}

void Edit::keyPressEvent(QKeyEvent* e) {
    const QChar typed = typedCharacter(e);
    if (typed.isNull() || !onKeyPress) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    QChar key = typed;
    detail::callHandler(onKeyPress, key);
    if (key.isNull()) {
        e->accept();  // discarded
        return;
    }
    if (key == typed) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    // The handler replaced the character: type the replacement instead.
    if (key == QChar(u'\b')) {
        if (!isReadOnly()) backspace();
    } else if (key == QChar(u'\r')) {
        emit returnPressed();
    } else if (key.isPrint() && !isReadOnly()) {
        insert(QString(key));
    }
    e->accept();
}

void Edit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    detail::callHandler(onExit);
}

}  // namespace varnek::platform
