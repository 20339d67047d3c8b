#pragma once

// Reaching into a loaded window: items by objectName (list delegates and repeater rows
// included), the page the stack shows, typing.

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <stdexcept>

namespace corvane::test {

// The item with this objectName under `root`, searching the visual tree (delegates have no
// QObject parent). A visible match wins over a hidden one (a page being replaced may linger
// beside its successor). Null when there is none.
QQuickItem* findItem(QQuickItem* root, const QString& name);

// Like findItem, but waits up to `timeoutMs` for the item to exist and be visible, and throws
// (failing the test: run the body in test::guarded) naming what is missing.
QQuickItem* require(QQuickItem* root, const QString& name, int timeoutMs = 5000);
template <typename T>
T* require(QQuickItem* root, const QString& name, int timeoutMs = 5000) {
    auto* typed = qobject_cast<T*>(require(root, name, timeoutMs));
    if (!typed)
        throw std::runtime_error("item of another type: " + name.toStdString());
    return typed;
}

// The page on top of the application's page stack ("pageStack"), once the stack is idle (no
// transition running). Throws when there is no stack or it stays busy.
QQuickItem* currentPage(QQuickWindow* window, int timeoutMs = 5000);

// Gives `input` focus and types `text` key by key into its window.
void type(QQuickItem* input, const QString& text);

}  // namespace corvane::test
