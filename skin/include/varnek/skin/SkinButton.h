#pragma once
// A skinned button: a platform button drawn through a named skin section
// while the skin manager is on. It may show pictures from an image list for
// its normal, hot (mouse over) and pressed states: the picture stands
// `left` pixels from the left edge and is centred vertically in the button
// below a margin of `top` pixels; the caption is centred to its right.

#include <QPointer>

#include "varnek/platform/Button.h"
#include "varnek/skin/Export.h"
#include "varnek/skin/SkinImageList.h"
#include "varnek/skin/Skinned.h"

namespace varnek::skin {

class VARNEK_SKIN_EXPORT SkinButton : public Skinned<varnek::platform::Button> {
public:
    SkinButton(QWidget* parent, const QString& name, const QString& skinSection);

    // The list is not owned; null (or a list destroyed later) shows no picture.
    void setImages(SkinImageList* list, int normal, int hot, int pressed);
    void setImageMargins(int left, int top);

protected:
    bool event(QEvent* e) override;  // repaints the hot picture on hover
    void paintEvent(QPaintEvent* e) override;

private:
    int stateImageIndex() const;
    QPointer<SkinImageList> images_;
    int normal_ = -1;
    int hot_ = -1;
    int pressed_ = -1;
    int marginLeft_ = 0;
    int marginTop_ = 0;
};

}  // namespace varnek::skin
