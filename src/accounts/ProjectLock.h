#pragma once
// TProjectLock: the writer's lock of one project file. Every program that replaces a project file
// (the desktop program's save, bramik-cli, the remote server) holds it while it writes, and a
// command that reads, changes and saves a project holds it for the whole read-change-write, so
// that no writer's accounts are lost to another's.
//
// The lock is an exclusive flock() on the project file itself (the file a symbolic link points to),
// so no extra file appears beside the project. Because a save replaces the file by rename, a lock
// taken on a file that is then found to be no longer the one the path names is let go and taken
// again on the new file. Readers take no lock: a save replaces the file whole, so a reader sees
// either the old or the new file.
//
// Waiting is bounded: after the timeout the constructor throws TFileError naming the file. Once
// held, the temporary files a killed save of the same project left behind are removed.
//
// Each lock is its own open file description: a second TProjectLock on the same file, even in the
// same process, waits for the first. A path that names no file yet is "locked" without a file (a
// new project has no other writers to wait for); a path that is not a regular file is refused.
#include "base/FileIdentity.h"

#include <QString>

#include <chrono>
#include <optional>

namespace bramik {

class TProjectLock {
public:
    static constexpr std::chrono::milliseconds kDefaultWait { 10000 };

    explicit TProjectLock(const QString& path, std::chrono::milliseconds wait = kDefaultWait);
    ~TProjectLock();
    TProjectLock(const TProjectLock&) = delete;
    TProjectLock& operator=(const TProjectLock&) = delete;

    // The identity of the file locked, as it stood when the lock was taken; nothing for a new file.
    const std::optional<TFileIdentity>& locked() const { return m_locked; }

private:
    int m_fd = -1;
    std::optional<TFileIdentity> m_locked;
};

} // namespace bramik
