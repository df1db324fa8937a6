/*
 * Keeps a gauge in the look of its stored skin section, applied at construction, when the section
 * is set and when event() meets the skin-changed event.
 */
#include "varnek/skin/SkinGauge.h"

#include "SkinEvent.h"
#include "varnek/skin/SkinManager.h"

namespace varnek::skin {

SkinGauge::SkinGauge(QWidget* parent, const QString& name, const QString& skinSection)
    : Gauge(parent, name), section_(skinSection) {
    applySkin(this, section_);
}

void SkinGauge::setSkinSection(const QString& section) {
    section_ = section;
    applySkin(this, section_);
}

bool SkinGauge::event(QEvent* e) {
    if (detail::restyleOnSkinChange(this, e, section_)) return true;
    return Gauge::event(e);
}

}  // namespace varnek::skin
