#pragma once
// A platform window: a QWidget with a message handler.

#include <QWidget>

#include "varnek/platform/Export.h"
#include "varnek/platform/Message.h"

namespace varnek::platform {

class VARNEK_PLATFORM_EXPORT Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~Window() override;

protected:
    // Called for every message posted or sent to this window. Return true when
    // the message was handled; set m.result for a sent message.
    virtual bool messageHandler(Message& m);
    bool event(QEvent* e) override;
};

}  // namespace varnek::platform
