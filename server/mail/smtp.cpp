/*
 * Delivers one composed message over a blocking socket. smtpSend takes a Connection through a
 * fixed order: connect, TLS at once on port 465, greeting, EHLO, STARTTLS, login, envelope,
 * message, QUIT. Connection owns the socket, the OpenSSL objects and the bytes received but not
 * yet used; write and reply go through TLS as soon as its session exists, and command joins the
 * two. Up to QUIT a wrong reply or a lost connection throws SendError, and the destructor releases
 * what was opened.
 */
#include "mail/smtp.h"

#include "core/util.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

namespace corvane::mail {

namespace {

// Works by size, not by terminator, because the AUTH PLAIN text contains zero bytes. The two bytes
// of ab give YWI=, with one = for the missing third byte.
std::string base64(const std::string& data) {
    static constexpr char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string enc;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        std::uint32_t v = std::uint8_t(data[i]) << 16;
        if (i + 1 < data.size()) v |= std::uint8_t(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= std::uint8_t(data[i + 2]);
        enc += b64[(v >> 18) & 63];
        enc += b64[(v >> 12) & 63];
        enc += i + 1 < data.size() ? b64[(v >> 6) & 63] : '=';
        enc += i + 2 < data.size() ? b64[v & 63] : '=';
    }
    return enc;
}

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || startsWith(host, "127.");
}

class Connection {
public:
    Connection(const SmtpSettings& s) : settings_(s) {}
    // SSL_shutdown still sends a closing notice through the socket, so it has to come before
    // close.
    ~Connection() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        if (ctx_) SSL_CTX_free(ctx_);
        if (fd_ >= 0) ::close(fd_);
    }

    void open() {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        std::string port = std::to_string(settings_.port);
        if (int rc = getaddrinfo(settings_.host.c_str(), port.c_str(), &hints, &list); rc != 0)
            throw SendError("cannot resolve the mail server " + settings_.host + ": " + gai_strerror(rc));
        // Frees the address list on return and also when the throw below is reached.
        std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(list, freeaddrinfo);
        // The limit holds for each single socket call, not for the whole exchange; on Linux the
        // send timeout also bounds connect.
        timeval tv{settings_.timeoutSeconds, 0};
        // Addresses are tried in the resolver's order and the first that connects is kept; fd_
        // stays -1 if none does.
        for (addrinfo* a = list; a; a = a->ai_next) {
            int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) continue;
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                fd_ = fd;
                break;
            }
            ::close(fd);
        }
        if (fd_ < 0) throw SendError("cannot connect to the mail server " + settings_.host + ":" + port);
    }

    void startTls() {
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_) throw SendError("TLS setup failed");
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        SSL_CTX_set_default_verify_paths(ctx_);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        // The first call names the host to the server (SNI) so it can pick a certificate; the
        // second makes verification compare that certificate with the host name.
        SSL_set_tlsext_host_name(ssl_, settings_.host.c_str());
        SSL_set1_host(ssl_, settings_.host.c_str());
        if (SSL_connect(ssl_) != 1) {
            long verify = SSL_get_verify_result(ssl_);
            std::string why = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "handshake failed";
            throw SendError("TLS with the mail server failed: " + why);
        }
    }

    bool tls() const { return ssl_ != nullptr; }

    void write(const std::string& data) {
        std::size_t off = 0;
        while (off < data.size()) {
            // SSL_write takes an int length, so a TLS write is cut to 1 MiB; a short write just
            // moves off forward. MSG_NOSIGNAL turns a closed peer into an error return instead of
            // a SIGPIPE that would end the process.
            int n = ssl_ ? SSL_write(ssl_, data.data() + off, int(std::min<std::size_t>(data.size() - off, 1 << 20)))
                         : int(::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL));
            if (n <= 0) {
                if (!ssl_ && n < 0 && errno == EINTR) continue;
                throw SendError("connection to the mail server lost while sending");
            }
            off += std::size_t(n);
        }
    }

    // One reply (all its lines); returns the code and the text of the last line.
    std::pair<int, std::string> reply(std::string* all = nullptr) {
        for (;;) {
            auto nl = buffer_.find("\r\n");
            if (nl == std::string::npos) nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                // compare tells which break was found: two characters go for CRLF, one for a bare
                // LF.
                buffer_.erase(0, buffer_.compare(nl, 2, "\r\n") == 0 ? nl + 2 : nl + 1);
                if (line.size() < 3) throw SendError("malformed reply from the mail server");
                if (all) *all += line + "\n";
                // A space after the code marks the last line and a hyphen announces more: 250-SIZE
                // goes on, 250 OK ends the reply with code 250.
                if (line.size() == 3 || line[3] == ' ') return {std::atoi(line.substr(0, 3).c_str()), line};
                continue;
            }
            // Bounds the memory used for a server that sends on without a line end.
            if (buffer_.size() > 64 * 1024) throw SendError("reply from the mail server too long");
            char chunk[4096];
            int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : int(::recv(fd_, chunk, sizeof chunk, 0));
            if (n <= 0) {
                if (!ssl_ && n < 0 && errno == EINTR) continue;
                throw SendError("the mail server closed the connection or timed out");
            }
            buffer_.append(chunk, std::size_t(n));
        }
    }

    // Sends a command and expects a reply code in [lo, hi]; `shown` replaces the command in errors.
    std::string command(const std::string& cmd, int lo, int hi, const std::string& step) {
        write(cmd + "\r\n");
        std::string all;
        auto [code, line] = reply(&all);
        if (code < lo || code > hi) {
            if (line.size() > 200) line = line.substr(0, 200);
            // Names the step, not cmd, because cmd may hold the encoded password.
            throw SendError(step + " refused: " + line);
        }
        return all;
    }

