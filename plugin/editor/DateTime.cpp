/*
 * Joins up to four line edits into one time value and splits a value back over them. Typed digits,
 * arrow keys, spin clicks and SetValue all meet in FieldChange, which clamps a field to its limit
 * and calls OnChange with the value read from the fields. Three members steer that path:
 * NotifyActive silences reports, ownWrites_ marks text the editor writes itself, and typedField_
 * marks a typed digit's report, during which SetValue stores its value instead of writing it.
 * SetShowMilliseconds, SetSpinButtons and LoadBackground come before CreateControls, while SetFont
 * and SetBorderColor act on existing controls and come after it.
 */
#include "editor/DateTime.h"

#include <QKeyEvent>
#include <QObject>
#include <QPalette>
#include <algorithm>
#include <optional>

#include "varnek/platform/Button.h"
#include "varnek/platform/Desktop.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/ZOrder.h"

namespace vp = varnek::platform;

namespace {

const QColor kFieldBackColor(0xFF, 0xFF, 0xFF);
const QColor kDefaultBorderColor(0x4C, 0x8C, 0x97);
constexpr int kFieldFontPx = 11;
constexpr int kFieldLimit = 60;          // hours, minutes and seconds hold 0 to 59
constexpr int kMillisecondLimit = 1000;  // milliseconds hold 0 to 999
// A frameless line edit keeps two pixels of its own on either side of the
// text; the fields are as narrow as their digits, so that margin is given back.
constexpr int kFieldTextMargin = -2;

// The field's text, trimmed, as a whole decimal integer; nothing when it is not one.
std::optional<int64_t> ReadField(const vp::Edit* field) {
    if (field == nullptr) return std::nullopt;
    bool ok = false;
    // The fixed base 10 makes leading zeros harmless: "08" reads as 8. Empty text leaves ok false.
    const qlonglong n = field->text().trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return n;
}

// Turns the Up and Down keys of a field into steps of its editor.
class ArrowKeySteps : public QObject {
public:
    // Being a child of the field, the filter goes when the field does. Its bare pointer to the
    // editor holds because the editor's destructor deletes the fields that still exist.
    ArrowKeySteps(TNewDateTime* editor, vp::Edit* field)
        : QObject(field), editor_(editor), field_(field) {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != field_ || e->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(e);
        // Arrow keys of the numeric keypad carry KeypadModifier and still count; with Shift, Ctrl
        // or Alt held the key goes on to the line edit.
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) return false;
        editor_->FieldArrowKey(field_, key->key() == Qt::Key_Up ? +1 : -1);
        return true;
    }

private:
    TNewDateTime* editor_;
    vp::Edit* field_;
};

// Handles widths 2 and 3 only: with 3 digits 7 becomes "007" and 42 becomes "042", with 2 digits 7
// becomes "07". A number that already fills the width is returned as it is.
QString Padded(int64_t n, int digits) {
    QString s = QString::number(n);
    if (digits == 3 && n < 10) return QStringLiteral("00") + s;
    if (n < (digits == 3 ? 100 : 10)) return QStringLiteral("0") + s;
    return s;
}

}  // namespace

TNewDateTime::TNewDateTime() = default;

TNewDateTime::~TNewDateTime() {
    // Each control only if it still exists; the spin buttons belong to the caller.
    delete HourEdit.data();
    delete MinuteEdit.data();
    delete SecondEdit.data();
    delete MillisecondEdit.data();
    delete Separator1.data();
    delete Separator2.data();
    delete Separator3.data();
    delete FieldBack.data();
    delete BorderLeft.data();
    delete BorderTop.data();
    delete BorderBottom.data();
    delete BackImage.data();
}

void TNewDateTime::SetSpinButtons(vp::Button* up, vp::Button* down) {
    UpButton = up;
    DownButton = down;
    if (up != nullptr) up->onClick = [this] { UpClick(); };
    if (down != nullptr) down->onClick = [this] { DownClick(); };
}

// The picture is made without a parent; CreateControls gives it one and places it, so it has to be
// loaded before then.
bool TNewDateTime::LoadBackground(const QString& file) {
    if (BackImage == nullptr) BackImage = new vp::Image(nullptr, QStringLiteral("BackImage"));
    BackImage->setAutoSize(true);
    if (BackImage->loadFromFile(file)) return true;
    // Without its picture the background would only hide the frame lines.
    delete BackImage.data();
    // BackImage is null again here, and that null is what CreateControls, SetFieldSize and MoveTo
    // test to choose between picture and frame lines.
    return false;
}

