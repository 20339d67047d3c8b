/*
 * Turns icon names into characters of the bundled icon font. glyph() looks the name up in a table
 * built from an included list, and family() loads the font and gives the family name to draw the
 * character with. The table, the font and the shared object are each set up once, on first use.
 */
#include "icons.h"

#include <QFontDatabase>
#include <QHash>
#include <QJSEngine>
#include <QLoggingCategory>

namespace corvane {

Q_LOGGING_CATEGORY(lcIcons, "corvane.icons")

namespace {

struct Entry {
    const char* name;
    char32_t codepoint;
};

const Entry kCodepoints[] = {
#include "icon_codepoints.inc"
};

const QHash<QString, char32_t>& table() {
    static const QHash<QString, char32_t> byName = [] {
        QHash<QString, char32_t> h;
        h.reserve(int(std::size(kCodepoints)));
        // insert() overwrites, so if a name is listed twice the later entry counts.
        for (const Entry& e : kCodepoints)
            h.insert(QString::fromLatin1(e.name), e.codepoint);
        return h;
    }();
    return byName;
}

}  // namespace

Icons::Icons(QObject* parent) : QObject(parent) {}

Icons* Icons::instance() {
    static Icons* icons = new Icons;
    return icons;
}

Icons* Icons::create(QQmlEngine*, QJSEngine*) {
    Icons* icons = instance();
    QJSEngine::setObjectOwnership(icons, QJSEngine::CppOwnership);
    return icons;
}

std::optional<char32_t> Icons::codepoint(const QString& name) {
    const auto it = table().constFind(name);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
}

QString Icons::family() {
    static const QString loaded = [] {
        // A failed load gives id -1, for which the family list is empty, so the one check below is
        // enough.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lcIcons) << "the icon font is missing from the resources";
            return QStringLiteral("Material Icons");
        }
        return families.first();
    }();
    return loaded;
}

QString Icons::glyph(const QString& name) const {
    const auto cp = codepoint(name);
    if (!cp) {
        qCWarning(lcIcons) << "no Material icon named" << name;
        return {};
    }
    // Going through UCS-4 turns a code point above U+FFFF into the two UTF-16 units it needs.
    return QString::fromUcs4(&*cp, 1);
}

}  // namespace corvane
