/*
 * Keeps an edit in the look of its skin section: the section is stored and applied at construction
 * and on each change, and event() applies it again when the skin changes.
 */
#include "varnek/skin/SkinEdit.h"

#include "SkinEvent.h"
#include "varnek/skin/SkinManager.h"

namespace varnek::skin {

SkinEdit::SkinEdit(QWidget* parent, const QString& name, const QString& skinSection)
    : Edit(parent, name), section_(skinSection) {
    setAttribute(Qt::WA_Hover);  // the skin may light the frame under the mouse
    applySkin(this, section_);
}

void SkinEdit::setSkinSection(const QString& section) {
    section_ = section;
    applySkin(this, section_);
}

bool SkinEdit::event(QEvent* e) {
    if (detail::restyleOnSkinChange(this, e, section_)) return true;
    return Edit::event(e);
}

}  // namespace varnek::skin
