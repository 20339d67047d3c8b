/*
 * Reads and writes the system clipboard's text through Qt, which needs a running QGuiApplication.
 */
#include "core/services/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane {

void SystemClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

QString SystemClipboard::text() const {
    return QGuiApplication::clipboard()->text();
}

}  // namespace corvane
