#pragma once
// A skinned gauge: a platform gauge drawn through a named skin section
// while the skin manager is on.

#include "varnek/platform/Gauge.h"
#include "varnek/skin/Export.h"

namespace varnek::skin {

class VARNEK_SKIN_EXPORT SkinGauge : public varnek::platform::Gauge {
    Q_OBJECT
public:
    SkinGauge(QWidget* parent, const QString& name, const QString& skinSection);
    void setSkinSection(const QString& section);
    QString skinSection() const { return section_; }

protected:
    bool event(QEvent* e) override;  // restyles when the skin changes

private:
    QString section_;
};

}  // namespace varnek::skin
