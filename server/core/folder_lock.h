#pragma once
// Advisory locks on files of a data folder (flock: released however the holder ends).
#include <string>

namespace corvane {

// Takes an exclusive lock on `path` (created when missing) and writes our pid into it. Returns
// the open descriptor (close-on-exec; closing it releases the lock), or -1 when another
// process holds it, with that process's pid (as the file says) in `holder`. Throws on other
// errors.
int tryLockFile(const std::string& path, std::string* holder = nullptr);

// True when some process holds the lock on `path`; its pid in `holder`. A missing file is free.
bool lockHeld(const std::string& path, std::string* holder = nullptr);

}  // namespace corvane
