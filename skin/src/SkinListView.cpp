/*
 * Gives a list view the look of its stored skin section, at construction, on a new section and
 * whenever event() receives the skin-changed event; other events go to ListView.
 */
#include "varnek/skin/SkinListView.h"

#include "SkinEvent.h"
#include "varnek/skin/SkinManager.h"

namespace varnek::skin {

SkinListView::SkinListView(QWidget* parent, const QString& name, const QString& skinSection)
    : ListView(parent, name), section_(skinSection) {
    applySkin(this, section_);
}

void SkinListView::setSkinSection(const QString& section) {
    section_ = section;
    applySkin(this, section_);
}

bool SkinListView::event(QEvent* e) {
    if (detail::restyleOnSkinChange(this, e, section_)) return true;
    return ListView::event(e);
}

}  // namespace varnek::skin
