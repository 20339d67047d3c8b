#pragma once

// Material icons by name ("mail", "inventory_2", "qr_code_scanner"): the icon font and the
// code point of each name, from the table generated out of the font package at build time.
// QML draws them through `Icon { name: "mail" }`; an unknown name draws nothing and warns
// (so a QML test, which fails on any warning, catches it).

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace corvane {

class Icons : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    static Icons* instance();
    static Icons* create(QQmlEngine*, QJSEngine*);

    // The code point of a Material icon name; none when the font has no such icon.
    static std::optional<char32_t> codepoint(const QString& name);
    // The font family to draw the icons in (loaded from the resources on first use).
    static QString family();
    // The text that draws the icon in `family`; empty, with a warning, for an unknown name.
    Q_INVOKABLE QString glyph(const QString& name) const;

private:
    explicit Icons(QObject* parent = nullptr);
};

}  // namespace corvane
