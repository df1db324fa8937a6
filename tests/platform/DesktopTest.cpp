// Window regions, the primary screen, screen positions and the window drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>

#include "varnek/platform/Desktop.h"
#include "varnek/platform/Form.h"

namespace vp = varnek::platform;

TEST(DesktopTest, RoundRectRegionCoversTheGivenSizeWithRoundedCorners) {
    QWidget w;
    w.resize(423, 176);
    // The region is one pixel larger than the 423 by 176 widget in each direction. The mask must
    // keep the size it was given and not be clipped to the widget.
    vp::setRoundRectRegion(&w, QSize(424, 177), 12, 12);
    const QRegion r = w.mask();
    EXPECT_EQ(r.boundingRect(), QRect(0, 0, 424, 177));  // exclusive right and bottom
    // Corners cut, edges kept in the middle, last row and column reached.
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_FALSE(r.contains(QPoint(423, 176)));
    EXPECT_FALSE(r.contains(QPoint(1, 1)));
    EXPECT_TRUE(r.contains(QPoint(6, 6)));
    EXPECT_TRUE(r.contains(QPoint(0, 88)));
    EXPECT_TRUE(r.contains(QPoint(423, 88)));
    EXPECT_TRUE(r.contains(QPoint(211, 176)));
    EXPECT_TRUE(r.contains(QPoint(6, 0)));
    // Columns run from 0 to 423, so x = 424 is the first one outside.
    EXPECT_FALSE(r.contains(QPoint(424, 88)));
    // Symmetric in both directions.
    for (int y = 0; y < 177; ++y)
        for (int x = 0; x < 12; ++x) {
            // Column x mirrors to 423 - x and row y to 176 - y, so (0, 5) is compared with (423,
            // 5) and (0, 171). ASSERT stops at the first mismatch, which keeps one wrong corner
            // from flooding the log.
            const bool inside = r.contains(QPoint(x, y));
            ASSERT_EQ(inside, r.contains(QPoint(423 - x, y))) << x << "," << y;
            ASSERT_EQ(inside, r.contains(QPoint(x, 176 - y))) << x << "," << y;
        }
}

TEST(DesktopTest, ZeroEllipseGivesPlainRectangle) {
    QWidget w;
    vp::setRoundRectRegion(&w, QSize(50, 30), 0, 0);
    EXPECT_EQ(w.mask(), QRegion(0, 0, 50, 30));
}

TEST(DesktopTest, PrimaryScreenAndClientToScreen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(vp::primaryScreenGeometry(), screen->geometry());
    EXPECT_FALSE(vp::primaryScreenGeometry().isEmpty());
    QWidget top;
    top.move(100, 50);
    auto* child = new QWidget(&top);
    child->move(7, 9);
    top.show();
    // The child sits at (7, 9), so its point (1, 2) is (8, 11) in the top window. Going through
    // mapToGlobal keeps the check independent of where the window system really placed the window.
    EXPECT_EQ(vp::clientToScreen(child, QPoint(1, 2)), top.mapToGlobal(QPoint(8, 11)));
}

TEST(DesktopTest, DragMovesTheDialogWithTheMouseUntilRelease) {
    vp::Form dialog;
    dialog.setGeometry(200, 150, 100, 80);
    dialog.show();
    QApplication::processEvents();
    // Read after the events have run, because the window system may have put the dialog somewhere
    // other than (200, 150). All later positions are offsets from this one.
    const QPoint start = dialog.pos();
    const QPoint press = QCursor::pos();
    vp::startWindowDrag(&dialog);
    if (dialog.pos() != start) GTEST_SKIP() << "the window system ran the move itself";
    // The local position is worked out anew for each event, since the dialog has moved in between.
    // sendEvent delivers synchronously, so the new position can be checked straight after the
    // call.
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(dialog.mapFromGlobal(global)), QPointF(global), Qt::LeftButton,
                      held, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &e);
    };
    send(QEvent::MouseMove, press + QPoint(30, 20), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));
    // The release carries a position of its own, 10 and 5 pixels past the last move, and the
    // dialog must follow it there before the drag ends.
    send(QEvent::MouseButtonRelease, press + QPoint(40, 25), Qt::NoButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 25));
    QApplication::processEvents();  // the drag has ended: later moves leave it alone
    send(QEvent::MouseMove, press + QPoint(90, 90), Qt::LeftButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(40, 25));
}

TEST(DesktopTest, BringToForegroundActivatesTheWindow) {
    QWidget top;
    top.show();
    vp::bringToForeground(&top);
    // Activation may reach the application as an event, so the queue is run before asking for the
    // active window.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &top);
    vp::beep();  // must not fail headless
}
