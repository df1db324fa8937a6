#pragma once
// TfrmConvertResult: the modal result dialog of a cut. A borderless top-level
// form owned by the application's owner window; its creator sets lblInfo to
// the outcome, shows it modally and frees it after it has closed. Its
// components are owned by the form (Qt parent tree). UI thread only.

#include <QWidget>

#include "varnek/platform/Form.h"

class QKeyEvent;

namespace varnek::platform {
class Image;
class Label;
}  // namespace varnek::platform
namespace varnek::skin {
class SkinButton;
}  // namespace varnek::skin

class TfrmConvertResult : public varnek::platform::Form {
    Q_OBJECT
public:
    // `editorPage` is the page the dialog is centred over when it is shown;
    // null centres it over nothing (the screen's top left).
    explicit TfrmConvertResult(QWidget* editorPage);
    ~TfrmConvertResult() override;

    varnek::platform::Image* Image1;
    varnek::platform::Label* lblTitle;
    varnek::platform::Label* lblInfo;
    varnek::skin::SkinButton* btnOk;

    void FormCreate();
    void FormShow();
    void btnOkClick();
    void Image1MouseDown(Qt::MouseButton button, int x, int y);

protected:
    // Enter presses btnOk.
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* editorPage_;  // not owned
};
