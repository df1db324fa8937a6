#include "common/Popup.h"

#include "varnek/platform/Desktop.h"

namespace vp = varnek::platform;

void RoundCorners(QWidget* form, int cornerSize) {
    // One pixel more than the form each way, so the outline reaches its last row and column.
    vp::setRoundRectRegion(form, QSize(form->width() + 1, form->height() + 1), cornerSize,
                           cornerSize);
}

void CenterOverEditor(QWidget* page, QWidget* dialog) {
    const QPoint origin = vp::clientToScreen(page, QPoint(page->x(), page->y()));
    // Integer division truncates toward zero, also for a dialog larger than the page.
    int left = origin.x() + (page->width() - dialog->width()) / 2;
    int top = origin.y() + (page->height() - dialog->height()) / 2;
    const QRect screen = vp::primaryScreenGeometry();
    if (left < 0)
        left = 0;
    else if (left > screen.width() - dialog->width())
        left = screen.width() - dialog->width();
    if (top < 0)
        top = 0;
    else if (top > screen.height() - dialog->height())
        top = screen.height() - dialog->height();
    dialog->move(left, top);
}
