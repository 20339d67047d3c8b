/*
 * Counts events per hashed key in a list ordered by last use, with a hash map from digest to list
 * node for lookup. allow(), exhausted(), record() and waitBefore() take the mutex and go through
 * touch(), which finds or creates the entry, restarts an ended window and trims the list. They
 * then read or change the count through the returned reference, so the lock must be held until
 * they are done with it.
 */
#include "auth/rate_limiter.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace corvane::auth {

std::size_t RateLimiter::DigestHash::operator()(const Digest& d) const noexcept {
    // The key is part of a SHA-256 digest and already evenly spread, so its first bytes serve as
    // the hash.
    std::size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
}

RateLimiter::RateLimiter(std::size_t maxEntries) : maxEntries_(std::max<std::size_t>(maxEntries, 1)) {}

void RateLimiter::evict(Clock::time_point now) {
    // Works from the least recently used end and stops at the first entry that is still open while
    // the list is within its limit. The size check keeps the last entry, even one with a
    // zero-length window, because touch() is about to return it.
    while (entries_.size() > 1 && (entries_.back().expires <= now || entries_.size() > maxEntries_)) {
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

RateLimiter::Entry& RateLimiter::touch(std::string_view key, int windowSeconds, Clock::time_point now) {
    unsigned char full[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), full);
    Digest digest;
    std::memcpy(digest.data(), full, digest.size());

    auto window = std::chrono::seconds(std::max(windowSeconds, 0));
    auto it = index_.find(digest);
    if (it == index_.end()) {
        entries_.push_front(Entry{digest, 0, now, now + window});
        index_.emplace(digest, entries_.begin());
    } else {
        // splice() relinks the node without copying it, so the iterator stored in index_ stays
        // valid.
        entries_.splice(entries_.begin(), entries_, it->second);
        Entry& e = entries_.front();
        // With a 60-second window, an event at second 59 still counts and one at second 60 starts
        // a new window.
        if (now >= e.start + window) {
            e.count = 0;
            e.start = now;
        }
        e.expires = e.start + window;
    }
    Entry& e = entries_.front();
    evict(now);  // never the front entry: it was just touched and its window is open
    return e;
}

bool RateLimiter::allow(std::string_view key, int limit, int windowSeconds) {
    std::lock_guard lock(mutex_);
    Entry& e = touch(key, windowSeconds, Clock::now());
    if (e.count >= limit) return false;
    ++e.count;
    return true;
}

// Adds no event, but it does create an absent entry and mark the key as recently used.
bool RateLimiter::exhausted(std::string_view key, int limit, int windowSeconds) {
    std::lock_guard lock(mutex_);
    return touch(key, windowSeconds, Clock::now()).count >= limit;
}

void RateLimiter::record(std::string_view key, int windowSeconds) {
    std::lock_guard lock(mutex_);
    ++touch(key, windowSeconds, Clock::now()).count;
}

int RateLimiter::waitBefore(std::string_view key, int intervalSeconds) {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    Entry& e = touch(key, intervalSeconds, now);
    if (e.count > 0) {
        // touch() has already cleared an ended window, so a positive count means time is left.
        // Rounding up turns 0.2 seconds into 1 and keeps 0 free to mean "go".
        auto left = std::chrono::ceil<std::chrono::seconds>(e.start + std::chrono::seconds(intervalSeconds) - now);
        return int(std::max<long long>(left.count(), 1));
    }
    e.count = 1;
    return 0;
}

std::size_t RateLimiter::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace corvane::auth
