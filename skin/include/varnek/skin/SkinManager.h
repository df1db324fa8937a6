#pragma once
// The skin manager: a skin folder, a skin name and an on/off switch.
//
// A skin is the folder <skins folder>/<name>/ holding "skin.qss", a Qt style
// sheet with one rule per skin section, selected by the property "skinSection"
// (e.g. `*[skinSection="BUTTON_HUGE"] { ... }`), and the pictures it uses
// (url() paths in it are relative to the skin's folder). While the manager is
// on, every skinned control takes its section's look; off, the plain look.
// Standard controls are never touched. A missing skin leaves the plain look.
// There is one active manager per process: switching one on switches the
// previous one off. Every change restyles the live skinned controls at once.
// UI thread only.

#include <QObject>
#include <QString>
#include <QWidget>

#include "varnek/skin/Export.h"

namespace varnek::skin {

class VARNEK_SKIN_EXPORT SkinManager : public QObject {
    Q_OBJECT
public:
    explicit SkinManager(QObject* parent = nullptr);
    ~SkinManager() override;

    void setSkinDirectory(const QString& folder);  // the skins folder, with or without trailing "/"
    QString skinDirectory() const { return dir_; }
    void setSkinName(const QString& name);
    QString skinName() const { return name_; }
    void setActive(bool on);
    bool active() const { return active_; }

    // The manager that is on now, or null.
    static SkinManager* current();
    // The style rules of one section in the active skin (empty when off).
    QString sectionStyle(const QString& section) const;

private:
    void reload();
    QString dir_;
    QString name_;
    bool active_ = false;
    QString sheet_;  // the loaded style sheet text
};

// Called by skinned controls: sets `w`'s property "skinSection" and gives `w`
// its own style sheet with the rules of `section` in the current skin (none
// while no manager is on). The application's style sheet is never touched.
VARNEK_SKIN_EXPORT void applySkin(QWidget* w, const QString& section);

}  // namespace varnek::skin
