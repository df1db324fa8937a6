/*
 * Turns a tree widget into a flat list of two columns, with a row's text in column 0 and its
 * status in column 1. Each row is a top-level item addressed by its index, so clearing the rows
 * invalidates the indexes addRow returned. Reading a row that does not exist gives an empty
 * string, and setting its status does nothing.
 */
#include "varnek/platform/ListView.h"

#include <QHeaderView>

#include "WidgetFont.h"
#include "varnek/platform/ZOrder.h"

namespace varnek::platform {

ListView::ListView(QWidget* parent, const QString& name) : QTreeWidget(parent) {
    setObjectName(name);
    setColumnCount(2);
    setHeaderHidden(true);
    header()->setStretchLastSection(false);  // column widths are exactly what the program sets
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // Lets Qt take the height of one row for all, which speeds up long lists but requires rows of
    // equal height.
    setUniformRowHeights(true);
    setLayer(this, Layer::Windowed);
    bringToFront(this);
}

int ListView::addRow(const QString& text, const QString& status) {
    // Constructing the item with the view as parent already appends it, so no separate insertion
    // follows.
    auto* item = new QTreeWidgetItem(this, QStringList{text, status});  // owned by the view
    return indexOfTopLevelItem(item);
}

int ListView::rowCount() const { return topLevelItemCount(); }

QString ListView::rowText(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr ? item->text(0) : QString();
}

QString ListView::rowStatus(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item != nullptr ? item->text(1) : QString();
}

void ListView::setRowStatus(int row, const QString& status) {
    if (QTreeWidgetItem* item = topLevelItem(row)) item->setText(1, status);
}

void ListView::clearRows() { clear(); }

void ListView::setColumnWidthPx(int column, int width) {
    // With two columns only 0 and 1 pass, and a width of -5 becomes 0.
    if (column >= 0 && column < columnCount()) setColumnWidth(column, std::max(0, width));
}

int ListView::columnWidthPx(int column) const { return columnWidth(column); }

void ListView::setBorder(bool on) { setFrameShape(on ? QFrame::StyledPanel : QFrame::NoFrame); }

void ListView::setFontPixelSize(int px) { detail::setFontPixelSize(this, px); }

void ListView::setFontColor(const QColor& c) { detail::setTextColor(this, QPalette::Text, c); }

}  // namespace varnek::platform
