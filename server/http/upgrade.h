#pragma once
// A service that takes over connections asking for a protocol upgrade (WebSocket) on its path.
// Beast types: include only from translation units that already use Beast.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>

namespace corvane::http {

class UpgradeHook {
public:
    virtual ~UpgradeHook() = default;
    // Whether this hook serves upgrade requests for `path` (without the query).
    virtual bool wants(const std::string& path) const = 0;
    // Takes over the connection; called on the connection's executor, which it keeps using.
    virtual void take(boost::asio::ip::tcp::socket socket,
                      boost::beast::http::request<boost::beast::http::string_body> request,
                      const std::string& remote) = 0;
    // The event loop has stopped: stop feeding sockets before they are destroyed.
    virtual void shutdown() = 0;
};

}  // namespace corvane::http
