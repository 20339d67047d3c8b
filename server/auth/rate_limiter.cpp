#include "auth/rate_limiter.h"

namespace corvane::auth {

bool RateLimiter::allow(const std::string& key, int limit, int windowSeconds) {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    auto& q = windows_[key];
    while (!q.empty() && now - q.front() >= std::chrono::seconds(windowSeconds)) q.pop_front();
    if (int(q.size()) >= limit) return false;
    q.push_back(now);
    if (windows_.size() > 100000) windows_.clear();  // bound memory under a flood of keys
    return true;
}

bool RateLimiter::exhausted(const std::string& key, int limit, int windowSeconds) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(key);
    if (it == windows_.end()) return false;
    auto now = Clock::now();
    auto& q = it->second;
    while (!q.empty() && now - q.front() >= std::chrono::seconds(windowSeconds)) q.pop_front();
    return int(q.size()) >= limit;
}

void RateLimiter::record(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (windows_.size() > 100000) windows_.clear();
    windows_[key].push_back(Clock::now());
}

int RateLimiter::waitBefore(const std::string& key, int intervalSeconds) {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    auto it = last_.find(key);
    if (it != last_.end()) {
        auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - it->second).count();
        if (elapsed < intervalSeconds) return int(intervalSeconds - elapsed);
    }
    last_[key] = now;
    if (last_.size() > 100000) last_.clear();
    return 0;
}

}  // namespace corvane::auth