vp::Edit* TNewDateTime::CreateField(QWidget* panel, const QString& name, const QString& text,
                                    int maxLength) {
    auto* field = new vp::Edit(panel, name);
    // The text goes in before the handlers below are attached, so the starting zeros are not
    // reported as a change.
    field->setText(text);
    field->setMaxLength(maxLength);
    field->setBorder(false);
    field->setTextMargins(kFieldTextMargin, 0, kFieldTextMargin, 0);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     kFieldBackColor);  // the backing shows through
    field->setPalette(palette);
    field->onClick = [this, field] { FieldClick(field); };
    field->onKeyPress = [this, field](QChar& key) { FieldKeyPress(field, key); };
    field->onChange = [this, field] { FieldChange(field); };
    field->onExit = [this, field] { FieldExit(field); };
    new ArrowKeySteps(this, field);  // owned by the field
    field->show();
    return field;
}

vp::Label* TNewDateTime::CreateSeparator(QWidget* panel, const QString& name) {
    auto* sep = new vp::Label(panel, name);
    sep->setTransparent(true);
    // The label takes the size of its colon; SetFieldSize uses that width to place the next field
    // and that height to centre the colon.
    sep->setAutoSize(true);
    sep->setCaption(QStringLiteral(":"));
    sep->show();
    return sep;
}

vp::Label* TNewDateTime::CreateBorder(QWidget* panel, const QString& name) {
    auto* line = new vp::Label(panel, name);
    line->setAutoSize(false);
    line->setCaption(QString());
    line->setOpaqueColor(kDefaultBorderColor);
    line->show();
    return line;
}

// Parts get here only the coordinates that do not depend on the field size, such as the fields'
// common top. SetFieldSize at the end works out the rest, so a part added to the row needs a place
// there too.
void TNewDateTime::CreateControls(QWidget* panel, int32_t x, int32_t y) {
    Left = x;
    Top = y;
    ParentPanel = panel;
    if (BackImage != nullptr) {
        BackImage->setParent(panel);
        vp::bringToFront(BackImage);  // every sub-control created below lies over it
        BackImage->move(x, y);
        BackImage->show();
    }

    HourEdit = CreateField(panel, QStringLiteral("HourEdit"), QStringLiteral("00"), 2);
    HourEdit->move(x + 5, y + 3);
    const int fieldTop = HourEdit->y();
    Separator1 = CreateSeparator(panel, QStringLiteral("Separator1"));
    MinuteEdit = CreateField(panel, QStringLiteral("MinuteEdit"), QStringLiteral("00"), 2);
    MinuteEdit->move(MinuteEdit->x(), fieldTop);
    Separator2 = CreateSeparator(panel, QStringLiteral("Separator2"));
    SecondEdit = CreateField(panel, QStringLiteral("SecondEdit"), QStringLiteral("00"), 2);
    SecondEdit->move(SecondEdit->x(), fieldTop);
    if (ShowMilliseconds) {
        Separator3 = CreateSeparator(panel, QStringLiteral("Separator3"));
        MillisecondEdit =
            CreateField(panel, QStringLiteral("MillisecondEdit"), QStringLiteral("000"), 3);
        MillisecondEdit->move(MillisecondEdit->x(), fieldTop);
    }

    FieldBack = new vp::Label(panel, QStringLiteral("FieldBack"));
    FieldBack->setAutoSize(false);
    FieldBack->setCaption(QString());
    FieldBack->setOpaqueColor(kFieldBackColor);
    FieldBack->move(HourEdit->pos());
    FieldBack->show();

    BorderLeft = CreateBorder(panel, QStringLiteral("BorderLeft"));
    BorderLeft->setGeometry(x, y, 1, BorderLeft->height());
    BorderTop = CreateBorder(panel, QStringLiteral("BorderTop"));
    BorderTop->setGeometry(x, y, BorderTop->width(), 1);
    BorderBottom = CreateBorder(panel, QStringLiteral("BorderBottom"));
    BorderBottom->setGeometry(x, BorderBottom->y(), BorderBottom->width(), 1);

    BringSeparatorsToFront();
    // The lines are hidden, not left out: TotalWidth still counts the left one and SetFieldSize
    // still sizes them.
    if (BackImage != nullptr) {
        BorderLeft->hide();
        BorderTop->hide();
        BorderBottom->hide();
    }
    // Replaces whatever field size was set before the controls existed.
    SetFieldSize(16, 14);
}

