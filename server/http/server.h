#pragma once
// The HTTP front: Beast over Asio, one coroutine per connection. Requests are handed to
// `handler` on a worker pool (the handlers block on the database) and the connection's
// coroutine resumes with the answer.
#include "http/types.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane::http {

class UpgradeHook;  // http/upgrade.h

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 54321;
    int workers = 8;
    std::size_t bodyLimit = 1 << 20;
    // Larger limits for paths under a prefix (uploads), e.g. {"/storage/v1/", 6 MB}.
    std::vector<std::pair<std::string, std::size_t>> prefixBodyLimits;
    int timeoutSeconds = 30;
    bool accessLog = true;
    // Takes WebSocket upgrade requests on the paths it wants (realtime).
    std::shared_ptr<UpgradeHook> upgrade;
};

using Handler = std::function<HttpResponse(HttpRequest&&)>;

// Serves until SIGINT or SIGTERM. `onReady` runs once the port is bound. Throws when the port
// cannot be bound.
void serve(const ServerOptions& options, Handler handler, std::function<void()> onReady);

}  // namespace corvane::http