private:
    // A reference, so the settings passed in must outlive the connection.
    const SmtpSettings& settings_;
    int fd_ = -1;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

// A dot alone on a line ends the message, so a line that starts with one gets a second: .x becomes
// ..x. A bare LF becomes CRLF, and the text is made to end in CRLF so that the final dot stands on
// its own line.
std::string dotStuffed(const std::string& data) {
    std::string out;
    out.reserve(data.size() + 64);
    bool lineStart = true;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char c = data[i];
        if (c == '\n' && (i == 0 || data[i - 1] != '\r')) out += '\r';
        if (lineStart && c == '.') out += '.';
        out += c;
        lineStart = c == '\n';
    }
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

}  // namespace

void smtpSend(const SmtpSettings& s, const std::string& from, const std::string& to, const std::string& data) {
    if (!validAddress(from) || !validAddress(to)) throw SendError("invalid address");
    Connection c(s);
    c.open();
    // On this port the server waits for the TLS handshake before it sends its greeting.
    if (s.port == 465) c.startTls();
    auto [code, greeting] = c.reply();
    if (code != 220) throw SendError("mail server greeting: " + greeting.substr(0, 200));
    std::string caps = c.command("EHLO corvane", 250, 250, "EHLO");
    if (!c.tls() && s.startTls) {
        c.command("STARTTLS", 220, 220, "STARTTLS");
        c.startTls();
        // The server may offer other login methods once TLS is on, so the new answer replaces the
        // first one.
        caps = c.command("EHLO corvane", 250, 250, "EHLO");
    }
    if (!s.user.empty()) {
        // Credentials only over TLS, or to a relay on this machine.
        if (!c.tls() && !isLoopbackHost(s.host))
            throw SendError("refusing to send the mail password without TLS (turn STARTTLS on)");
        // The reply may use any case. PLAIN is preferred and also tried when neither is listed;
        // LOGIN is used when it is listed without PLAIN.
        std::string upper = caps;
        for (auto& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (upper.find("PLAIN") != std::string::npos || upper.find("LOGIN") == std::string::npos) {
            c.command("AUTH PLAIN " + base64(std::string(1, '\0') + s.user + std::string(1, '\0') + s.password), 235,
                      235, "AUTH");
        } else {
            c.command("AUTH LOGIN", 334, 334, "AUTH");
            c.command(base64(s.user), 334, 334, "AUTH");
            c.command(base64(s.password), 235, 235, "AUTH");
        }
    }
    c.command("MAIL FROM:<" + from + ">", 250, 250, "MAIL FROM");
    // 251 means the server accepts the recipient and will forward the message.
    c.command("RCPT TO:<" + to + ">", 250, 251, "RCPT TO");
    c.command("DATA", 354, 354, "DATA");
    // The dot follows the CRLF that dotStuffed ensures, and command adds the CRLF after it;
    // together they end DATA.
    c.command(dotStuffed(data) + ".", 250, 250, "message");
    try {
        c.command("QUIT", 221, 221, "QUIT");
    } catch (const SendError&) {
        // The message is accepted; a rude goodbye changes nothing.
    }
}

}  // namespace corvane::mail
