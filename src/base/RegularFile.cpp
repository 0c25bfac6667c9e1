/*
 * Opens a path read-only, refuses anything that is not a regular file, and reads through one
 * descriptor that the object owns until it is destroyed. The identity comes from fstat on that
 * same descriptor.
 */
#include "base/RegularFile.h"

#include "base/SafeFileWriter.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramik {

TRegularFile::TRegularFile(const QString& path)
    : m_path(path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0)
        throw TFileError(path, ErrnoText(errno));
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        ::close(m_fd);
        throw TFileError(path, ErrnoText(err));
    }
    // On every throwing path the descriptor is closed first, because the destructor never runs for
    // a constructor that throws.
    if (!S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw TFileError(path, QStringLiteral("not a regular file"));
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    m_identity = IdentityOf(st);
}

TRegularFile::~TRegularFile() { ::close(m_fd); }

qint64 TRegularFile::read(char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(m_fd, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            // A read interrupted by a signal is simply retried.
            if (errno == EINTR)
                continue;
            throw TFileError(m_path, ErrnoText(errno));
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

QByteArray TRegularFile::readAll()
{
    QByteArray data;
    // One byte more than the size taken at open. A short read ends the loop at once, and filling
    // the whole buffer is the only sign that the file has grown since.
    data.resize(static_cast<qsizetype>(std::max<std::int64_t>(m_identity.size, 0)) + 1);
    qint64 used = 0;
    for (;;) {
        const qint64 got = read(data.data() + used, data.size() - used);
        used += got;
        if (used < data.size())
            break;
        // A full buffer can also mean the file ended exactly at its edge; then the next read
        // returns 0 and the loop ends.
        data.resize(data.size() * 2); // the file grew since it was opened
    }
    data.truncate(used);
    return data;
}

} // namespace bramik
