#pragma once

// Loads QML of the application's module offscreen and makes any QML warning or error fail
// the running test.

#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace corvane::test {

// Call at the start of a test function (or in init()): any warning printed during the
// test fails it.
void failOnAnyWarning();

class QmlFixture {
public:
    QmlFixture();
    ~QmlFixture();

    QQmlEngine& engine() { return *engine_; }
    // Creates a component of the module ("ConfigErrorPage.qml", "core/ui/SnackBarHost.qml"),
    // or QML text when `source` starts with "import". Items go into an offscreen window;
    // windows are shown. Null (with the errors reported through QTest) when it fails.
    QObject* load(const QString& source, const QVariantMap& properties = {});
    QQuickWindow* window() const;

    // The object with this objectName under the loaded root (items and popups included).
    template <typename T = QObject>
    T* find(const QString& objectName) const {
        return root_ ? root_->findChild<T*>(objectName) : nullptr;
    }

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> hostWindow_;
    QObject* root_ = nullptr;
};

// Presses and releases the left button at the centre of an item.
void click(QQuickItem* item);

}  // namespace corvane::test
