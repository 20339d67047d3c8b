// The password policy and the friendly sentences for authentication failures.

#include "core/password_policy.h"
#include "data/auth/auth_provider.h"

#include <supa/errors.h>

#include <QTest>

using namespace corvane;

namespace {
// Whole copies of the expected sentences, compared character for character, so a reworded message
// has to change here as well.
const QString kLength = QStringLiteral("Password must be at least 8 characters.");
// The range is written with an en dash, not a hyphen, so the text goes beyond ASCII and is decoded
// with fromUtf8; a plain "-" would not compare equal.
const QString kUpper = QString::fromUtf8("Password must include at least one uppercase letter (A–Z).");
const QString kLower = QString::fromUtf8("Password must include at least one lowercase letter (a–z).");
const QString kDigit = QString::fromUtf8("Password must include at least one number (0–9).");
const QString kSymbol =
    QStringLiteral("Password must include at least one allowed symbol (!@#$%^&* etc., as required by Auth).");
const QString kWrong = QStringLiteral("Wrong email or password. Try again, or use Forgot password.");
const QString kTooMany = QStringLiteral("Too many attempts. Wait a few minutes and try again.");
const QString kExists = QStringLiteral("An account with this email already exists. Sign in instead.");
}  // namespace

// Qt Test runs each `_data` slot first and then calls the slot of the same name once per row.
// QFETCH finds a column by its name and type, so a renamed column must change in both.
class TstPasswordPolicy : public QObject {
    Q_OBJECT

private slots:
    void validate_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::newRow("exactly 8, all classes") << "Abcdef1!" << "";
        // Length, small letter, digit and symbol are all met, so the message can come from the
        // upper-case rule alone.
        QTest::newRow("same in lower case") << "abcdef1!" << kUpper;
        QTest::newRow("without its symbol") << "Abcdef12" << kSymbol;
        QTest::newRow("4 characters meeting every other rule") << "Ab1!" << kLength;
        // One short of the limit; together with the first row this fixes the boundary between 7
        // and 8.
        QTest::newRow("7 characters") << "Abcde1!" << kLength;
        QTest::newRow("no small letter") << "ABCDEF1!" << kLower;
        QTest::newRow("no digit") << "Abcdefg!" << kDigit;
        QTest::newRow("only a space besides letters and digits") << "Abcdef1 " << kSymbol;
        // The euro sign is one UTF-16 unit, so the length is 8 and passes; it is the symbol rule
        // that refuses the password.
        QTest::newRow("euro sign is no symbol") << QString::fromUtf8("Abcdef1€") << kSymbol;
        // É is a capital in Unicode, so this row would fail if the check used QChar::isUpper()
        // instead of the range A–Z.
        QTest::newRow("accented capital is no capital") << QString::fromUtf8("Ébcdef1!") << kUpper;
        QTest::newRow("non-ASCII digit is no digit") << QString::fromUtf8("Abcdefg٣!") << kDigit;
        // This row and the next seven walk the edges of the ASCII symbol ranges: "!" is the first
        // printable one, "/" and ":" enclose the digits, "@" and "[" the capitals, "`" and "{" the
        // small letters, and "~" is the last. An off-by-one in a range check shows up here.
        QTest::newRow("first symbol !") << "Abcdef1!" << "";
        QTest::newRow("symbol /") << "Abcdef1/" << "";
        QTest::newRow("symbol :") << "Abcdef1:" << "";
        QTest::newRow("symbol @") << "Abcdef1@" << "";
        QTest::newRow("symbol [") << "Abcdef1[" << "";
        QTest::newRow("symbol `") << "Abcdef1`" << "";
        QTest::newRow("symbol {") << "Abcdef1{" << "";
        QTest::newRow("symbol ~") << "Abcdef1~" << "";
        // Code 127 comes directly after "~" (126), just past the last allowed symbol.
        QTest::newRow("DEL is no symbol") << QStringLiteral("Abcdef1") + QChar(127) << kSymbol;
        // Length counts UTF-16 units: four emoji are 8 units.
        QTest::newRow("surrogate pairs count twice") << QString::fromUtf8("A1a!😀😀") << "";
        // "abc" also lacks a capital, a digit and a symbol, yet only the length is reported.
        QTest::newRow("first failing rule wins") << "abc" << kLength;
        QTest::newRow("no upper limit") << QStringLiteral("Aa1!").repeated(100) << "";
    }
    void validate() {
        QFETCH(QString, password);
        QFETCH(QString, message);
        // An accepted password gives no value, which becomes the empty string that accepted rows
        // hold as their message.
        const auto result = PasswordPolicy::validate(password);
        QCOMPARE(result.value_or(QString()), message);
    }

    void friendlyAuthError_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("invalid login, any case") << "Invalid LOGIN credentials" << kWrong;
        QTest::newRow("invalid credentials") << "invalid credentials" << kWrong;
        QTest::newRow("not confirmed") << "Email not confirmed"
                                       << "Confirm your email first (check inbox/spam), then sign in.";
        QTest::newRow("already registered") << "User already registered" << kExists;
        QTest::newRow("already been registered") << "A user with this email address has already been registered"
                                                 << kExists;
        QTest::newRow("rate in any case") << "Email RATE limit exceeded" << kTooMany;
        // "generate" ends in "rate", and the fragment is matched anywhere in the text, not as a
        // whole word.
        QTest::newRow("rate inside a word") << "Could not generate a link" << kTooMany;
        QTest::newRow("too many") << "Too Many requests" << kTooMany;
        QTest::newRow("network") << "Network unreachable" << "Network error. Check your connection and try again.";
        QTest::newRow("socket") << "Socket closed" << "Network error. Check your connection and try again.";
        // "invalid login" comes before "rate": order decides.
        QTest::newRow("order") << "invalid login rate" << kWrong;
        // Matching ignores case, but a text that matches nothing must come back as it was, not in
        // lower case.
        QTest::newRow("unknown keeps its case") << "Signups Not Allowed For This Instance"
                                                << "Signups Not Allowed For This Instance";
        QTest::newRow("policy message unchanged") << kSymbol << kSymbol;
        QTest::newRow("length message unchanged") << kLength << kLength;
    }
    void friendlyAuthError() {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        // Each row carries status 400, even "Too Many requests", so the sentence depends on the
        // text alone. The namespace is spelled out because this slot has the same name and would
        // hide the function.
        QCOMPARE(corvane::friendlyAuthError(std::make_exception_ptr(supa::AuthError(message, 400))), expected);
    }

    void otherErrorsByTextForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wrapped auth exception") << "Exception: AuthException(message: Something failed)"
                                                << "Exception: Something failed";
        // Both "rate" and "invalid login" occur here; for an AuthError they would choose a
        // sentence, for other errors they must not.
        QTest::newRow("no AuthException: unchanged, no table") << "Exception: rate of invalid login"
                                                              << "Exception: rate of invalid login";
        // Greedy: up to the last colon before the first closing parenthesis.
        QTest::newRow("greedy up to the last colon") << "AuthException(message: a: b)" << "b";
        QTest::newRow("only the final parenthesis goes") << "x (y) AuthException(message: z)" << "x (y) z";
    }
    void otherErrorsByTextForm() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The text form is checked directly and then through a std::runtime_error, which must take
        // the same path.
        QCOMPARE(friendlyAuthErrorText(text), expected);
        QCOMPARE(corvane::friendlyAuthError(std::make_exception_ptr(std::runtime_error(text.toStdString()))), expected);
    }

    void backendErrorsKeepTheirTextForm() {
        const supa::BackendError e(QStringLiteral("boom"), QStringLiteral("PGRST202"), {}, {}, 404);
        // The expected value comes from the error itself, so the test holds whatever format
        // toString() uses.
        QCOMPARE(corvane::friendlyAuthError(std::make_exception_ptr(e)), e.toString());
    }
};

QTEST_GUILESS_MAIN(TstPasswordPolicy)
#include "tst_password_policy.moc"
