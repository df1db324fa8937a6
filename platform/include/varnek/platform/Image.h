#pragma once
// A non-windowed picture (PNG), optionally stretched, auto-sized to its
// picture, transparent. Mouse events go to its handlers with coordinates in
// the image's own space.

#include <QPixmap>
#include <QWidget>
#include <functional>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Image : public QWidget {
    Q_OBJECT
public:
    explicit Image(QWidget* parent, const QString& name = {});

    // Loads a picture file. A file that is missing or cannot be read leaves
    // the current picture as it was and returns false.
    bool loadFromFile(const QString& path);
    void setPicture(const QPixmap& p);
    const QPixmap& picture() const { return picture_; }
    void setStretch(bool on);
    void setAutoSize(bool on);  // takes the picture's size whenever the picture changes
    void setTransparent(bool on);

    std::function<void(Qt::MouseButton, int x, int y)> onMouseDown;
    std::function<void(Qt::MouseButtons, int x, int y)> onMouseMove;
    std::function<void(Qt::MouseButton, int x, int y)> onMouseUp;
    std::function<void()> onMouseEnter;
    std::function<void()> onMouseLeave;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QPixmap picture_;
    bool stretch_ = false;
    bool autoSize_ = false;
    bool transparent_ = false;
};

}  // namespace varnek::platform
