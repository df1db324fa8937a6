// Fuzzes the editor page's time editor with a sequence of user actions, delivered to its real
// fields and spin buttons as events:
//   byte 0: bit 0 shows the milliseconds field
//   then one action a byte (with its argument bytes):
//     0-3   click field n (selects its text, makes it the spin buttons' field)
//     4-7   field n loses the focus
//     8     the up spin button, 9 the down spin button
//     10    the program sets the value: the next 8 bytes, little-endian
//     11+   a key typed into the field of the last click, from a table of digits, letters,
//           signs, other scripts' digits, Backspace, Delete, Enter, arrows and control keys
// After every action it checks what the editor promises: every field that holds a number holds
// one below its limit, the value lies inside 59:59:59(.999), and the last report of an action
// equals the value then shown.
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "editor/DateTime.h"
#include "varnek/platform/Button.h"
#include "varnek/platform/Edit.h"

namespace vp = varnek::platform;

namespace {

std::optional<int64_t> g_lastReport;
void Record(int64_t value) { g_lastReport = value; }

void check(bool condition) {
    if (!condition) std::abort();
}

struct Key {
    int key;
    Qt::KeyboardModifiers modifiers;
    const char16_t* text;
};

const Key kKeys[] = {
    {Qt::Key_0, {}, u"0"},
    {Qt::Key_1, {}, u"1"},
    {Qt::Key_2, {}, u"2"},
    {Qt::Key_5, {}, u"5"},
    {Qt::Key_6, {}, u"6"},
    {Qt::Key_9, {}, u"9"},
    {Qt::Key_A, {}, u"a"},
    {Qt::Key_Minus, {}, u"-"},
    {Qt::Key_Plus, {}, u"+"},
    {Qt::Key_Space, {}, u" "},
    {Qt::Key_Period, {}, u"."},
    {0, {}, u"\u0663"},  // ARABIC-INDIC DIGIT THREE
    {0, {}, u"\uff17"},  // FULLWIDTH DIGIT SEVEN
    {0, {}, u"\u00b2"},  // SUPERSCRIPT TWO
    {Qt::Key_Backspace, {}, u"\b"},
    {Qt::Key_Delete, {}, u"\x7f"},
    {Qt::Key_Return, {}, u"\r"},
    {Qt::Key_Left, {}, u""},
    {Qt::Key_Right, {}, u""},
    {Qt::Key_Home, {}, u""},
    {Qt::Key_End, {}, u""},
    {Qt::Key_A, Qt::ControlModifier, u"\x01"},
    {Qt::Key_X, Qt::ControlModifier, u"\x18"},
    {Qt::Key_V, Qt::ControlModifier, u"\x16"},
    {Qt::Key_Z, Qt::ControlModifier, u"\x1a"},
    {Qt::Key_Y, Qt::ControlModifier, u"\x19"},
    {Qt::Key_Left, Qt::ShiftModifier, u""},
};

void send(QWidget* to, QEvent& event) { QCoreApplication::sendEvent(to, &event); }

void type(vp::Edit* field, const Key& k) {
    const QString text = QString::fromUtf16(k.text);
    QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, text);
    send(field, press);
    QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, text);
    send(field, release);
}

void click(vp::Edit* field) {
    const QPointF at = QRectF(field->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, field->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, {});
    send(field, press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, field->mapToGlobal(at), Qt::LeftButton, {},
                        {});
    send(field, release);
}

// The field's number, when its whole text is one.
std::optional<int64_t> number(const vp::Edit* field) {
    bool ok = false;
    const qlonglong n = field->text().trimmed().toLongLong(&ok, 10);
    return ok ? std::optional<int64_t>(n) : std::nullopt;
}

void checkEditor(const TNewDateTime& editor, bool milliseconds) {
    for (const vp::Edit* field : {editor.HourEdit.data(), editor.MinuteEdit.data(),
                                  editor.SecondEdit.data(), editor.MillisecondEdit.data()}) {
        if (field == nullptr) continue;
        const int64_t limit = field == editor.MillisecondEdit.data() ? 1000 : 60;
        if (const auto n = number(field)) check(*n >= 0 && *n < limit);
    }
    const int64_t value = editor.GetValue();
    check(value >= 0);
    constexpr int64_t kMaxSeconds = 59 * 3600 + 59 * 60 + 59;
    check(value <= (milliseconds ? kMaxSeconds * 1000 + 999 : kMaxSeconds));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The application lives as long as the fuzzing process.
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool milliseconds = data[0] & 1;
    QWidget panel;
    panel.resize(300, 60);
    auto* up = new vp::Button(&panel, QStringLiteral("up"));
    up->resize(19, 9);
    auto* down = new vp::Button(&panel, QStringLiteral("down"));
    down->resize(19, 9);
    TNewDateTime editor;  // destroyed before the panel
    editor.SetShowMilliseconds(milliseconds);
    editor.SetSpinButtons(up, down);
    editor.SetOnChange(Record);
    editor.CreateControls(&panel, 10, 10);
    vp::Edit* fields[4] = {editor.HourEdit, editor.MinuteEdit, editor.SecondEdit,
                           milliseconds ? editor.MillisecondEdit.data() : editor.SecondEdit.data()};
    vp::Edit* typing = editor.SecondEdit;

    for (size_t i = 1; i < size; ++i) {
        g_lastReport.reset();
        const uint8_t action = data[i];
        if (action < 4) {
            typing = fields[action];
            click(typing);
        } else if (action < 8) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            send(fields[action - 4], out);
        } else if (action == 8) {
            up->click();
        } else if (action == 9) {
            down->click();
        } else if (action == 10) {
            uint64_t value = 0;
            for (int b = 0; b < 8 && i + 1 < size; ++b)
                value |= static_cast<uint64_t>(data[++i]) << (8 * b);
            editor.SetValue(static_cast<int64_t>(value));
        } else {
            type(typing, kKeys[(action - 11) % std::size(kKeys)]);
        }
        checkEditor(editor, milliseconds);
        if (g_lastReport) check(*g_lastReport == editor.GetValue());
    }
    return 0;
}
