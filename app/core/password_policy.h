#pragma once

// The client-side copy of the password rules configured on the authentication service.

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace corvane {

class PasswordPolicy {
public:
    PasswordPolicy() = delete;

    // None when acceptable, else the message of the first rule the password breaks.
    static std::optional<QString> validate(const QString& password);

    static const QRegularExpression& upper();
    static const QRegularExpression& lower();
    static const QRegularExpression& digit();

private:
    // Printable ASCII punctuation only: 33–47, 58–64, 91–96, 123–126.
    static bool hasAllowedSymbol(const QString& password);
};

}  // namespace corvane
