#pragma once
// Whether the database can take requests right now, as the embedded cluster's watchdog sees
// it. With an external database nobody watches and it always reads "up".
#include <atomic>
#include <functional>

namespace corvane::db {

struct Health {
    std::atomic<bool> up{true};
    std::atomic<int> retryAfterSeconds{1};  // a hint for clients while it is down
    // Looks again at once (the watchdog polls only now and then); set by the watchdog.
    std::function<bool()> probe;

    bool check() { return probe ? probe() : up.load(); }
};

}  // namespace corvane::db
