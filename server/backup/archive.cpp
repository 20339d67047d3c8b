/*
 * Writes and reads a backup as an uncompressed ustar archive over plain file descriptors, with a
 * SHA-256 digest per member. When writing, a member is a 512-byte header, its bytes and zero
 * padding, and finish has to come last to add the two zero blocks that mark the end. readTar walks
 * the same layout as a stream, without seeking: it checks the header, passes the data to the sink
 * that open returned, and reports the digest through done. The flag in ArchiveError tells input
 * that was cut short from input that is damaged.
 */
#include "backup/archive.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

namespace corvane::backup {

namespace {
constexpr std::size_t kBlock = 512;

struct Sha256 {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    Sha256() { EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr); }
    void update(const void* d, std::size_t n) { EVP_DigestUpdate(ctx.get(), d, n); }
    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx.get(), md, &len);
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < len; ++i) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 15];
        }
        return out;
    }
};

// The octal form holds width - 1 digits: 0644 in 8 bytes becomes 0000644 and a NUL. A 12-byte
// field has 11 digits, or 33 bits, so a size from 8 GiB up is stored as big-endian bytes after the
// marker 0x80.
void putOctal(char* field, std::size_t width, std::uint64_t value) {
    // width-1 digits and a NUL; larger sizes use the base-256 form GNU tar reads.
    if (width - 1 < 22 && value >= (std::uint64_t(1) << (3 * (width - 1)))) {
        std::memset(field, 0, width);
        field[0] = char(0x80);
        for (std::size_t i = width - 1; i > 0 && value; --i, value >>= 8) field[i] = char(value & 0xff);
        return;
    }
    std::snprintf(field, width, "%0*llo", int(width - 1), static_cast<unsigned long long>(value));
}

// Reads both forms that putOctal writes. Leading spaces are skipped, and only NULs and spaces may
// follow the digits; a blank field counts as 0.
std::uint64_t getNumber(const char* field, std::size_t width) {
    if (static_cast<unsigned char>(field[0]) == 0x80) {
        std::uint64_t v = 0;
        for (std::size_t i = 1; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(field[i]);
        return v;
    }
    std::uint64_t v = 0;
    std::size_t i = 0;
    while (i < width && field[i] == ' ') ++i;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) v = v * 8 + std::uint64_t(field[i] - '0');
    for (; i < width; ++i)
        if (field[i] != '\0' && field[i] != ' ') throw ArchiveError("a member header is damaged", false);
    return v;
}

// Counts the checksum's own eight bytes as spaces, so the sum is the same before the field is
// filled in and when a reader checks it.
unsigned headerSum(const char* h) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? unsigned(' ') : static_cast<unsigned char>(h[i]);
    return sum;
}

// Reads exactly n bytes unless the file ends: returns how many were read.
std::size_t readFull(int fd, char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = ::read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw std::runtime_error(std::string("cannot read the archive: ") + std::strerror(errno));
        if (r == 0) break;
        got += std::size_t(r);
    }
    return got;
}

void readBlock(int fd, char* buf) {
    if (readFull(fd, buf, kBlock) != kBlock) throw ArchiveError("the archive is truncated", true);
}
}  // namespace

std::string sha256Hex(const std::string& bytes) {
    Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.hex();
}

void TarWriter::write(const void* data, std::size_t n) {
    auto p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) throw std::runtime_error(std::strerror(errno));
        p += w;
        n -= std::size_t(w);
    }
}

void TarWriter::pad(std::uint64_t size) {
    static const char zeros[kBlock] = {};
    // 1300 bytes fill two blocks and 276 bytes of a third, so 236 zeros follow. A multiple of 512,
    // 0 included, gets none.
    if (size % kBlock) write(zeros, kBlock - size % kBlock);
}

void TarWriter::header(const std::string& name, std::uint64_t size, unsigned mode) {
    std::array<char, kBlock> h{};
    std::string prefix, base = name;
    if (name.size() > 100) {
        // Longer names are split at the last slash up to index 155, so the prefix fits its 155
        // bytes. A 130-byte name with that slash at index 40 gives a 40-byte prefix and an 89-byte
        // base.
        auto slash = name.rfind('/', 155);
        if (slash == std::string::npos || name.size() - slash - 1 > 100 || slash == 0)
            throw std::runtime_error("name too long for the archive: " + name);
        prefix = name.substr(0, slash);
        base = name.substr(slash + 1);
    }
    std::memcpy(h.data(), base.data(), base.size());
    putOctal(h.data() + 100, 8, mode);
    putOctal(h.data() + 108, 8, 0);
    putOctal(h.data() + 116, 8, 0);
    putOctal(h.data() + 124, 12, size);
    putOctal(h.data() + 136, 12, std::uint64_t(std::time(nullptr)));
    h[156] = '0';
    std::memcpy(h.data() + 257, "ustar", 6);
    std::memcpy(h.data() + 263, "00", 2);
    std::memcpy(h.data() + 345, prefix.data(), prefix.size());
    // Has to come after the other fields, as the sum covers them. It writes six octal digits and a
    // NUL, and the space then takes the eighth byte.
    std::snprintf(h.data() + 148, 8, "%06o", headerSum(h.data()));
    h[155] = ' ';
    write(h.data(), h.size());
}

