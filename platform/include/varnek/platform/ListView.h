#pragma once
// A windowed list view in report style: two columns (text, status), no
// header, read-only, whole-row selection.

#include <QColor>
#include <QTreeWidget>

#include "varnek/platform/Export.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT ListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent, const QString& name = {});

    // Adds a row and returns its index.
    int addRow(const QString& text, const QString& status = {});
    int rowCount() const;
    QString rowText(int row) const;
    QString rowStatus(int row) const;
    void setRowStatus(int row, const QString& status);
    void clearRows();
    void setColumnWidthPx(int column, int width);
    int columnWidthPx(int column) const;
    void setBorder(bool on);
    // Character height in pixels (a font height of -N), and the rows' text colour.
    void setFontPixelSize(int px);
    void setFontColor(const QColor& c);
};

}  // namespace varnek::platform
