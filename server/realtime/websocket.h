#pragma once
// The WebSocket side of the realtime feed: takes upgrade requests on /realtime/v1/websocket.
#include <memory>

namespace corvane::http {
class UpgradeHook;
}

namespace corvane::realtime {

class Hub;

std::shared_ptr<http::UpgradeHook> websocketHook(std::shared_ptr<Hub> hub);

}  // namespace corvane::realtime
