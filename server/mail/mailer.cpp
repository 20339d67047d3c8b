/*
 * Builds the text of an e-mail and picks its route. Mailer::send checks the recipient, then either
 * composes the text and gives it to smtpSend or passes the message to the outbox. composeMessage
 * takes each header value through its checks and each body through part, which encodes it with
 * quotedPrintable. The free functions keep no state; the outbox and the SMTP client use some of
 * them too.
 */
#include "mail/mailer.h"

#include "core/util.h"
#include "mail/smtp.h"

#include <cstdint>

namespace corvane::mail {

namespace {

// Printable ASCII comes back as it is; any other byte turns the whole value into one base64 word.
// The two bytes C3 A9 of é fill the top 16 of the 24 bits and come out as w6k=, where = stands for
// the missing third byte.
std::string encodeWord(const std::string& value) {
    bool ascii = true;
    for (unsigned char c : value) ascii = ascii && c >= 0x20 && c < 0x7f;
    if (ascii) return value;
    static constexpr char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string enc;
    for (std::size_t i = 0; i < value.size(); i += 3) {
        std::uint32_t v = std::uint8_t(value[i]) << 16;
        if (i + 1 < value.size()) v |= std::uint8_t(value[i + 1]) << 8;
        if (i + 2 < value.size()) v |= std::uint8_t(value[i + 2]);
        enc += b64[(v >> 18) & 63];
        enc += b64[(v >> 12) & 63];
        enc += i + 1 < value.size() ? b64[(v >> 6) & 63] : '=';
        enc += i + 2 < value.size() ? b64[v & 63] : '=';
    }
    return "=?UTF-8?B?" + enc + "?=";
}

std::string checkedHeader(const std::string& name, const std::string& value) {
    for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') throw SendError(name + " holds a line break");
    return value;
}

// Quoted-printable (RFC 2045): any line length and any bytes survive every relay.
std::string quotedPrintable(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t lineLen = 0;
    // The limit of 75 leaves room for the = of a soft break, so a line stays within the 76
    // characters the format allows. A piece is added whole, so an escape such as =C3 is not split
    // over two lines.
    auto put = [&](const std::string& piece) {
        if (lineLen + piece.size() > 75) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += piece;
        lineLen += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // CRLF and a bare LF both end up as one CRLF: the CR is skipped here and the LF writes the
        // break. A CR without an LF goes on and is escaped as =0D.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n') {
            out += "\r\n";
            lineLen = 0;
            continue;
        }
        // White space before a line end is escaped, since a relay may drop it there.
        bool atLineEnd = i + 1 == text.size() || text[i + 1] == '\n' || text[i + 1] == '\r';
        if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd))
            put(std::string(1, char(c)));
        else
            put(std::string{'=', hex[c >> 4], hex[c & 15]});
    }
    return out;
}

std::string part(const std::string& type, const std::string& body) {
    return "Content-Type: " + type + "; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           quotedPrintable(body) + "\r\n";
}

}  // namespace

Mailer::Mailer(Outbox* outbox, std::optional<SmtpSettings> smtp) : outbox_(outbox), smtp_(std::move(smtp)) {}

void Mailer::send(PGconn* conn, const Message& message) {
    if (!validAddress(message.to)) throw SendError("invalid recipient address");
    if (smtp_) {
        std::string from = addressOf(smtp_->from);
        if (!validAddress(from)) throw SendError("invalid sender address in the mail settings");
        // The envelope gets the bare address; the From header keeps the full mailbox with its
        // display name.
        smtpSend(*smtp_, from, message.to, composeMessage(smtp_->from, message));
        return;
    }
    if (!outbox_) throw SendError("email_not_configured");
    composeMessage("Corvane <no-reply@localhost>", message);  // same header checks as SMTP
    outbox_->send(conn, message);
}

bool validAddress(const std::string& a) {
    if (a.empty() || a.size() > 254) return false;
    auto at = a.rfind('@');
    // Both sides of the @ must be non-empty: a@b has at 1 and size 3, while a@ gives at + 1 ==
    // size and is refused.
    if (at == std::string::npos || at == 0 || at + 1 >= a.size()) return false;
    for (unsigned char c : a)
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == ';' ||
            c == ':' || c == '\\' || c == '"' || c == '[' || c == ']')
            return false;
    return a.find('@') == at;
}

std::string addressOf(const std::string& mailbox) {
    auto lt = mailbox.rfind('<');
    auto gt = mailbox.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) return mailbox.substr(lt + 1, gt - lt - 1);
    return trim(mailbox);
}

std::string htmlEscape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string composeMessage(const std::string& from, const Message& m) {
    // checkedHeader runs before encodeWord, so a line break in a subject is refused, not hidden in
    // base64.
    std::string headers = "From: " + checkedHeader("From", from) + "\r\n" +
                          "To: " + checkedHeader("To", m.to) + "\r\n" +
                          "Subject: " + encodeWord(checkedHeader("Subject", m.subject)) + "\r\n" +
                          "Date: " + httpDate(unixNow()) + "\r\n" +
                          "Message-ID: <" + randomToken(16) + "@corvane>\r\n" +
                          "MIME-Version: 1.0\r\n";
    if (m.html.empty()) return headers + part("text/plain", m.text);
    if (m.text.empty()) return headers + part("text/html", m.html);
    // Encoded bodies write = as =3D, so the =_ of the boundary cannot occur in them.
    std::string boundary = "=_corvane_" + randomToken(12);
    // Plain text comes first because mail readers prefer the last alternative they can show.
    return headers + "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n" +
           "--" + boundary + "\r\n" + part("text/plain", m.text) +
           "--" + boundary + "\r\n" + part("text/html", m.html) +
           "--" + boundary + "--\r\n";
}

}  // namespace corvane::mail
