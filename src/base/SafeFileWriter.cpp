/*
 * Replaces files by writing a hidden temporary file next to the link-resolved target, then
 * renaming it over the target. The constructor resolves links, checks the target and creates the
 * temporary file with the right owner group and mode. write() appends to it, commit() syncs,
 * closes and renames it, and discard() removes it. The destructor calls discard(), so any writer
 * not committed leaves no temporary file. RemoveLeftoverTemporaryFiles cleans up after a killed
 * process by matching the same temporary-name pattern the constructor uses.
 */
#include "base/SafeFileWriter.h"

#include "base/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramik {

namespace {
constexpr auto kTempInfix = ".tmp";

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // For example, "a.txt" gives ".", "/a" gives "/", and "/x/a" gives "/x".
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// Makes the rename lasting: the folder entry is on disk too. File systems that cannot sync a
// folder say EINVAL; there is nothing more to do then.
int syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // On success, or on EINVAL, the result is 0; otherwise it is the fsync error. The descriptor
    // is closed either way.
    const int err = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return err;
}
}

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

TFileError::TFileError(const QString& fileName, const QString& cause)
    : std::runtime_error(QStringLiteral("%1: %2").arg(fileName, cause).toStdString())
    , m_fileName(fileName)
{
}

QByteArray ResolveLinks(const QByteArray& path)
{
    QByteArray current = path;
    // Gives up after 40 hops, treating that as a loop.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // Ends at the first path that is not a link, or that does not exist, so a link to a file
        // not yet made resolves to that file's path.
        if (::lstat(current.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.constData(), link.data(), static_cast<size_t>(link.size()));
        if (n < 0)
            return current;
        link.truncate(n);
        // A relative link is read against the folder of the link itself. For example, "/d/l"
        // pointing to "f" becomes "/d/f".
        if (!link.startsWith('/') && current.contains('/'))
            link = current.left(current.lastIndexOf('/') + 1) + link;
        current = link;
    }
    throw TFileError(QFile::decodeName(path), ErrnoText(ELOOP));
}

TSafeFileWriter::TSafeFileWriter(const QString& target, FileAccess access, Durability durability)
    : m_target(target)
    , m_durability(durability)
{
    // The static initialiser runs once per process, however many writers are made.
    static const bool sizeSignalIgnored = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    Q_UNUSED(sizeSignalIgnored);

    m_realTarget = ResolveLinks(QFile::encodeName(target));
    struct stat old {};
    const bool exists = ::stat(m_realTarget.constData(), &old) == 0;
    // Only "does not exist" counts as a new file; any other stat error ends the constructor.
    if (!exists && errno != ENOENT)
        throw TFileError(m_target, ErrnoText(errno));
    if (exists && !S_ISREG(old.st_mode))
        throw TFileError(m_target, QStringLiteral("not a regular file"));
    if (exists && ::access(m_realTarget.constData(), W_OK) != 0)
        throw TFileError(m_target, ErrnoText(errno));

    // A new shared file takes 0644 less the umask, as open() gives it; everything else is 0600
    // until its final mode is set below.
    const mode_t createMode = !exists && access == FileAccess::Shared ? 0644 : 0600;
    // For example, "/d/f" gives "/d/.f.tmp" followed by a random number written in base 36.
    // RemoveLeftoverTemporaryFiles looks for exactly this pattern.
    const QByteArray stem = folderOf(m_realTarget) + "/." + nameOf(m_realTarget) + kTempInfix;
    // O_EXCL makes a name clash fail with EEXIST; only that error leads to another name, with at
    // most 16 tries.
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        m_tempPath = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        m_fd = ::open(m_tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        throw TFileError(m_target, ErrnoText(errno));

    if (exists) {
        // The group first: changing it may clear set-id bits that the mode then restores.
        struct stat mine {};
        ::fstat(m_fd, &mine);
        if (mine.st_gid != old.st_gid && ::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid) != 0)
            fail(QStringLiteral("cannot keep the file's group: ") + ErrnoText(errno));
        // The mask keeps the permission, set-id and sticky bits and drops the file-type bits.
        if (::fchmod(m_fd, old.st_mode & 07777) != 0)
            fail(ErrnoText(errno));
    } else if (access == FileAccess::OwnerOnly && ::fchmod(m_fd, 0600) != 0) {
        fail(ErrnoText(errno));
    }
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
            fail(ErrnoText(errno));
        }
        data += n;
        size -= n;
    }
}

void TSafeFileWriter::commit()
{
    if (m_fd < 0)
        throw TFileError(m_target, QStringLiteral("the file is not open for writing"));
    // For Scratch files, fsync is skipped.
    if (m_durability == Durability::Synced && ::fsync(m_fd) != 0)
        fail(ErrnoText(errno));
    // The stat is taken before close, so the identity describes the temporary file, which becomes
    // the target after the rename.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        fail(ErrnoText(errno));
    const int fd = m_fd;
    // Cleared before close, so a failure here is not handled by discard() a second time; the
    // temporary file is removed right below instead.
    m_fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(m_tempPath.constData());
        throw TFileError(m_target, ErrnoText(err));
    }
    if (::rename(m_tempPath.constData(), m_realTarget.constData()) != 0) {
        const int err = errno;
        ::unlink(m_tempPath.constData());
        throw TFileError(m_target, ErrnoText(err));
    }
    // Set only once the rename has succeeded.
    m_written = IdentityOf(st);
    if (m_durability == Durability::Scratch)
        return;
    // A failure here throws even though the target has already been replaced.
    if (const int err = syncFolder(folderOf(m_realTarget)))
        throw TFileError(m_target, QStringLiteral("written, but its folder could not be synced: ") + ErrnoText(err));
}

TFileIdentity WriteFileSafely(const QString& target, const QByteArray& data, FileAccess access, Durability durability)
{
    TSafeFileWriter writer(target, access, durability);
    writer.write(data);
    writer.commit();
    // If write or commit throws, the writer's destructor removes the temporary file.
    return writer.written();
}

QByteArray ReadWholeFile(const QString& path) { return TRegularFile(path).readAll(); }

void RemoveLeftoverTemporaryFiles(const QString& target)
{
    const QByteArray real = ResolveLinks(QFile::encodeName(target));
    const QByteArray folder = folderOf(real);
    const QByteArray prefix = "." + nameOf(real) + kTempInfix;
    DIR* dir = ::opendir(folder.constData());
    // A folder that cannot be opened is simply skipped.
    if (!dir)
        return;
    static const QRegularExpression suffix(QStringLiteral("^[0-9a-z]+$"));
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // The part after the prefix must consist only of base-36 digits, as made by the
        // constructor.
        if (!name.startsWith(prefix) || !suffix.match(QString::fromLatin1(name.mid(prefix.size()))).hasMatch())
            continue;
        struct stat st {};
        // Symbolic links and anything that is not a regular file are left in place.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace bramik
