#pragma once
// A windowed single-line edit with the events of the form library:
// click, key press (which may discard the key), text change (also for text
// set by the program) and focus loss.

#include <QColor>
#include <QLineEdit>
#include <functional>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent, const QString& name = {});

    void setBorder(bool on);
    void setFontPixelSize(int px);
    void setFontColor(const QColor& c);

    std::function<void()> onClick;  // a left-button click (press and release) on the edit
    // Called for every character typed, before it reaches the text. Setting
    // the character to QChar() discards it. Backspace arrives as u'\b' and
    // Enter as u'\r'; other control characters (Ctrl+V is u'\x16') arrive
    // as they are typed. A character replaced by another one is typed instead.
    std::function<void(QChar& key)> onKeyPress;
    std::function<void()> onChange;  // every change of the text, typed or set
    std::function<void()> onExit;    // the edit lost the focus

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

}  // namespace varnek::platform