void TNewDateTime::BringSeparatorsToFront() {
    for (vp::Label* sep : {Separator1.data(), Separator2.data(), Separator3.data()})
        if (sep != nullptr) vp::bringToFront(sep);
}

// Lays the row out from left to right, each part starting where the one before it ends. With
// HourEdit at 105, width 16 and colons 3 wide: colon 121, minutes 124, colon 140, seconds 143,
// colon 159, milliseconds 162.
void TNewDateTime::SetFieldSize(int32_t width, int32_t height) {
    FieldWidth = width;
    FieldHeight = height;
    if (HourEdit == nullptr || MinuteEdit == nullptr || SecondEdit == nullptr ||
        Separator1 == nullptr || Separator2 == nullptr)
        return;
    const int w = width;
    const int h = height;
    HourEdit->resize(w, h);
    Separator1->move(HourEdit->x() + w, HourEdit->y() + (h - Separator1->height()) / 2);
    MinuteEdit->setGeometry(Separator1->x() + Separator1->width(), MinuteEdit->y(), w, h);
    Separator2->move(MinuteEdit->x() + w, Separator1->y());
    SecondEdit->setGeometry(Separator2->x() + Separator2->width(), SecondEdit->y(), w, h);
    vp::Edit* last = SecondEdit;
    if (MillisecondEdit != nullptr && Separator3 != nullptr) {
        Separator3->move(SecondEdit->x() + w, Separator1->y());
        // The third digit gets about half a field more: width 16 gives 16 + 8 - 2 = 22.
        MillisecondEdit->setGeometry(Separator3->x() + Separator3->width(), MillisecondEdit->y(),
                                     w + w / 2 - 2, h);
        last = MillisecondEdit;
    }
    if (FieldBack != nullptr) FieldBack->resize(last->x() + last->width() - HourEdit->x(), h);
    const int backWidth = FieldBack != nullptr ? FieldBack->width() : 0;
    if (BorderLeft != nullptr) BorderLeft->resize(BorderLeft->width(), h + 2);
    if (BorderTop != nullptr) BorderTop->resize(backWidth + 2, BorderTop->height());
    if (BorderBottom != nullptr) {
        BorderBottom->resize(backWidth + 2, BorderBottom->height());
        BorderBottom->move(BorderBottom->x(), HourEdit->y() + HourEdit->height());
    }
    if (UpButton != nullptr) {
        // After milliseconds the button starts right at the field's edge; after seconds it
        // overlaps the field by one pixel.
        const int upLeft = MillisecondEdit != nullptr
                               ? MillisecondEdit->x() + MillisecondEdit->width()
                               : SecondEdit->x() + w - 1;
        int upTop = UpButton->y();
        if (BackImage != nullptr)
            upTop = BackImage->y() + 1;
        else if (BorderTop != nullptr)
            upTop = BorderTop->y();
        UpButton->move(upLeft, upTop);
        if (DownButton != nullptr) DownButton->move(upLeft, upTop + UpButton->height());
        vp::bringToFront(UpButton);
    }
    if (DownButton != nullptr) vp::bringToFront(DownButton);
}

// Sets the anchor and the tops, then leaves the x of the later fields to SetFieldSize, which also
// moves the bottom line under them. Before CreateControls only Left and Top change, and
// CreateControls overwrites those.
void TNewDateTime::MoveTo(int32_t x, int32_t y) {
    Left = x;
    Top = y;
    if (HourEdit == nullptr) return;
    if (BackImage != nullptr) BackImage->move(x, y);
    HourEdit->move(x + 5, y + 3);
    const int fieldTop = HourEdit->y();
    for (vp::Edit* field : {MinuteEdit.data(), SecondEdit.data(), MillisecondEdit.data()})
        if (field != nullptr) field->move(field->x(), fieldTop);
    if (FieldBack != nullptr) FieldBack->move(HourEdit->pos());
    if (BorderLeft != nullptr) BorderLeft->move(x, y);
    if (BorderTop != nullptr) BorderTop->move(x, y);
    if (BorderBottom != nullptr) BorderBottom->move(x, BorderBottom->y());
    BringSeparatorsToFront();
    if (BackImage != nullptr) {
        for (vp::Label* line : {BorderLeft.data(), BorderTop.data(), BorderBottom.data()})
            if (line != nullptr) line->hide();
    }
    SetFieldSize(FieldWidth, FieldHeight);
}

