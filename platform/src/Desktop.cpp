#include "varnek/platform/Desktop.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWindow>
#include <cmath>

namespace varnek::platform {

namespace {

// How far row `y` of a rounded rectangle `w` x `h` pixels starts inside its
// left edge, for corners that are quarters of an ellipse with radii rx, ry:
// the ellipse is sampled at the row's centre.
int cornerInset(int y, int h, double rx, double ry) {
    if (rx <= 0.0 || ry <= 0.0) return 0;
    const double yc = y + 0.5;
    double dy = 0.0;
    if (yc < ry) {
        dy = ry - yc;
    } else if (yc > h - ry) {
        dy = yc - (h - ry);
    } else {
        return 0;
    }
    const double t = std::min(1.0, dy / ry);
    return static_cast<int>(std::lround(rx - rx * std::sqrt(1.0 - t * t)));
}

// Moves a window with the mouse until the button is released, where the
// window system does not run the move itself. Owned by the window it moves;
// deletes itself at the release.
class WindowDragFilter : public QObject {
public:
    WindowDragFilter(QWidget* window, QPoint pressGlobal)
        : QObject(window), window_(window), pressGlobal_(pressGlobal), startPos_(window->pos()) {
        qApp->installEventFilter(this);
    }
    ~WindowDragFilter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::MouseMove && e->type() != QEvent::MouseButtonRelease) return false;
        const auto* me = static_cast<QMouseEvent*>(e);
        if (window_ != nullptr) {
            window_->move(startPos_ + (me->globalPosition().toPoint() - pressGlobal_));
        }
        if (e->type() == QEvent::MouseButtonRelease || window_ == nullptr) deleteLater();
        return true;  // the window's controls see no mouse while it is being moved
    }

private:
    QPointer<QWidget> window_;
    QPoint pressGlobal_;
    QPoint startPos_;
};

}  // namespace

void setRoundRectRegion(QWidget* w, QSize size, int ellipseW, int ellipseH) {
    if (w == nullptr) return;
    const int width = std::max(0, size.width());
    const int height = std::max(0, size.height());
    const double rx = std::min(std::max(ellipseW, 0), width) / 2.0;
    const double ry = std::min(std::max(ellipseH, 0), height) / 2.0;
    QRegion region;
    // Rows with the same span make one rectangle.
    int runTop = 0;
    int runInset = -1;
    for (int y = 0; y <= height; ++y) {
        const int inset = y < height ? cornerInset(y, height, rx, ry) : -1;
        if (inset != runInset) {
            if (runInset >= 0 && width - 2 * runInset > 0)
                region += QRect(runInset, runTop, width - 2 * runInset, y - runTop);
            runTop = y;
            runInset = inset;
        }
    }
    w->setMask(region);
    w->update();
}

QRect primaryScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

QPoint clientToScreen(const QWidget* w, QPoint p) { return w != nullptr ? w->mapToGlobal(p) : p; }

void beep() { QApplication::beep(); }

void bringToForeground(QWidget* w) {
    if (w == nullptr) return;
    QWidget* top = w->window();
    top->raise();
    top->activateWindow();
}

void startWindowDrag(QWidget* w) {
    if (w == nullptr) return;
    QWidget* top = w->window();
    if (QWindow* handle = top->windowHandle(); handle != nullptr && handle->startSystemMove())
        return;
    for (QObject* child : top->children()) {
        if (auto* previous = dynamic_cast<WindowDragFilter*>(child)) delete previous;
    }
    new WindowDragFilter(top, QCursor::pos());  // owned by `top`, ends itself at the release
}

}  // namespace varnek::platform
