/*
 * Starts the application with the QML plugin linked in.
 */
#include "app.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

int main(int argc, char** argv) {
    return corvane::runApplication(argc, argv);
}
