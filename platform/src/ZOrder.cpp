#include "varnek/platform/ZOrder.h"

#include <QVariant>
#include <algorithm>
#include <vector>

namespace varnek::platform {

namespace {

constexpr char kLayerProperty[] = "varnekLayer";

// The sibling controls of `w` (child widgets of its parent that are not
// windows of their own), bottom first.
std::vector<QWidget*> siblingsBottomFirst(QWidget* parent) {
    std::vector<QWidget*> out;
    for (QObject* o : parent->children()) {
        if (!o->isWidgetType()) continue;
        auto* sibling = static_cast<QWidget*>(o);
        if (!sibling->isWindow()) out.push_back(sibling);
    }
    return out;
}

// Puts `w` at the top (toFront) or the bottom of its layer and restacks the
// siblings so that every non-windowed control lies beneath every windowed one;
// the relative order inside each layer is kept.
void restack(QWidget* w, bool toFront) {
    QWidget* parent = w->parentWidget();
    if (parent == nullptr || w->isWindow()) return;
    std::vector<QWidget*> order = siblingsBottomFirst(parent);
    order.erase(std::remove(order.begin(), order.end(), w), order.end());
    if (toFront) {
        order.push_back(w);
    } else {
        order.insert(order.begin(), w);
    }
    std::stable_partition(order.begin(), order.end(),
                          [](const QWidget* s) { return layerOf(s) == Layer::NonWindowed; });
    // raise() moves a widget to the top; raising all of them bottom first leaves `order`.
    const std::vector<QWidget*> current = siblingsBottomFirst(parent);
    if (current == order) return;
    for (QWidget* s : order) s->raise();
}

}  // namespace

void setLayer(QWidget* w, Layer layer) {
    if (w != nullptr) w->setProperty(kLayerProperty, static_cast<int>(layer));
}

Layer layerOf(const QWidget* w) {
    if (w == nullptr) return Layer::Windowed;
    const QVariant v = w->property(kLayerProperty);
    return v.isValid() && v.toInt() == static_cast<int>(Layer::NonWindowed) ? Layer::NonWindowed
                                                                            : Layer::Windowed;
}

void bringToFront(QWidget* w) {
    if (w != nullptr) restack(w, true);
}

void sendToBack(QWidget* w) {
    if (w != nullptr) restack(w, false);
}

}  // namespace varnek::platform
