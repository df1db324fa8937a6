#pragma once
// The hidden form that owns the skin manager. It is created before the pages
// so that every page and dialog is created with the skin already on.

#include "varnek/platform/Form.h"
#include "varnek/skin/SkinManager.h"

class TfrmLoadSkins : public varnek::platform::Form {
    Q_OBJECT
public:
    explicit TfrmLoadSkins(QWidget* parentWindow);

    // Owned by this form (Qt parent).
    varnek::skin::SkinManager* sSkinManager1;

private:
    void FormCreate();
};
