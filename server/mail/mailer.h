#pragma once
// Where the server's own e-mails go: SMTP when a host is configured, else the local outbox.
// Mail can also be switched off, which the functions report as "email_not_configured".
#include "mail/outbox.h"

#include <libpq-fe.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::mail {

struct SmtpSettings {
    std::string host;
    int port = 587;
    std::string user;
    std::string password;  // never logged
    bool startTls = true;  // upgrade a plain connection; port 465 speaks TLS from the start
    std::string from = "Corvane <no-reply@localhost>";
    int timeoutSeconds = 30;
};

// A delivery failure with a short reason for the caller (no credentials, no message text).
struct SendError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Mailer {
public:
    // `outbox` may be null: then, without SMTP, mail is not configured.
    Mailer(Outbox* outbox, std::optional<SmtpSettings> smtp);
    bool configured() const { return smtp_ || outbox_; }
    bool usesSmtp() const { return smtp_.has_value(); }
    // Throws SendError. `conn` is used by the outbox for its row.
    void send(PGconn* conn, const Message& message);

private:
    Outbox* outbox_;
    std::optional<SmtpSettings> smtp_;
};

// A bare address (local@domain) that is safe in a header and an SMTP command.
bool validAddress(const std::string& address);
// The address inside "Name <local@domain>", or the text itself.
std::string addressOf(const std::string& mailbox);
std::string htmlEscape(const std::string& text);
// The full RFC 5322 message: headers checked, subject encoded, text and/or HTML parts.
// Throws SendError when a header value holds a line break.
std::string composeMessage(const std::string& from, const Message& message);

}  // namespace corvane::mail
