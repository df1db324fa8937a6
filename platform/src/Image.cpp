#include "varnek/platform/Image.h"

#include <sys/stat.h>

#include <QBitmap>
#include <QEnterEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

#include "WidgetFont.h"
#include "varnek/platform/Paths.h"
#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

Image::Image(QWidget* parent, const QString& name) : QWidget(parent) {
    setObjectName(name);
    setMouseTracking(true);  // moves without a button reach onMouseMove too
    setLayer(this, Layer::NonWindowed);
    bringToFront(this);
}

bool Image::loadFromFile(const QString& path) {
    // A picture loaded again (a dialog's, each time it is made) is decoded once while its file
    // stays as it was: same file, size and modification time.
    struct stat st {};
    const bool known = ::stat(toEnginePath(path).constData(), &st) == 0;
    const QString key = QStringLiteral("varnek-image:%1:%2:%3:%4:%5.%6")
                            .arg(path)
                            .arg(st.st_dev)
                            .arg(st.st_ino)
                            .arg(st.st_size)
                            .arg(st.st_mtim.tv_sec)
                            .arg(st.st_mtim.tv_nsec);
    QPixmap picture;
    if (known && QPixmapCache::find(key, &picture)) {
        setPicture(picture);
        return true;
    }
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) return false;
    picture = QPixmap::fromImage(image);
    if (known) QPixmapCache::insert(key, picture);
    setPicture(picture);
    return true;
}

void Image::setPicture(const QPixmap& p) {
    picture_ = p;
    if (autoSize_ && !picture_.isNull()) resize(picture_.size());
    update();
}

void Image::setStretch(bool on) {
    stretch_ = on;
    update();
}

void Image::setAutoSize(bool on) {
    autoSize_ = on;
    if (autoSize_ && !picture_.isNull()) resize(picture_.size());
}

void Image::setTransparent(bool on) {
    transparent_ = on;
    update();
}

void Image::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    // Pixmaps share their data until one is changed, so the mask set below affects this copy and
    // neither picture_ nor the cached one.
    QPixmap shown = picture_;
    // A picture without an alpha channel is transparent in the colour of its
    // bottom-left pixel, as bitmaps are on the original platform.
    if (transparent_ && !shown.hasAlphaChannel()) {
        const QImage img = shown.toImage();
        const QColor key = img.pixelColor(0, img.height() - 1);
        // Only pixels of exactly the key colour drop out; a shade one step away is still painted.
        shown.setMask(QBitmap::fromImage(img.createMaskFromColor(key.rgb(), Qt::MaskInColor)));
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, stretch_);
    if (stretch_) {
        p.drawPixmap(rect(), shown);
    } else {
        p.drawPixmap(0, 0, shown);
    }
}

void Image::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // The base class is not called: it would ignore the press and so let it travel on to the
    // parent widget.
    detail::callHandler(onMouseDown, e->button(), pos.x(), pos.y());
}

void Image::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // A move reports all buttons held down, while press and release report the one that changed.
    detail::callHandler(onMouseMove, e->buttons(), pos.x(), pos.y());
}

void Image::mouseReleaseEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    detail::callHandler(onMouseUp, e->button(), pos.x(), pos.y());
}

void Image::enterEvent(QEnterEvent*) { detail::callHandler(onMouseEnter); }

void Image::leaveEvent(QEvent*) { detail::callHandler(onMouseLeave); }

}  // namespace varnek::platform
