#pragma once
// A small SMTP submission client: plain TCP with STARTTLS (or TLS from the start on port 465)
// through OpenSSL with certificate and host name checks, AUTH PLAIN or LOGIN.
#include "mail/mailer.h"

#include <string>

namespace corvane::mail {

// Sends one composed message (CRLF line ends) from `from` to `to` (bare addresses).
// Throws SendError naming the failing step and the server's reply; credentials never appear.
void smtpSend(const SmtpSettings& settings, const std::string& from, const std::string& to, const std::string& data);

}  // namespace corvane::mail
