#pragma once
// TAlignClient: keeps a control aligned to fill its parent, as a control
// "aligned to the client area" does: whenever the parent is resized the
// control takes the parent's whole rectangle. Owned by the control it aligns
// (Qt child), so it lives exactly as long as that control. UI thread only.

#include <QObject>
#include <QWidget>

class TAlignClient : public QObject {
    Q_OBJECT
public:
    // Starts aligning `control` (which must have a parent) and places it now.
    explicit TAlignClient(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Align();
    QWidget* control_;
};