// Reads widths set by the layout, so it is meaningful after CreateControls. A backing of 79, the
// frame line of 1 and a button 19 wide give 99.
int32_t TNewDateTime::TotalWidth() const {
    return (FieldBack != nullptr ? FieldBack->width() : 0) +
           (BorderLeft != nullptr ? BorderLeft->width() : 0) +
           (UpButton != nullptr ? UpButton->width() : 0);
}

void TNewDateTime::SetFont(const QFont& font) {
    QFont fieldFont = font;
    fieldFont.setPixelSize(kFieldFontPx);
    for (vp::Edit* field :
         {HourEdit.data(), MinuteEdit.data(), SecondEdit.data(), MillisecondEdit.data()})
        if (field != nullptr) field->setFont(fieldFont);
}

void TNewDateTime::SetBorderColor(const QColor& color) {
    for (vp::Label* line : {BorderLeft.data(), BorderTop.data(), BorderBottom.data()})
        if (line != nullptr) line->setOpaqueColor(color);
}

void TNewDateTime::SetEnabled(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{HourEdit.data(), MinuteEdit.data(), SecondEdit.data(),
                                         MillisecondEdit.data(), Separator3.data(), UpButton.data(),
                                         DownButton.data(), Separator1.data(), Separator2.data()})
        if (w != nullptr) w->setEnabled(on);
}

int64_t TNewDateTime::GetValue() const {
    if (heldField_ != nullptr) return heldValue_;
    return FieldsValue();
}

// 01:02:03 with 045 milliseconds gives 3723 seconds and then 3723045. One unreadable field makes
// the whole value 0, not just its own part.
int64_t TNewDateTime::FieldsValue() const {
    const auto hours = ReadField(HourEdit);
    const auto minutes = ReadField(MinuteEdit);
    const auto seconds = ReadField(SecondEdit);
    if (!hours || !minutes || !seconds) return 0;
    int64_t v = *hours * 3600 + *minutes * 60 + *seconds;
    if (ShowMilliseconds) {
        const auto ms = ReadField(MillisecondEdit);
        if (!ms) return 0;
        v = v * 1000 + *ms;
    }
    return v;
}

// The limit is one above the largest value. The null test keeps a null field from matching a
// MillisecondEdit that is null too.
int32_t TNewDateTime::FieldLimit(const vp::Edit* field) const {
    return field != nullptr && field == MillisecondEdit.data() ? kMillisecondLimit : kFieldLimit;
}

// ownWrites_ is a counter because writes can nest: setText runs FieldChange, whose handler may
// call SetValue and so come back here, and the inner write must not end the outer one's mark.
void TNewDateTime::WritePadded(vp::Edit* field, int64_t n) {
    ++ownWrites_;
    field->setText(Padded(n, field == MillisecondEdit.data() ? 3 : 2));
    --ownWrites_;
}

void TNewDateTime::SetValue(int64_t value) {
    if (typedField_ != nullptr) {
        // The handler of a typed digit corrected the value: writing it now
        // would replace the digits typed so far and refuse the next one.
        heldField_ = typedField_;
        heldValue_ = std::max<int64_t>(value, 0);
        return;
    }
    heldField_ = nullptr;
    // Silences the separate field writes, so the handler is not shown a half-written time;
    // FieldChange(nullptr) below reports once the flag is restored.
    const bool saved = NotifyActive;
    NotifyActive = false;
    int64_t v = std::max<int64_t>(value, 0);
    int64_t ms = 0;
    if (ShowMilliseconds) {
        // 3723045 splits into 45 milliseconds and 3723 seconds, then into 1 hour and a rest of
        // 123, shown as 2 minutes and 3 seconds.
        ms = v % 1000;
        v /= 1000;
    }
    const int64_t hours = v / 3600;
    const int64_t rest = v % 3600;
    // The hours field takes two characters: a larger number is shown as the
    // field's limit straight away, which is what the field's own clamp makes of it.
    if (HourEdit != nullptr) WritePadded(HourEdit, std::min<int64_t>(hours, kFieldLimit - 1));
    if (MinuteEdit != nullptr) WritePadded(MinuteEdit, rest / 60);
    if (SecondEdit != nullptr) WritePadded(SecondEdit, rest % 60);
    if (MillisecondEdit != nullptr) WritePadded(MillisecondEdit, ms);
    NotifyActive = saved;
    // Reports what the fields show, not the argument: 100 hours are shown and reported as 59. A
    // handler that answers this report with SetValue is reported to again, so it must write only
    // while the value still needs changing.
    FieldChange(nullptr);
}

