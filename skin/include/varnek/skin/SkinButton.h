#pragma once
// A skinned button: a platform button drawn through a named skin section
// while the skin manager is on.

#include "varnek/platform/Button.h"
#include "varnek/skin/Export.h"

namespace varnek::skin {

class VARNEK_SKIN_EXPORT SkinButton : public varnek::platform::Button {
    Q_OBJECT
public:
    SkinButton(QWidget* parent, const QString& name, const QString& skinSection);
    void setSkinSection(const QString& section);
    QString skinSection() const { return section_; }

protected:
    bool event(QEvent* e) override;  // restyles when the skin changes

private:
    QString section_;
};

}  // namespace varnek::skin
