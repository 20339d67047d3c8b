#pragma once
// The application's version and build number, read once per process.

#include "core/state/async_value.h"
#include "core/state/providers.h"

#include <QMetaType>
#include <QString>

#include <QCoro/QCoroTask>

namespace corvane {

class AppVersion {
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version CONSTANT)
    Q_PROPERTY(QString buildNumber MEMBER buildNumber CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
public:
    QString version;
    QString buildNumber;
    // "0.1.0 (42)".
    QString label() const { return version + QStringLiteral(" (") + buildNumber + QLatin1Char(')'); }
    friend bool operator==(const AppVersion&, const AppVersion&) = default;
};

// The application's version (as the process announces it, else the one it was built as) and
// the build number it was built with. Fails when neither names a version.
AppVersion readAppVersion();

// "Version 0.1.0 (42)" once known, "Version …" while it is read, "Version unavailable" when
// it cannot be.
QString versionLine(const state::AsyncValue<AppVersion>& value);

extern const state::FutureProvider<AppVersion> appVersionProvider;

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::AppVersion)
