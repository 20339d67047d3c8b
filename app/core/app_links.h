#pragma once

// Links the application opens when started with one (or handed one by a second start): a
// `corvane:` link, or the configured backend's own auth links (its /auth/v1/verify address,
// or an address of it carrying a session in the fragment). Anything else is refused, so a
// link cannot make the application call another host or sign in somewhere else.

#include <QUrl>

namespace corvane {

bool isAcceptedLink(const QUrl& link, const QUrl& backend);

}  // namespace corvane
