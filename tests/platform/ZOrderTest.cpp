// The two-layer z-order: non-windowed controls always lie beneath windowed siblings.
#include <gtest/gtest.h>

#include <QWidget>
#include <vector>

#include "varnek/platform/Button.h"
#include "varnek/platform/Edit.h"
#include "varnek/platform/Image.h"
#include "varnek/platform/Label.h"
#include "varnek/platform/Panel.h"
#include "varnek/platform/Shape.h"
#include "varnek/platform/ZOrder.h"

namespace vp = varnek::platform;

namespace {

// The parent's child widgets by objectName, bottom first.
std::vector<QString> stacking(const QWidget& parent) {
    std::vector<QString> names;
    // Raising or lowering a Qt child widget moves it within its parent's child list, so the order
    // of children() is the stacking order and no geometry has to be compared. Objects that are not
    // widgets have no place in the stack and are skipped.
    for (QObject* o : parent.children())
        if (o->isWidgetType()) names.push_back(o->objectName());
    return names;
}

class ZOrderTest : public ::testing::Test {
protected:
    // The creation order is edit, label, button, image, panel, shape. Splitting it by layer, with
    // each layer keeping its own order, gives label, image, shape and then edit, button, panel,
    // which is the start position that the other tests reorder.
    ZOrderTest() {
        // Created mixed: windowed and non-windowed controls interleaved.
        edit = new vp::Edit(&page, "edit");
        label = new vp::Label(&page, "label");
        button = new vp::Button(&page, "button");
        image = new vp::Image(&page, "image");
        panel = new vp::Panel(&page, "panel");
        shape = new vp::Shape(&page, "shape");
    }
    // Parent and owner of the controls, so the raw pointers below are not deleted here. It must be
    // declared before them because the constructor passes its address on.
    QWidget page;
    vp::Edit* edit;
    vp::Label* label;
    vp::Button* button;
    vp::Image* image;
    vp::Panel* panel;
    vp::Shape* shape;
};

}  // namespace

TEST_F(ZOrderTest, EachNewControlTakesTheFrontOfItsLayer) {
    EXPECT_EQ(stacking(page),
              (std::vector<QString>{"label", "image", "shape", "edit", "button", "panel"}));
}

TEST_F(ZOrderTest, NonWindowedBroughtToFrontStaysBeneathWindowedSiblings) {
    // The label starts at the very bottom and passes image and shape, but stops under edit, the
    // lowest windowed control.
    vp::bringToFront(label);
    EXPECT_EQ(stacking(page),
              (std::vector<QString>{"image", "shape", "label", "edit", "button", "panel"}));
    // Windowed controls kept their relative order.
}

TEST_F(ZOrderTest, WindowedBroughtToFrontGoesOverEverything) {
    vp::bringToFront(edit);
    EXPECT_EQ(stacking(page),
              (std::vector<QString>{"label", "image", "shape", "button", "panel", "edit"}));
}

TEST_F(ZOrderTest, SendToBackOrdersWithinTheLayer) {
    // The panel drops below edit and button yet stays over shape, because the back of the windowed
    // layer still lies above the whole non-windowed one.
    vp::sendToBack(panel);
    EXPECT_EQ(stacking(page),
              (std::vector<QString>{"label", "image", "shape", "panel", "edit", "button"}));
    vp::sendToBack(shape);
    EXPECT_EQ(stacking(page),
              (std::vector<QString>{"shape", "label", "image", "panel", "edit", "button"}));
}

TEST_F(ZOrderTest, PlainWidgetCountsAsWindowed) {
    auto* plain = new QWidget(&page);
    plain->setObjectName("plain");
    EXPECT_EQ(vp::layerOf(plain), vp::Layer::Windowed);
    // With a plain widget among the siblings, the image must still stop beneath edit.
    vp::bringToFront(image);
    EXPECT_EQ(stacking(page), (std::vector<QString>{"label", "shape", "image", "edit", "button",
                                                    "panel", "plain"}));
}

TEST_F(ZOrderTest, ReparentedImageIsPutBackBeneathWindowedControls) {
    auto* floating = new vp::Image(nullptr, "floating");
    floating->setParent(&page);  // Qt puts it on top of everything
    // Reparenting alone does not restore the layers; this call moves the image from the top down
    // to the front of its own layer.
    vp::bringToFront(floating);
    EXPECT_EQ(stacking(page), (std::vector<QString>{"label", "image", "shape", "floating", "edit",
                                                    "button", "panel"}));
}

TEST_F(ZOrderTest, PaintedPixelsFollowTheLayers) {
    // An opaque label brought to the front over an edit must not cover it.
    page.resize(100, 50);
    edit->setGeometry(0, 0, 100, 50);
    label->setAutoSize(false);
    label->setOpaqueColor(QColor(255, 0, 0));
    label->setGeometry(0, 0, 100, 50);
    vp::bringToFront(label);
    const QImage shot = page.grab().toImage();
    // Both controls fill the same 100 x 50 rectangle, so the centre pixel belongs to whichever is
    // on top. Only the label's red is ruled out, so the edit's own colour does not matter.
    EXPECT_NE(shot.pixelColor(50, 25), QColor(255, 0, 0));
}
