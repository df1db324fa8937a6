/*
 * Loads a skin's style sheet and deals out its rules by section. Any change of folder, name or
 * switch runs reload(), which rebuilds the sheet text and sends an event to the widgets that carry
 * a section property. Their event() calls restyleOnSkinChange, and applySkin then asks the current
 * manager for the section's rules. The current manager is one pointer shared by the whole process,
 * so it must be set before the event goes out.
 */
#include "varnek/skin/SkinManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QVariant>
#include <QWidget>

#include "SkinEvent.h"

namespace varnek::skin {

namespace {

constexpr char kSectionProperty[] = "skinSection";

SkinManager*& currentManager() {
    static SkinManager* current = nullptr;
    return current;
}

// Runs before the sheet is searched, since a brace or comma inside a comment would upset the
// splitting into rules. The match is the shortest one, so text between two comments survives.
QString withoutComments(QString css) {
    static const QRegularExpression comment(QStringLiteral("/\\*.*?\\*/"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return css.remove(comment);
}

// Makes every relative url(...) of the sheet absolute, against the skin's folder.
QString resolveUrls(const QString& css, const QDir& skinFolder) {
    // The back reference asks for the same quote at both ends, or none. In the folder /skins/a,
    // url(x.png) becomes url("/skins/a/x.png"); absolute paths and ":" resource paths stay as they
    // are.
    static const QRegularExpression url(QStringLiteral("url\\(\\s*(['\"]?)([^'\")]+)\\1\\s*\\)"));
    QString out;
    qsizetype last = 0;
    for (auto it = url.globalMatch(css); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString path = m.captured(2).trimmed();
        const QString resolved = QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char(':'))
                                     ? path
                                     : skinFolder.absoluteFilePath(path);
        out += css.mid(last, m.capturedStart() - last);
        out += QStringLiteral("url(\"%1\")").arg(resolved);
        last = m.capturedEnd();
    }
    out += css.mid(last);
    return out;
}

// True when one selector of a rule picks the section by its property.
bool selectsSection(const QString& selector, const QString& section) {
    // The closing bracket is part of the match, so the section BUTTON does not pick up the rules
    // of BUTTON_HUGE.
    const QString compact = QString(selector).remove(QLatin1Char(' '));
    return compact.contains(QStringLiteral("[skinSection=\"%1\"]").arg(section)) ||
           compact.contains(QStringLiteral("[skinSection='%1']").arg(section)) ||
           compact.contains(QStringLiteral("[skinSection=%1]").arg(section));
}

}  // namespace

namespace detail {

// The number is registered once, at the first call, and stays the same for the process.
QEvent::Type skinChangedEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void restyleAllSkinned() {
    if (QCoreApplication::instance() == nullptr) return;
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        // applySkin sets this property, so it tells skinned widgets from standard ones.
        if (!w->property(kSectionProperty).isValid()) continue;
        QEvent e(skinChangedEventType());
        QCoreApplication::sendEvent(w, &e);
    }
}

bool restyleOnSkinChange(QWidget* w, QEvent* e, const QString& section) {
    if (e->type() != skinChangedEventType()) return false;
    applySkin(w, section);
    return true;
}

}  // namespace detail

SkinManager::SkinManager(QObject* parent) : QObject(parent) {}

SkinManager::~SkinManager() {
    if (currentManager() == this) {
        // Cleared before the restyle, so that the widgets find no manager and drop their rules.
        currentManager() = nullptr;
        detail::restyleAllSkinned();
    }
}

void SkinManager::setSkinDirectory(const QString& folder) {
    dir_ = folder;
    reload();
}

void SkinManager::setSkinName(const QString& name) {
    name_ = name;
    reload();
}

void SkinManager::setActive(bool on) {
    // Switching on is skipped only if this manager is also the current one; switching off needs no
    // such test.
    if (on == active_ && (!on || currentManager() == this)) return;
    active_ = on;
    if (on) {
        SkinManager* previous = currentManager();
        // The flag is set directly, as going through setActive would restyle every widget twice.
        if (previous != nullptr && previous != this) previous->active_ = false;
        currentManager() = this;
    } else if (currentManager() == this) {
        currentManager() = nullptr;
    }
    reload();
}

SkinManager* SkinManager::current() { return currentManager(); }

// A switched-off manager, an unset folder or name, or a file that does not open leaves the sheet
// empty; the widgets are restyled all the same.
void SkinManager::reload() {
    QString sheet;
    if (active_ && !dir_.isEmpty() && !name_.isEmpty()) {
        const QDir skinFolder(QDir(dir_).filePath(name_));
        QFile file(skinFolder.filePath(QStringLiteral("skin.qss")));
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            sheet = resolveUrls(withoutComments(QString::fromUtf8(file.readAll())), skinFolder);
        }
    }
    sheet_ = sheet;
    detail::restyleAllSkinned();
}

QString SkinManager::sectionStyle(const QString& section) const {
    if (!active_ || section.isEmpty() || sheet_.isEmpty()) return {};
    QString out;
    qsizetype pos = 0;
    while (pos < sheet_.size()) {
        const qsizetype open = sheet_.indexOf(QLatin1Char('{'), pos);
        if (open < 0) break;
        const qsizetype close = sheet_.indexOf(QLatin1Char('}'), open);
        if (close < 0) break;
        // Of a selector list only the parts for this section are kept: from `*[skinSection="A"],
        // *[skinSection="B"] {x}`, section A gets `*[skinSection="A"] {x}`. Each "{" is paired
        // with the next "}", so rules must not be nested.
        QStringList kept;
        for (const QString& selector : sheet_.mid(pos, open - pos).split(QLatin1Char(','))) {
            if (selectsSection(selector, section)) kept << selector.trimmed();
        }
        if (!kept.isEmpty()) {
            out += kept.join(QStringLiteral(", ")) + QStringLiteral(" {") +
                   sheet_.mid(open + 1, close - open - 1) + QStringLiteral("}\n");
        }
        pos = close + 1;
    }
    return out;
}

void applySkin(QWidget* w, const QString& section) {
    if (w == nullptr) return;
    // Set before the style sheet, whose selectors test this property.
    w->setProperty(kSectionProperty, section);
    const SkinManager* manager = SkinManager::current();
    const QString css = manager != nullptr ? manager->sectionStyle(section) : QString();
    // Setting a style sheet makes Qt polish the widget again, so an equal one is not set.
    if (w->styleSheet() != css) w->setStyleSheet(css);
}

}  // namespace varnek::skin
