#include "qml_fixture.h"

#include <QQmlComponent>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(CorvanePlugin)

namespace corvane::test {

void failOnAnyWarning() {
    // All but two kinds: Qt's socket engine warns when it is asked to write on a keep-alive
    // connection the server has just closed (the network layer then reconnects and sends the
    // request again, so nothing of ours went wrong), and the offscreen platform says what a
    // windowing system would do for a widget dialog that it does not (size hints, raising,
    // grabbing the keyboard).
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("^(?!QNativeSocketEngine::write\\(\\) was not called in QAbstractSocket::"
                       "|This plugin does not support ).*")));
}

QmlFixture::QmlFixture() : engine_(std::make_unique<QQmlEngine>()) {
    // The module's qmldir sits at qrc:/Corvane: files in its subfolders find its QML types here.
    engine_->addImportPath(QStringLiteral("qrc:/"));
}

QmlFixture::~QmlFixture() {
    delete root_;
    hostWindow_.reset();
    engine_.reset();
}

QObject* QmlFixture::load(const QString& source, const QVariantMap& properties) {
    QQmlComponent component(engine_.get());
    if (source.startsWith(QLatin1String("import")))
        component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/Corvane/test_inline.qml")));
    else
        component.loadUrl(QUrl(QStringLiteral("qrc:/Corvane/") + source));
    if (!component.isReady()) {
        QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
        return nullptr;
    }
    root_ = object;
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        hostWindow_ = std::make_unique<QQuickWindow>();
        hostWindow_->resize(800, 600);
        item->setParentItem(hostWindow_->contentItem());
        item->setSize(QSizeF(800, 600));
        hostWindow_->show();
        QTest::qWaitForWindowExposed(hostWindow_.get());
    } else if (auto* window = qobject_cast<QQuickWindow*>(object)) {
        window->show();
        QTest::qWaitForWindowExposed(window);
    }
    return object;
}

QQuickWindow* QmlFixture::window() const {
    if (hostWindow_)
        return hostWindow_.get();
    return qobject_cast<QQuickWindow*>(root_);
}

void click(QQuickItem* item) {
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

}  // namespace corvane::test
