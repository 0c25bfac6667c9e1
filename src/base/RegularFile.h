#pragma once
// A file opened for reading that is known to be a regular file: a FIFO, device or socket named as
// a project or settings file is refused at once instead of blocking or reading forever. The
// identity is taken from the open descriptor, so it describes exactly the bytes read.
#include "base/FileIdentity.h"

#include <QByteArray>
#include <QString>

namespace bramik {

class TRegularFile {
public:
    // Throws TFileError naming path: missing, unreadable or not a regular file.
    explicit TRegularFile(const QString& path);
    ~TRegularFile();
    TRegularFile(const TRegularFile&) = delete;
    TRegularFile& operator=(const TRegularFile&) = delete;

    const TFileIdentity& identity() const { return m_identity; }
    // Up to size bytes; fewer only at the end of the file. Throws TFileError naming the file.
    qint64 read(char* data, qint64 size);
    QByteArray readAll();

private:
    QString m_path;
    int m_fd = -1;
    TFileIdentity m_identity;
};

} // namespace bramik
