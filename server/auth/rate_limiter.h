#pragma once
// In-memory rate limits of the auth API (one server process owns its limits).
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace corvane::auth {

class RateLimiter {
public:
    // Counts one event under `key`; false when more than `limit` fell within `windowSeconds`.
    bool allow(const std::string& key, int limit, int windowSeconds);
    // True when `key` already has `limit` events within the window (counts nothing).
    bool exhausted(const std::string& key, int limit, int windowSeconds);
    void record(const std::string& key);
    // Seconds still to wait before `key` may act again after `intervalSeconds`; 0 = go, and then
    // the event is recorded.
    int waitBefore(const std::string& key, int intervalSeconds);

private:
    using Clock = std::chrono::steady_clock;
    std::mutex mutex_;
    std::map<std::string, std::deque<Clock::time_point>> windows_;
    std::map<std::string, Clock::time_point> last_;
};

}  // namespace corvane::auth
