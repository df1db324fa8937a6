#pragma once
// A skinned image list: pictures of one size, by index (a button's normal,
// hot, pressed and disabled pictures).

#include <QObject>
#include <QPixmap>
#include <vector>

#include "varnek/skin/Export.h"

namespace varnek::skin {

class VARNEK_SKIN_EXPORT SkinImageList : public QObject {
    Q_OBJECT
public:
    SkinImageList(QObject* parent, int width, int height);
    void clear();
    // A new size empties the list, as the pictures are all of one size.
    void setSize(int width, int height);
    int width() const { return w_; }
    int height() const { return h_; }
    int add(const QPixmap& p);  // returns the index; the list keeps its own copy
    int count() const { return static_cast<int>(images_.size()); }
    QPixmap at(int index) const;  // a null picture for an index out of range

signals:
    void changed();

private:
    int w_, h_;
    std::vector<QPixmap> images_;
};

}  // namespace varnek::skin
