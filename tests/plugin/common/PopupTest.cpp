/*
 * Checks the placing of dialogs over the editor page and the rounded window mask. Host stands in
 * for the host's window, with a page filling its client area, so the expected positions follow
 * from the window's origin and the two sizes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include "common/Popup.h"

namespace {

// A host window whose client area starts at `origin`, with a page at 0, 0.
struct Host {
    // Declared before page, whose initializer already uses its address; as the parent it also
    // deletes the page.
    QWidget window;
    QWidget* page;
    Host(QPoint origin, QSize pageSize) : page(new QWidget(&window)) {
        // Without a frame, the client area starts exactly at the given origin.
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.setGeometry(QRect(origin, pageSize));
        page->setGeometry(QRect(QPoint(0, 0), pageSize));
        window.show();
    }
};

QSize screenSize() { return QGuiApplication::primaryScreen()->geometry().size(); }

}  // namespace

TEST(CenterOverEditor, CentresWithTruncatingHalves) {
    Host host({100, 50}, {720, 550});
    QWidget dialog;
    dialog.resize(423, 176);
    CenterOverEditor(host.page, &dialog);
    // x is 100 + (720 - 423) / 2 = 100 + 148, and y is 50 + (550 - 176) / 2 = 50 + 187.
    EXPECT_EQ(dialog.pos(), QPoint(248, 237));

    // Wider than the page: half the negative difference, truncated toward zero.
    Host small({100, 50}, {301, 100});
    QWidget wide;
    wide.resize(320, 50);
    CenterOverEditor(small.page, &wide);
    EXPECT_EQ(wide.x(), 100 + (301 - 320) / 2);
    // -19 / 2 is -9 in C++; rounding down would give 90.
    EXPECT_EQ(wide.x(), 91);
}

TEST(CenterOverEditor, KeepsTheDialogInsideThePrimaryScreen) {
    const QSize screen = screenSize();
    QWidget dialog;
    dialog.resize(200, 100);

    Host offTopLeft({-500, -400}, {300, 200});
    CenterOverEditor(offTopLeft.page, &dialog);
    EXPECT_EQ(dialog.pos(), QPoint(0, 0));

    Host offBottomRight({screen.width() - 50, screen.height() - 20}, {300, 200});
    CenterOverEditor(offBottomRight.page, &dialog);
    EXPECT_EQ(dialog.pos(), QPoint(screen.width() - 200, screen.height() - 100));
}

TEST(RoundCorners, RegionCoversOneMorePixelEachWay) {
    QWidget form;
    form.resize(100, 60);
    RoundCorners(&form, 12);
    const QRegion r = form.mask();
    EXPECT_EQ(r.boundingRect(), QRect(0, 0, 101, 61));
    EXPECT_FALSE(r.contains(QPoint(0, 0)));  // the corner is cut away
    EXPECT_TRUE(r.contains(QPoint(50, 0)));
    EXPECT_TRUE(r.contains(QPoint(50, 60)));   // the form's last row
    EXPECT_TRUE(r.contains(QPoint(100, 30)));  // and last column
}
