/*
 * Checks a password against a fixed sequence of rules and returns the message of the first one
 * that fails. The character class patterns and the symbol test each look for one match anywhere in
 * the text.
 */
#include "core/password_policy.h"

namespace corvane {

const QRegularExpression& PasswordPolicy::upper() {
    // Built on first use and kept for the process, so the returned reference stays valid. Only
    // ASCII letters match: É is not an uppercase letter here.
    static const QRegularExpression re(QStringLiteral("[A-Z]"));
    return re;
}

const QRegularExpression& PasswordPolicy::lower() {
    static const QRegularExpression re(QStringLiteral("[a-z]"));
    return re;
}

const QRegularExpression& PasswordPolicy::digit() {
    static const QRegularExpression re(QStringLiteral("[0-9]"));
    return re;
}

bool PasswordPolicy::hasAllowedSymbol(const QString& password) {
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        // Space (32) and delete (127) lie just outside these ranges, and so does every non-ASCII
        // character, such as £.
        if ((u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126))
            return true;
    }
    return false;
}

std::optional<QString> PasswordPolicy::validate(const QString& password) {
    // QString::size() counts UTF-16 code units, as the service does.
    if (password.size() < 8)
        return QStringLiteral("Password must be at least 8 characters.");
    // The order decides which message appears: "abc" fails on length, while "abcdefgh" passes that
    // and stops here.
    if (!upper().match(password).hasMatch())
        return QString::fromUtf8("Password must include at least one uppercase letter (A–Z).");
    if (!lower().match(password).hasMatch())
        return QString::fromUtf8("Password must include at least one lowercase letter (a–z).");
    if (!digit().match(password).hasMatch())
        return QString::fromUtf8("Password must include at least one number (0–9).");
    if (!hasAllowedSymbol(password))
        return QStringLiteral("Password must include at least one allowed symbol (!@#$%^&* etc., as required by Auth).");
    return std::nullopt;
}

}  // namespace corvane
