#include "base/SafeFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramik {

namespace {
QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
}

TFileError::TFileError(const QString& fileName, const QString& cause)
    : std::runtime_error(QStringLiteral("%1: %2").arg(fileName, cause).toStdString())
    , m_fileName(fileName)
{
}

TSafeFileWriter::TSafeFileWriter(const QString& target, FileAccess access)
    : m_target(target)
{
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_tempPath = folder + "/." + QFile::encodeName(info.fileName()) + ".tmp"
                     + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(m_tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        throw TFileError(m_target, errnoText(errno));
    // The umask may have taken bits away; the mode asked for is the one wanted.
    ::fchmod(m_fd, mode);
}

TSafeFileWriter::~TSafeFileWriter() { discard(); }

void TSafeFileWriter::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_tempPath.constData());
    }
}

void TSafeFileWriter::fail(const QString& cause)
{
    discard();
    throw TFileError(m_target, cause);
}

void TSafeFileWriter::write(const char* data, qsizetype size)
{
    if (m_fd < 0)
        throw TFileError(m_target, QStringLiteral("the file is not open for writing"));
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errnoText(errno));
        }
        data += n;
        size -= n;
    }
}

void TSafeFileWriter::commit()
{
    if (m_fd < 0)
        throw TFileError(m_target, QStringLiteral("the file is not open for writing"));
    if (::fsync(m_fd) != 0)
        fail(errnoText(errno));
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(m_tempPath.constData());
        throw TFileError(m_target, errnoText(err));
    }
    if (::rename(m_tempPath.constData(), QFile::encodeName(m_target).constData()) != 0) {
        const int err = errno;
        ::unlink(m_tempPath.constData());
        throw TFileError(m_target, errnoText(err));
    }
}

void WriteFileSafely(const QString& target, const QByteArray& data, FileAccess access)
{
    TSafeFileWriter writer(target, access);
    writer.write(data);
    writer.commit();
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TFileError(path, file.errorString());
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TFileError(path, file.errorString());
    return data;
}

} // namespace bramik
