/*
 * Uses flock on a file to let one process at a time own a resource, with the owner's pid inside
 * for messages. tryLockFile takes the lock first and writes the pid after it, while lockHeld only
 * probes. The lock alone decides, so a pid left by an ended process blocks nobody.
 */
#include "core/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace corvane {

namespace {
std::string readHolder(const std::string& path) {
    std::string holder;
    std::ifstream(path) >> holder;
    return holder;
}
}  // namespace

int tryLockFile(const std::string& path, std::string* holder) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept here because close may change errno before it is examined.
        int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) throw std::runtime_error("cannot lock " + path + ": " + std::strerror(err));
        if (holder) *holder = readHolder(path);
        return -1;
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != ssize_t(pid.size()))
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    return fd;
}

bool lockHeld(const std::string& path, std::string* holder) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared request conflicts only with an exclusive holder, so two probes do not report each
    // other.
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    if (held && holder) *holder = readHolder(path);
    return held;
}

}  // namespace corvane
