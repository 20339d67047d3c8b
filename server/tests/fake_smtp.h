/*
 * Answers SMTP commands line by line on a background thread that the constructor starts and the
 * destructor joins. Connections are served one after another, so a client that stays connected
 * holds up the next. Command lines go to the transcript and finished mails to the message list;
 * one mutex guards both, and the accessors return copies, so a test may read them while the thread
 * runs.
 */
#pragma once
// A scripted SMTP relay on the loopback interface for tests: accepts any number of connections,
// offers AUTH, refuses recipients containing a given text with 550, records what it receives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeSmtp {
public:
    // The default is a control character that ordinary addresses do not contain, so without an
    // argument such recipients are accepted.
    explicit FakeSmtp(std::string refuseRecipientsWith = "\x01") : refuse_(std::move(refuseRecipientsWith)) {
        // Close-on-exec keeps servers spawned by the tests from inheriting the listener.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the kernel picks a free one, which getsockname then reads back.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listener_, 8);
        thread_ = std::thread([this] {
            for (;;) {
                int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                serve(fd);
            }
        });
    }
    ~FakeSmtp() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // The shutdown above makes the blocked accept fail, which ends the loop and lets this join
        // return.
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::string transcript() {
        std::lock_guard lock(mutex_);
        return transcript_;
    }
    std::vector<std::string> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    void serve(int fd) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process.
        auto say = [&](const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); };
        say("220 fake ESMTP\r\n");
        std::string buffer, data;
        bool inData = false;
        char chunk[4096];
        for (;;) {
            // TCP may split or merge lines, so a line is handled once its CRLF has arrived, and
            // the rest waits in the buffer.
            auto nl = buffer.find("\r\n");
            if (nl == std::string::npos) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                buffer.append(chunk, std::size_t(n));
                continue;
            }
            std::string line = buffer.substr(0, nl);
            buffer.erase(0, nl + 2);
            // Taken after recv, so readers are not blocked while the client is idle. The mail is
            // stored before "250 queued" goes out, so whoever saw that reply finds it in
            // messages().
            std::lock_guard lock(mutex_);
            if (inData) {
                if (line == ".") {
                    inData = false;
                    messages_.push_back(data);
                    data.clear();
                    say("250 queued\r\n");
                } else {
                    data += line + "\r\n";
                }
                continue;
            }
            transcript_ += line + "\n";
            if (line.rfind("EHLO", 0) == 0) say("250-fake\r\n250-SIZE 1000000\r\n250 AUTH LOGIN PLAIN\r\n");
            else if (line.rfind("AUTH PLAIN", 0) == 0) say("235 accepted\r\n");
            else if (line.rfind("MAIL FROM", 0) == 0) say("250 ok\r\n");
            else if (line.rfind("RCPT TO", 0) == 0)
                say(line.find(refuse_) != std::string::npos ? "550 5.1.1 no such user\r\n" : "250 ok\r\n");
            else if (line == "DATA") {
                say("354 go\r\n");
                inData = true;
            } else if (line == "QUIT") {
                say("221 bye\r\n");
                break;
            } else {
                say("500 what\r\n");
            }
        }
        ::close(fd);
    }

    std::string refuse_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string transcript_;
    std::vector<std::string> messages_;
};
