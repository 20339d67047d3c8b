/*
 * Stores a message locally as an .eml file and a database row, or forwards it when a relay is set.
 * Outbox::send looks at the relay first; without one it makes a file name, builds the text, writes
 * the file and then inserts the row that names it. A message with HTML is built by composeMessage,
 * a plain one right here.
 */
#include "mail/outbox.h"

#include "core/util.h"
#include "db/pool.h"
#include "mail/mailer.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace corvane::mail {

namespace fs = std::filesystem;

std::string headerSafe(const std::string& value) {
    std::string out;
    for (char c : value) out += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    return out;
}

namespace {
// RFC 2047 encoded-word when the value is not plain ASCII.
std::string encodeHeader(const std::string& value) {
    bool ascii = true;
    for (unsigned char c : value) ascii = ascii && c < 0x80;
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
}  // namespace

Outbox::Outbox(std::string dir) : dir_(std::move(dir)) { fs::create_directories(dir_); }

std::string Outbox::send(PGconn* conn, const Message& message) {
    // With a relay nothing is stored here, so the caller gets an empty file name.
    if (relay_) {
        relay_(message);
        return {};
    }
    // The counter keeps names apart within one second; the random token does so across restarts,
    // when the counter begins at 0 again.
    static std::atomic<unsigned> counter{0};
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    std::string name = std::string(stamp) + "-" + std::to_string(counter++) + "-" + randomToken(6) + ".eml";

    std::string to = headerSafe(message.to);
    std::string text = message.text;
    std::string eml = "From: Corvane <no-reply@localhost>\r\n"
                      "To: " + to + "\r\n"
                      "Subject: " + encodeHeader(headerSafe(message.subject)) + "\r\n"
                      "Date: " + httpDate(unixNow()) + "\r\n"
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n\r\n" + text + "\r\n";
    // composeMessage throws SendError on a line break in a header, and at this point neither file
    // nor row exists yet.
    if (!message.html.empty()) eml = composeMessage("Corvane <no-reply@localhost>", message);
    {
        // The inner scope closes the stream, so the file is written out before the row that names
        // it is inserted.
        std::ofstream out(fs::path(dir_) / name, std::ios::binary);
        out << eml;
    }
    db::exec(conn,
             "INSERT INTO corvane_auth.mail_outbox(recipient, subject, body, file_name) VALUES ($1, $2, $3, $4)",
             {to.c_str(), message.subject.c_str(), text.c_str(), name.c_str()});
    return name;
}

}  // namespace corvane::mail
