/*
 * Takes the version from the running application first and from build-time macros second, and
 * publishes it as a shared value that is kept alive. When no version is found, the exception is
 * thrown inside the provider's coroutine, and versionLine turns the resulting error value into
 * text.
 */
#include "core/app_version.h"

#include <QCoreApplication>

#include <stdexcept>

#ifndef CORVANE_BUILD_NUMBER
#define CORVANE_BUILD_NUMBER "0"
#endif

namespace corvane {

AppVersion readAppVersion() {
    AppVersion v;
    v.version = QCoreApplication::applicationVersion().trimmed();
#ifdef CORVANE_VERSION
    // A process that announces no version (a test, a tool) still runs this build.
    if (v.version.isEmpty())
        v.version = QStringLiteral(CORVANE_VERSION);
#endif
    v.buildNumber = QStringLiteral(CORVANE_BUILD_NUMBER).trimmed();
    if (v.version.isEmpty())
        throw std::runtime_error("the application names no version");
    // A build number macro holding only blanks is empty after trimming, so the label reads "0.1.0
    // (0)" rather than "0.1.0 ()".
    if (v.buildNumber.isEmpty())
        v.buildNumber = QStringLiteral("0");
    return v;
}

QString versionLine(const state::AsyncValue<AppVersion>& value) {
    if (value.hasValue())
        return QStringLiteral("Version ") + value.value().label();
    if (value.hasError())
        return QStringLiteral("Version unavailable");
    return QStringLiteral("Version …");
}

const state::FutureProvider<AppVersion> appVersionProvider{
    QStringLiteral("appVersionProvider"),
    [](state::Ref) -> QCoro::Task<AppVersion> { co_return readAppVersion(); }, state::Lifetime::KeepAlive};

}  // namespace corvane
