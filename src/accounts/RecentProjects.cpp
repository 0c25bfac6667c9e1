/*
 * Keeps the list of recently opened project paths and the file that stores it in the data folder.
 * Load rebuilds the list from that file. AddRecentProject writes the new list first and adopts it
 * only after the write succeeds.
 */
#include "accounts/RecentProjects.h"

#include "base/SafeFileWriter.h"
#include "base/Text.h"

#include <QFile>
#include <QFileInfo>

namespace bramik {

TRecentProjects::TRecentProjects(const QString& dataFolder)
    : m_dataFolder(dataFolder)
{
}

QString TRecentProjects::fileName() const { return m_dataFolder + QLatin1String(kRecentFileName); }

void TRecentProjects::Load()
{
    m_paths.clear();
    // A missing file is not an error; the list stays empty.
    if (!QFileInfo::exists(fileName()))
        return;
    const QByteArray text = ReadWholeFile(fileName());
    for (QByteArray line : text.split('\n')) {
        // Lines are written with CRLF, so each line's trailing CR is dropped, and empty lines are
        // skipped.
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            m_paths.append(QFile::decodeName(line));
    }
}

void TRecentProjects::AddRecentProject(const QString& path)
{
    // One path per line: a path holding a line break would come back as two other paths.
    if (HoldsLineBreak(QFile::encodeName(path)))
        return;
    // The change is built on a copy, so if the write throws the list stays as it was.
    QStringList next = m_paths;
    next.append(path);
    // With six paths held, adding a seventh drops the oldest first.
    while (next.size() > kMaxRecentProjects)
        next.removeFirst();
    QList<QByteArray> lines;
    for (const QString& p : next)
        lines.append(QFile::encodeName(p));
    WriteFileSafely(fileName(), JoinLinesCrLf(lines), FileAccess::Shared);
    m_paths = next;
}

} // namespace bramik