std::string TarWriter::addFile(const std::string& name, int src, std::uint64_t size, unsigned mode) {
    header(name, size, mode);
    Sha256 sha;
    std::vector<char> buf(1 << 16);
    std::uint64_t left = size;
    while (left > 0) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(left, buf.size()));
        std::size_t got = readFull(src, buf.data(), want);
        // The header with the size is already written, so a source that ends early can't be made
        // good here and the archive stays incomplete. A source that has grown is cut at size.
        if (got == 0) throw std::runtime_error(name + " shrank while it was copied");
        sha.update(buf.data(), got);
        write(buf.data(), got);
        left -= got;
    }
    pad(size);
    return sha.hex();
}

std::string TarWriter::addBytes(const std::string& name, const std::string& bytes, unsigned mode) {
    header(name, bytes.size(), mode);
    write(bytes.data(), bytes.size());
    pad(bytes.size());
    return sha256Hex(bytes);
}

void TarWriter::finish() {
    static const char zeros[2 * kBlock] = {};
    write(zeros, sizeof zeros);
}

void readTar(int fd, const std::function<std::function<void(const char*, std::size_t)>(const Member&)>& open,
             const std::function<void(const Member&, const std::string&)>& done) {
    std::array<char, kBlock> h{};
    std::vector<char> buf(1 << 16);
    for (;;) {
        readBlock(fd, h.data());
        bool zero = std::all_of(h.begin(), h.end(), [](char c) { return c == 0; });
        if (zero) {
            readBlock(fd, h.data());
            if (!std::all_of(h.begin(), h.end(), [](char c) { return c == 0; }))
                throw ArchiveError("the end of the archive is damaged", false);
            // finish writes exactly two zero blocks, so one further byte is an error. That also
            // turns away archives padded to a larger record size.
            char extra;
            if (readFull(fd, &extra, 1) != 0) throw ArchiveError("the archive has bytes after its end", false);
            return;
        }
        if (getNumber(h.data() + 148, 8) != headerSum(h.data()) || std::memcmp(h.data() + 257, "ustar", 5) != 0)
            throw ArchiveError("a member header is damaged", false);
        Member m;
        std::string base(h.data(), strnlen(h.data(), 100));
        std::string prefix(h.data() + 345, strnlen(h.data() + 345, 155));
        m.name = prefix.empty() ? base : prefix + "/" + base;
        m.size = getNumber(h.data() + 124, 12);
        m.mode = unsigned(getNumber(h.data() + 100, 8)) & 0777;
        // Only regular files are accepted, with NUL as the older type code for them. Links and
        // directories are refused before open sees the member.
        if (h[156] != '0' && h[156] != '\0') throw ArchiveError("unexpected member type in the archive", false);
        auto sink = open(m);
        Sha256 sha;
        std::uint64_t left = m.size;
        while (left > 0) {
            std::size_t want = std::size_t(std::min<std::uint64_t>(left, buf.size()));
            if (readFull(fd, buf.data(), want) != want) throw ArchiveError("the archive is truncated", true);
            sha.update(buf.data(), want);
            // An empty sink skips the data, but the digest still covers it. A sink gets its bytes
            // before the digest is known, so a caller can compare it only in done.
            if (sink) sink(buf.data(), want);
            left -= want;
        }
        if (m.size % kBlock) {
            std::size_t padding = kBlock - m.size % kBlock;
            if (readFull(fd, buf.data(), padding) != padding) throw ArchiveError("the archive is truncated", true);
            if (!std::all_of(buf.begin(), buf.begin() + std::ptrdiff_t(padding), [](char c) { return c == 0; }))
                throw ArchiveError("the archive is damaged after " + m.name, false);
        }
        done(m, sha.hex());
    }
}

}  // namespace corvane::backup
