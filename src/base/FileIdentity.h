#pragma once
// What tells one state of a file from another: device, inode, size and modification time.
// A program that keeps a file's contents in memory remembers the identity of the file it read and
// compares before it writes, to notice that another program changed the file meanwhile.
#include <QString>

#include <cstdint>
#include <optional>

struct stat;

namespace bramik {

struct TFileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const TFileIdentity&) const = default;
    // The same file (device and inode), whatever its state.
    bool sameFile(const TFileIdentity& other) const { return device == other.device && inode == other.inode; }
};

TFileIdentity IdentityOf(const struct stat& st);

// The identity of the file path names (following links); nothing when it does not exist.
std::optional<TFileIdentity> FileIdentity(const QString& path);

} // namespace bramik
