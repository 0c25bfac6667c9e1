#pragma once
// One way to replace a file the user cares about: the new content goes to a temporary file beside
// the target, is flushed to disk, and only then is renamed over the target; the folder is synced
// after the rename. A failure at any point leaves the previous file as it was and removes the
// temporary file.
//
// The file is respected as it stands:
// - a symbolic link stays a link: the file it points to (followed to the end) is the one replaced,
//   and the temporary file is made beside that file;
// - an existing file keeps its permission bits and its group; replacing a file that this user may
//   not write, or a path that is not a regular file (FIFO, device, socket, folder), is an error;
// - a new file is 0600 for FileAccess::OwnerOnly and 0644 narrowed by the umask for Shared.
// SIGXFSZ is ignored once the first writer is made, so a write past the file size limit fails with
// "File too large" instead of ending the process.
#include "base/FileIdentity.h"

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace bramik {

// A file operation that failed; what() names the file and the cause.
class TFileError : public std::runtime_error {
public:
    TFileError(const QString& fileName, const QString& cause);
    const QString& fileName() const { return m_fileName; }

private:
    QString m_fileName;
};

// The system's text for an errno value ("Permission denied").
QString ErrnoText(int err);

enum class FileAccess { OwnerOnly, Shared }; // new files: 0600 for secrets, 0644 less the umask otherwise

// Synced files survive a power loss once written. Scratch files (the program's own temporary
// copies, made again whenever they are needed) are still replaced whole, but skip the syncs.
enum class Durability { Synced, Scratch };

class TSafeFileWriter {
public:
    // throws TFileError naming target
    TSafeFileWriter(const QString& target, FileAccess access, Durability durability = Durability::Synced);
    ~TSafeFileWriter(); // discards the temporary file unless commit() succeeded
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    void write(const char* data, qsizetype size); // throws TFileError
    void write(const QByteArray& data) { write(data.constData(), data.size()); }
    void commit(); // flush, sync, rename over the target, sync the folder (no syncs for Scratch); throws TFileError

    // The identity of the file written, valid after commit(): what a later read of it must find.
    const TFileIdentity& written() const { return m_written; }

private:
    [[noreturn]] void fail(const QString& cause);
    void discard();

    QString m_target;
    QByteArray m_realTarget; // the target with every symbolic link followed
    QByteArray m_tempPath;
    int m_fd = -1;
    Durability m_durability;
    TFileIdentity m_written;
};

// Replaces target with data through TSafeFileWriter; returns the identity of the file written.
TFileIdentity WriteFileSafely(const QString& target, const QByteArray& data, FileAccess access,
                              Durability durability = Durability::Synced);

// Reads a whole regular file; throws TFileError naming it when it cannot be read.
QByteArray ReadWholeFile(const QString& path);

// The path with every symbolic link followed, also when the last link points to a file not yet
// made. Throws TFileError on a link loop.
QByteArray ResolveLinks(const QByteArray& path);

// Removes the temporary files a killed TSafeFileWriter left beside target (they may hold every
// password in clear). Only a writer that holds the target's lock may call this: any such file it
// finds is then a leftover, not another writer's work in progress.
void RemoveLeftoverTemporaryFiles(const QString& target);

} // namespace bramik
