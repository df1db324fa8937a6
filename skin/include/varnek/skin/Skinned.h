#pragma once
// A skinned control: a platform control drawn through a named skin section
// while the skin manager is on, and in its plain look while it is off.
// `Base` is a platform control constructed from (parent, name).

#include <QEvent>
#include <QString>
#include <QWidget>

#include "varnek/skin/Export.h"
#include "varnek/skin/SkinManager.h"

namespace varnek::skin {

namespace detail {
// A skinned control's event(): true (handled) when `e` is the manager's
// skin-changed event, after `w` took the look of `section`.
VARNEK_SKIN_EXPORT bool restyleOnSkinChange(QWidget* w, QEvent* e, const QString& section);
}  // namespace detail

template <class Base>
class Skinned : public Base {
public:
    Skinned(QWidget* parent, const QString& name, const QString& skinSection)
        : Base(parent, name), section_(skinSection) {
        this->setAttribute(Qt::WA_Hover);  // the skin may light the control under the mouse
        applySkin(this, section_);
    }

    void setSkinSection(const QString& section) {
        section_ = section;
        applySkin(this, section_);
    }
    QString skinSection() const { return section_; }

protected:
    bool event(QEvent* e) override {
        if (detail::restyleOnSkinChange(this, e, section_)) return true;
        return Base::event(e);
    }

private:
    QString section_;
};

}  // namespace varnek::skin
