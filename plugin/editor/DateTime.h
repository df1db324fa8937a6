#pragma once
// TNewDateTime: the editor page's time editor. A row of borderless edit
// fields for hours, minutes, seconds and (optionally) milliseconds separated
// by ":" labels, on a white backing with one-pixel frame lines or a background
// picture, and a pair of spin buttons that the caller owns and hands over.
//
// It is not a control: it creates standard controls directly on the panel
// given to CreateControls, places them itself and handles their events. The
// fields, separators, backing and frame lines are owned by that panel (Qt
// parent); destroying the editor deletes them (those that still exist) and
// its background picture, never the spin buttons. UI thread only.
//
// Typing goes digit by digit: every digit is reported, and the value a change
// handler writes back while it answers a typed digit (a clamped range) is held
// until that field is left, so that the next digit still lands in the field.
// GetValue gives the held value meanwhile; leaving the field shows it.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "common/CutState.h"

namespace varnek::platform {
class Button;
class Edit;
class Image;
class Label;
}  // namespace varnek::platform

// Receives the editor's new value (ms with milliseconds, otherwise seconds).
using TTimeChangeProc = void (*)(int64_t value);

class TNewDateTime {
public:
    TNewDateTime();
    ~TNewDateTime();
    TNewDateTime(const TNewDateTime&) = delete;
    TNewDateTime& operator=(const TNewDateTime&) = delete;

    // Must be set before CreateControls.
    void SetShowMilliseconds(bool on) { ShowMilliseconds = on; }
    // Keeps both buttons (still owned by the caller) and binds their clicks to UpClick and
    // DownClick.
    void SetSpinButtons(varnek::platform::Button* up, varnek::platform::Button* down);
    void SetOnChange(TTimeChangeProc proc) { OnChange = proc; }
    // Creates the background picture if there is none and loads `file` into it,
    // sized to the picture. A file that cannot be loaded leaves no background
    // (the editor then draws its frame lines) and returns false.
    bool LoadBackground(const QString& file);
    // Creates the sub-controls on `panel` with the anchor point (x, y) and places them.
    void CreateControls(QWidget* panel, int32_t x, int32_t y);
    void SetFieldSize(int32_t width, int32_t height);
    void MoveTo(int32_t x, int32_t y);
    // Width of the backing + the left frame line + the up button.
    int32_t TotalWidth() const;
    // The fields take `font` with a character height of 11 pixels; `font` itself is not changed.
    void SetFont(const QFont& font);
    void SetBorderColor(const QColor& color);
    void SetEnabled(bool on);
    void SetNotify(bool on) { NotifyActive = on; }
    // The value the fields show or, while a value written during a typed
    // digit's report waits for its field to be left, that value.
    int64_t GetValue() const;
    // Shows `value` (negative values as 0) and reports the value read back
    // from the fields once, when notification is on. Called while a typed
    // digit is reported, it only holds `value` until that field is left.
    void SetValue(int64_t value);

    // Members, in this order. The controls are null until CreateControls (the
    // milliseconds field and the third separator without milliseconds) and
    // become null when their panel destroys them.
    QPointer<varnek::platform::Edit> HourEdit;
    QPointer<varnek::platform::Edit> MinuteEdit;
    QPointer<varnek::platform::Edit> SecondEdit;
    QPointer<varnek::platform::Edit> MillisecondEdit;
    QPointer<varnek::platform::Button> UpButton;
    QPointer<varnek::platform::Button> DownButton;
    int32_t FieldWidth = 16;
    int32_t FieldHeight = 16;
    QPointer<varnek::platform::Edit> CurrentEdit;  // the field the spin buttons act on
    QPointer<varnek::platform::Label> Separator1;
    QPointer<varnek::platform::Label> Separator2;
    QPointer<varnek::platform::Label> Separator3;
    QPointer<varnek::platform::Label> FieldBack;
    QPointer<varnek::platform::Label> BorderLeft;
    QPointer<varnek::platform::Label> BorderTop;
    QPointer<varnek::platform::Label> BorderBottom;
    QPointer<varnek::platform::Image> BackImage;  // owned by the editor until parented
    bool ShowMilliseconds = false;
    bool NotifyActive = true;
    QPointer<QWidget> ParentPanel;
    int32_t Left = 0;
    int32_t Top = 0;
    TTimeChangeProc OnChange = nullptr;

    // Event handlers of the fields and the spin buttons. `field` is null for
    // the report at the end of SetValue.
    void FieldChange(varnek::platform::Edit* field);
    void FieldExit(varnek::platform::Edit* field);
    void FieldKeyPress(varnek::platform::Edit* field, QChar& key);
    void FieldClick(varnek::platform::Edit* field);
    // Up and Down in a field step it as the spin buttons do.
    void FieldArrowKey(varnek::platform::Edit* field, int delta);
    void UpClick();
    void DownClick();

private:
    varnek::platform::Edit* CreateField(QWidget* panel, const QString& name, const QString& text,
                                        int maxLength);
    varnek::platform::Label* CreateSeparator(QWidget* panel, const QString& name);
    varnek::platform::Label* CreateBorder(QWidget* panel, const QString& name);
    int32_t FieldLimit(const varnek::platform::Edit* field) const;
    int64_t FieldsValue() const;
    void WritePadded(varnek::platform::Edit* field, int64_t n);
    void BringSeparatorsToFront();
    void Step(int delta);

    int ownWrites_ = 0;  // > 0 while the editor writes its own fields
    // The field whose typed digit is being reported; null otherwise.
    QPointer<varnek::platform::Edit> typedField_;
    // A value written during a typed digit's report, shown when heldField_ is left.
    QPointer<varnek::platform::Edit> heldField_;
    int64_t heldValue_ = 0;
};
