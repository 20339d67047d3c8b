#pragma once
// Outgoing mail. Until SMTP is configured every message lands in a local outbox: one .eml file
// under <data>/outbox and a row in corvane_auth.mail_outbox, for local use and for tests.
#include <libpq-fe.h>

#include <functional>
#include <string>

namespace corvane::mail {

struct Message {
    std::string to;
    std::string subject;
    std::string text;  // plain-text body
    std::string html;  // optional HTML alternative (values already escaped by the sender)
};

class Outbox {
public:
    explicit Outbox(std::string dir);
    // Writes the file and the row; returns the file name. Header values are stripped of line
    // breaks so no value can add headers.
    std::string send(PGconn* conn, const Message& message);
    // With a relay (SMTP configured) every message goes there instead; its errors reach the caller.
    void setRelay(std::function<void(const Message&)> relay) { relay_ = std::move(relay); }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::function<void(const Message&)> relay_;
};

std::string headerSafe(const std::string& value);

}  // namespace corvane::mail
