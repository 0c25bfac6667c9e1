#include "accounts/ProjectLock.h"

#include "base/SafeFileWriter.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bramik {

TProjectLock::TProjectLock(const QString& path, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause { 1 };
    for (;;) {
        const QByteArray real = ResolveLinks(QFile::encodeName(path));
        m_fd = ::open(real.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            if (errno == ENOENT)
                break; // a new project: nobody else's file to wait for
            throw TFileError(path, ErrnoText(errno));
        }
        struct stat held {};
        if (::fstat(m_fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(m_fd);
            m_fd = -1;
            throw TFileError(path, QStringLiteral("not a regular file"));
        }
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            // The lock holds only while the path still names the file locked: a writer that held
            // it before may have renamed a new file over it.
            struct stat now {};
            if (::stat(real.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
                m_locked = IdentityOf(now);
                break;
            }
        } else if (errno != EWOULDBLOCK && errno != EINTR) {
            const int err = errno;
            ::close(m_fd);
            m_fd = -1;
            throw TFileError(path, QStringLiteral("cannot lock the file: ") + ErrnoText(err));
        }
        ::close(m_fd);
        m_fd = -1;
        if (std::chrono::steady_clock::now() >= deadline)
            throw TFileError(path, QStringLiteral("another program is writing this project; gave up waiting after %1 s")
                                       .arg(std::chrono::duration<double>(wait).count()));
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    if (m_fd >= 0)
        RemoveLeftoverTemporaryFiles(path);
}

TProjectLock::~TProjectLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // lets go of the lock
}

} // namespace bramik