void TNewDateTime::FieldChange(vp::Edit* field) {
    if (field != nullptr) {
        const auto n = ReadField(field);
        // An emptied field is neither clamped nor reported, so it can be cleared and retyped.
        if (!n) return;
        const int32_t limit = FieldLimit(field);
        // Typing 75 into the minutes comes here and becomes 59, even while notification is off.
        if (*n >= limit) {
            // This assignment raises the change again, which then reports.
            field->setText(QString::number(limit - 1));
            return;
        }
    }
    if (!NotifyActive || OnChange == nullptr) return;
    // A new value is reported: what was held for the old one is void.
    heldField_ = nullptr;
    // A SetValue that the handler calls from here takes effect at once, unless an outer typed
    // digit is still being reported.
    if (field == nullptr || ownWrites_ > 0) {
        OnChange(FieldsValue());
        return;
    }
    // A typed digit (or the field's limit that replaced it). The handler may
    // let events run, and a further digit be reported inside it.
    const QPointer<vp::Edit> outer = typedField_;
    typedField_ = field;
    OnChange(FieldsValue());
    // Restored, not cleared: an outer report that is still running goes on holding what its
    // handler writes.
    typedField_ = outer;
}

void TNewDateTime::FieldExit(vp::Edit* field) {
    if (field != nullptr && field == heldField_.data()) {
        // The value the handler corrected while this field was typed into.
        const int64_t held = heldValue_;
        // The handler gave this value itself, so showing it now raises no further report. SetValue
        // also clears heldField_.
        const bool saved = NotifyActive;
        NotifyActive = false;
        SetValue(held);
        NotifyActive = saved;
        return;
    }
    const auto n = ReadField(field);
    if (!n) return;  // an emptied field stays empty
    const bool saved = NotifyActive;
    NotifyActive = false;
    WritePadded(field, std::min<int64_t>(*n, FieldLimit(field) - 1));
    NotifyActive = saved;
}

void TNewDateTime::FieldKeyPress(vp::Edit*, QChar& key) {
    const char16_t c = key.unicode();
    if ((c >= u'0' && c <= u'9') || c == u'\b' || c == u'\r') return;
    key = QChar();
    vp::beep();
}

void TNewDateTime::FieldClick(vp::Edit* field) {
    CurrentEdit = field;
    // With everything selected the next digit replaces the text; a full field would otherwise have
    // no room for it under its maximum length.
    field->selectAll();
}

void TNewDateTime::FieldArrowKey(vp::Edit* field, int delta) {
    CurrentEdit = field;
    Step(delta);
}

void TNewDateTime::UpClick() { Step(+1); }
void TNewDateTime::DownClick() { Step(-1); }

void TNewDateTime::Step(int delta) {
    if (CurrentEdit == nullptr) CurrentEdit = SecondEdit;
    vp::Edit* field = CurrentEdit;
    if (field == nullptr) return;
    // Focus moves before the field is read: a field being left runs FieldExit first, which may
    // show a held value in all the fields.
    if (field->isEnabled() && field->isVisible()) field->setFocus();
    const auto n = ReadField(field);
    if (!n) return;
    const int32_t limit = FieldLimit(field);
    // Stops at the ends without carrying over: 59 seconds plus 1 stays 59 and the minutes do not
    // move.
    const int64_t next = std::clamp<int64_t>(*n + delta, 0, limit - 1);
    WritePadded(field, next);
    field->selectAll();
}
