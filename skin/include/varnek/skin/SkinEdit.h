#pragma once
// A skinned edit: a platform edit drawn through a named skin section
// while the skin manager is on.

#include "varnek/platform/Edit.h"
#include "varnek/skin/Export.h"

namespace varnek::skin {

class VARNEK_SKIN_EXPORT SkinEdit : public varnek::platform::Edit {
    Q_OBJECT
public:
    SkinEdit(QWidget* parent, const QString& name, const QString& skinSection);
    void setSkinSection(const QString& section);
    QString skinSection() const { return section_; }

protected:
    bool event(QEvent* e) override;  // restyles when the skin changes

private:
    QString section_;
};

}  // namespace varnek::skin
