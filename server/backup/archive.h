#pragma once
// A plain ustar archive, written and read as a stream, with a SHA-256 of every member's
// content taken on the way. Only regular files; names up to 255 bytes.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace corvane::backup {

std::string sha256Hex(const std::string& bytes);

// Thrown by the reader: `truncated` when the archive ends early, else it is damaged.
struct ArchiveError : std::runtime_error {
    ArchiveError(const std::string& what, bool truncated_) : std::runtime_error(what), truncated(truncated_) {}
    bool truncated;
};

class TarWriter {
public:
    explicit TarWriter(int fd) : fd_(fd) {}
    // Copies `size` bytes read from `src` (from its current offset); returns their SHA-256.
    std::string addFile(const std::string& name, int src, std::uint64_t size, unsigned mode = 0600);
    std::string addBytes(const std::string& name, const std::string& bytes, unsigned mode = 0600);
    void finish();  // the end-of-archive blocks

private:
    void header(const std::string& name, std::uint64_t size, unsigned mode);
    void write(const void* data, std::size_t n);
    void pad(std::uint64_t size);
    int fd_;
};

struct Member {
    std::string name;
    std::uint64_t size = 0;
    unsigned mode = 0600;
};

// Reads every member of the archive on `fd` from its current offset. `open` is told each
// member and returns the sink of its content (empty: skip it); `done` gets its SHA-256. Stops
// at the end-of-archive blocks; throws ArchiveError on a bad header, non-zero padding or an
// early end.
void readTar(int fd, const std::function<std::function<void(const char*, std::size_t)>(const Member&)>& open,
             const std::function<void(const Member&, const std::string& sha256)>& done);

}  // namespace corvane::backup
