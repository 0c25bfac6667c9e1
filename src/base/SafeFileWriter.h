#pragma once
// One way to replace a file the user cares about: the new content goes to a temporary file in the
// same folder, is flushed to disk, and only then is renamed over the target. A failure at any point
// leaves the previous file as it was and removes the temporary file.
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

enum class FileAccess { OwnerOnly, Shared }; // 0600 for files holding secrets, 0644 otherwise

class TSafeFileWriter {
public:
    TSafeFileWriter(const QString& target, FileAccess access);
    ~TSafeFileWriter(); // discards the temporary file unless commit() succeeded
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    void write(const char* data, qsizetype size); // throws TFileError
    void write(const QByteArray& data) { write(data.constData(), data.size()); }
    void commit(); // flush, sync, rename over the target; throws TFileError

private:
    [[noreturn]] void fail(const QString& cause);
    void discard();

    QString m_target;
    QByteArray m_tempPath;
    int m_fd = -1;
};

// Replaces target with data through TSafeFileWriter.
void WriteFileSafely(const QString& target, const QByteArray& data, FileAccess access);

// Reads a whole file; throws TFileError naming it when it cannot be read.
QByteArray ReadWholeFile(const QString& path);

} // namespace bramik
