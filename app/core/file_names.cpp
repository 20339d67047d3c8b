/*
 * Builds a file-name stem in one pass over the trimmed text.
 */
#include "core/file_names.h"

namespace corvane {

QString fileStem(const QString& name, const QString& fallback) {
    QString out;
    bool inRun = false;
    for (const QChar ch : name.trimmed()) {
        const char16_t c = ch.unicode();
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                             c == u'_' || c == u'-';
        if (allowed) {
            out += ch;
            inRun = false;
        } else if (!inRun) {
            out += QLatin1Char('_');
            inRun = true;
        }
    }
    // The fallback serves empty or blank names only: "###" is one run and gives "_", which is not
    // empty.
    return out.isEmpty() ? fallback : out;
}

}  // namespace corvane
