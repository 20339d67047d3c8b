/*
 * Turns icon names into text drawn with the bundled icon font. glyph() finds the code point in a
 * compiled-in sorted table and encodes it as a string; family() registers the font once and
 * supplies the family that string must be drawn in.
 */
#include "icons.h"

#include <QFontDatabase>
#include <QResource>
#include <QJSEngine>
#include <QLoggingCategory>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace corvane {

Q_LOGGING_CATEGORY(lcIcons, "corvane.icons")

namespace {

struct Entry {
    const char* name;
    char32_t codepoint;
};

constexpr Entry kCodepoints[] = {
#include "icon_codepoints.inc"
};

// A look-up is a binary search over the table as generated, sorted by name: none of its 2 000
// names is copied to the heap.
static_assert(std::is_sorted(std::begin(kCodepoints), std::end(kCodepoints),
                             [](const Entry& a, const Entry& b) { return std::string_view(a.name) < std::string_view(b.name); }),
              "the icon table must be sorted by name");

}  // namespace

Icons::Icons(QObject* parent) : QObject(parent) {}

Icons* Icons::instance() {
    // Has no parent and is not deleted, so the pointer stays valid until the process ends.
    static Icons* icons = new Icons;
    return icons;
}

Icons* Icons::create(QQmlEngine*, QJSEngine*) {
    Icons* icons = instance();
    QJSEngine::setObjectOwnership(icons, QJSEngine::CppOwnership);
    return icons;
}

std::optional<char32_t> Icons::codepoint(const QString& name) {
    const auto end = std::end(kCodepoints);
    // Finds the first entry not less than the name. That may be the next icon along, so the check
    // below must confirm an exact match.
    const auto it = std::lower_bound(std::begin(kCodepoints), end, name, [](const Entry& e, const QString& n) {
        return QString::compare(QLatin1StringView(e.name), n, Qt::CaseSensitive) < 0;
    });
    if (it == end || QLatin1StringView(it->name) != name)
        return std::nullopt;
    return it->codepoint;
}

QString Icons::family() {
    static const QString loaded = [] {
        // The font is stored uncompressed: the database reads it in place instead of a copy.
        const QResource font(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        // fromRawData does not copy; this works because compiled-in resource data outlives the
        // local QResource. Compressed data goes through the file name instead.
        const int id = font.isValid() && font.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(
                                 QByteArray::fromRawData(reinterpret_cast<const char*>(font.data()), font.size()))
                           : QFontDatabase::addApplicationFont(font.fileName());
        // A failed registration gives id -1, for which the list is empty.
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
    // A code point above U+FFFF becomes two QChars, so the result's length is not always 1.
    return QString::fromUcs4(&*cp, 1);
}

}  // namespace corvane
