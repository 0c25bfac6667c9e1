/*
 * Settles the two folders the program uses, and decides whether tracing is on from the first
 * argument. SettleAppFolders fills the caller's TAppFolders, copies it into a file-level global
 * that AppFolders() returns, and creates the per-user data folder if it is missing. It must run
 * before AppFolders() returns anything but empty paths.
 */
#include "base/AppFolders.h"

#include "base/Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace bramik {

namespace {
TAppFolders g_folders;
}

bool TraceWantedBy(const QString& firstArgument)
{
    return firstArgument.contains(QLatin1String("debug"), Qt::CaseSensitive);
}

QString ProgramFolderFor(const QString& executableFolder)
{
    const QDir beside(executableFolder);
    // The build tree is recognised by a "help" folder next to the executable. For example,
    // /usr/bin has no "help" folder, so if /usr/share/bramik exists the result is
    // "/usr/share/bramik/".
    if (!beside.exists(QStringLiteral("help"))) {
        const QString installed = beside.absoluteFilePath(QStringLiteral("../share/bramik"));
        if (QFileInfo(installed).isDir())
            return QDir::cleanPath(installed) + QLatin1Char('/');
    }
    return QDir::cleanPath(beside.absolutePath()) + QLatin1Char('/');
}

QString DataFolderLocation()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return QDir::cleanPath(base) + QStringLiteral("/Bramik/");
}

FolderProblem SettleAppFolders(TAppFolders& folders)
{
    folders.programFolder = ProgramFolderFor(QCoreApplication::applicationDirPath());
    folders.dataFolder = DataFolderLocation();
    // The copy is stored before the checks, so AppFolders() holds the paths even when this call
    // reports a problem.
    g_folders = folders;
    if (folders.dataFolder.isEmpty())
        return FolderProblem::NoDataLocation;
    if (QFileInfo(folders.dataFolder).isDir())
        return FolderProblem::None;
    // The platform's data location may be missing on a fresh account (it always exists on Windows);
    // it is made first, then the one level of our own.
    const QString base = QFileInfo(folders.dataFolder.chopped(1)).absolutePath();
    if (!QFileInfo(base).isDir())
        QDir().mkpath(base);
    // A single level, owner-only. Any failure, including a parent that mkpath could not make, is
    // reported as CannotMakeDataFolder.
    if (::mkdir(QFile::encodeName(folders.dataFolder).constData(), 0700) != 0)
        return FolderProblem::CannotMakeDataFolder;
    return FolderProblem::None;
}

const TAppFolders& AppFolders() { return g_folders; }

} // namespace bramik
