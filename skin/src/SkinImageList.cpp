/*
 * Stores pictures in the order they are added and emits changed() after each real change, so that
 * users can repaint.
 */
#include "varnek/skin/SkinImageList.h"

namespace varnek::skin {

SkinImageList::SkinImageList(QObject* parent, int width, int height)
    : QObject(parent), w_(width), h_(height) {}

void SkinImageList::clear() {
    if (images_.empty()) return;
    images_.clear();
    emit changed();
}

void SkinImageList::setSize(int width, int height) {
    if (width == w_ && height == h_) return;
    w_ = width;
    h_ = height;
    images_.clear();
    emit changed();
}

// The index stays valid until clear() or a new size empties the list; the size of `p` is not
// checked here.
int SkinImageList::add(const QPixmap& p) {
    images_.push_back(p.copy());  // a deep copy: the caller may free or change its picture
    emit changed();
    return count() - 1;
}

QPixmap SkinImageList::at(int index) const {
    if (index < 0 || index >= count()) return {};
    return images_[static_cast<size_t>(index)];
}

}  // namespace varnek::skin
