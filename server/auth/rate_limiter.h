#pragma once
// In-memory rate limits of the auth API (one server process owns its limits).
//
// Keys are stored as a 128-bit digest, so a long key costs no more than a short one, and
// entries expire with their window; beyond `maxEntries` the least recently used go first.
// Each key counts events in a fixed window that starts with its first event.
#include <array>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace corvane::auth {

class RateLimiter {
public:
    explicit RateLimiter(std::size_t maxEntries = 100000);

    // Counts one event under `key`; false (and nothing counted) when `limit` events already
    // fell within the window.
    bool allow(std::string_view key, int limit, int windowSeconds);
    // True when `key` already has `limit` events within the window (counts nothing).
    bool exhausted(std::string_view key, int limit, int windowSeconds);
    // Counts one event under `key` in a window of `windowSeconds`.
    void record(std::string_view key, int windowSeconds);
    // Seconds still to wait before `key` may act again after `intervalSeconds`; 0 = go, and then
    // the event is recorded.
    int waitBefore(std::string_view key, int intervalSeconds);

    std::size_t size() const;

private:
    using Clock = std::chrono::steady_clock;
    using Digest = std::array<unsigned char, 16>;
    struct DigestHash {
        std::size_t operator()(const Digest& d) const noexcept;
    };
    struct Entry {
        Digest key;
        int count = 0;
        Clock::time_point start;
        Clock::time_point expires;
    };

    // The entry of `key` with its window brought up to date (a new one when absent); most
    // recently used first. Caller holds the mutex.
    Entry& touch(std::string_view key, int windowSeconds, Clock::time_point now);
    void evict(Clock::time_point now);

    std::size_t maxEntries_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Digest, std::list<Entry>::iterator, DigestHash> index_;
};

}  // namespace corvane::auth
