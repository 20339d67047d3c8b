/*
 * Compares the parts of a URL, without network access, and returns at the first check that settles
 * the matter.
 */
#include "core/app_links.h"

namespace corvane {

namespace {
// Reduces a bare "/" to an empty path, so appending a suffix never doubles the slash.
QString normalisedPath(QString path) {
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
}  // namespace

bool isAcceptedLink(const QUrl& link, const QUrl& backend) {
    if (!link.isValid() || link.scheme().isEmpty())
        return false;
    if (link.scheme() == QLatin1String("corvane"))
        return true;
    // Omitted ports take the scheme's default, so an https link spelling out :443 matches a
    // backend without a port.
    if (!backend.isValid() || link.scheme() != backend.scheme()
        || link.host().compare(backend.host(), Qt::CaseInsensitive) != 0
        || link.port(link.scheme() == QLatin1String("https") ? 443 : 80)
               != backend.port(backend.scheme() == QLatin1String("https") ? 443 : 80)
        || !link.userInfo().isEmpty())
        return false;
    const QString base = normalisedPath(backend.path());
    if (normalisedPath(link.path()) == base + QLatin1String("/auth/v1/verify"))
        return true;
    const QString fragment = link.fragment();
    return fragment.contains(QLatin1String("access_token=")) || fragment.contains(QLatin1String("error="));
}

}  // namespace corvane
