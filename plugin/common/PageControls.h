#pragma once
// The factories and small helpers with which the pages and dialogs build
// their components from their layout tables and lay them out: labels, skinned
// buttons, images, the layout's stand-in pictures, the white page background,
// text colours, the tab order and the layout steps. UI thread only.

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <initializer_list>

namespace varnek::platform {
class Image;
class Label;
}  // namespace varnek::platform
namespace varnek::skin {
class SkinButton;
}  // namespace varnek::skin

// A transparent label at `r` with `caption` in `color`.
varnek::platform::Label* MakeLabel(QWidget* parent, const QString& name, QRect r,
                                   const QString& caption, const QColor& color);
// A button drawn through the skin section `section`; `onClick` may be empty.
varnek::skin::SkinButton* MakeButton(QWidget* parent, const QString& name, const QString& section,
                                     QRect r, std::function<void()> onClick = {});
// An image at `r` showing `picture`.
varnek::platform::Image* MakeImage(QWidget* parent, const QString& name, QRect r,
                                   const QPixmap& picture);

// The picture an image carries in its layout, kept while an artwork file is
// missing: a block of `color`.
QPixmap LayoutPicture(int width, int height, const QColor& color);

// Paints `w`'s background white.
void SetWhiteBackground(QWidget* w);
// The colour of `w`'s texts (window, button and edit texts).
void SetTextColor(QWidget* w, const QColor& c);
// Tab order along `chain`.
void SetTabOrder(std::initializer_list<QWidget*> chain);

// Layout steps on a control's left, top, width and height relative to its
// parent. Negative sizes (a page smaller than its margins) are treated as 0.
inline void SetLeft(QWidget* w, int left) { w->move(left, w->y()); }
inline void SetTop(QWidget* w, int top) { w->move(w->x(), top); }
inline void SetWidth(QWidget* w, int width) { w->resize(std::max(width, 0), w->height()); }
inline void SetHeight(QWidget* w, int height) { w->resize(w->width(), std::max(height, 0)); }
inline int Right(const QWidget* w) { return w->x() + w->width(); }
inline int Bottom(const QWidget* w) { return w->y() + w->height(); }
