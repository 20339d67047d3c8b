#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace corvane {

// The process entry: reads the env file, shows the configuration error page or creates the
// backend client and the application root, and runs the event loop.
int runApplication(int argc, char** argv);

// The application root's state: while it lives it turns the authentication service's
// password-recovery event into the recovery flag the route guard reads. Other events are
// left to the shared auth values.
class InventoryAppState : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit InventoryAppState(QObject* parent = nullptr);
};

}  // namespace corvane
