/*
 * Builds the skin manager as a child of a form that stays hidden, and names its folder and skin
 * before switching it on.
 */
#include "host/LoadSkinsFrm.h"

#include "common/Folders.h"

TfrmLoadSkins::TfrmLoadSkins(QWidget* parentWindow)
    : varnek::platform::Form(parentWindow), sSkinManager1(new varnek::skin::SkinManager(this)) {
    setObjectName(QStringLiteral("frmLoadSkins"));
    hide();
    FormCreate();
}

void TfrmLoadSkins::FormCreate() {
    sSkinManager1->setSkinDirectory(HostExeFolder() + QStringLiteral("Images/Skins/"));
    sSkinManager1->setSkinName(QStringLiteral("17rd"));
    sSkinManager1->setActive(true);
}
