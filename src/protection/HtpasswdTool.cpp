/*
 * Builds an Apache MD5 password file by running the external htpasswd program once for each
 * enabled account that LeftOutOfPasswordFile does not name, with the password fed on standard
 * input. MakePasswordFile walks the user list, calls runOnce per account against a file in a
 * private temporary folder, then checks that the file's user names match the written names in the
 * same order before copying it to the target. runOnce checks the name and the tool path, starts
 * the process, and waits for it in a local event loop (or blocking when there is no application
 * object); every failure becomes a THtpasswdError. FindHtpasswd and LocateHtpasswd pick the tool:
 * a configured executable first, then the first "htpasswd" in the search folders.
 */
#include "protection/HtpasswdTool.h"

#include "base/Settings.h"

#include "accounts/TUserList.h"
#include "accounts/UserNames.h"
#include "base/Ask.h"
#include "base/ShownText.h"
#include "base/SafeFileWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace bramik {

namespace {
// After a run is killed, how long runOnce still waits for the process to end before it throws.
constexpr int kKillWaitMs = 5000;

// Error texts show a user name in double quotes, through its Shown form.
QString quotedName(const QByteArray& userName) { return QLatin1Char('"') + Shown(userName) + QLatin1Char('"'); }

// The user names of a password file's lines, in order.
QByteArrayList namesInFile(const QByteArray& text)
{
    QByteArrayList names;
    // Takes the part before the first ':'. A line without ':' gives indexOf -1, and left(-1)
    // returns the whole line.
    for (const QByteArray& line : SplitLines(text))
        names.append(line.left(line.indexOf(':')));
    return names;
}

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // An empty path is refused before the file system is asked.
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}
}

// For example, an MD5waittime of 3000 gives 10000 and one of 20000 gives 20000.
int HtpasswdRunLimitMs(int md5WaitTime) { return std::max(kHtpasswdRunLimitMs, md5WaitTime); }

THtpasswdError::THtpasswdError(const QByteArray& userName, const QString& cause)
    : std::runtime_error(QStringLiteral("The password file was not made: %1 for the account %2.")
                             .arg(cause, quotedName(userName))
                             .toStdString())
    , m_userName(userName)
{
}

THtpasswdTool::THtpasswdTool(QString toolPath, int runLimitMs)
    : m_toolPath(std::move(toolPath))
    , m_runLimitMs(runLimitMs)
{
}

// FindHtpasswd searches the folders when the configured path is not an executable file. It may
// return empty, which runOnce then reports for the first account.
THtpasswdTool::THtpasswdTool(const TSettings& settings)
    : THtpasswdTool(FindHtpasswd(QString::fromUtf8(settings.apacheMD5exe)), HtpasswdRunLimitMs(settings.MD5waittime))
{
}

void THtpasswdTool::MakePasswordFile(const TUserList& users, const QString& target)
{
    QTemporaryDir work; // owner-only; removed with everything in it on every way out
    // On failure a TFileError names the temporary path, and nothing is written to target.
    if (!work.isValid())
        throw TFileError(work.path(), work.errorString());
    const QString file = work.filePath(QStringLiteral("htpasswd"));

    const std::vector<TLeftOutAccount> skipped = LeftOutOfPasswordFile(users);
    // skipped is walked in step with i, so this relies on its entries coming in ascending index
    // order.
    auto nextSkipped = skipped.begin();
    QByteArrayList written;
    for (int i = 0; i < users.Count(); ++i) {
        const TUser& user = users.Item(i);
        if (!user.enabled)
            continue;
        if (nextSkipped != skipped.end() && nextSkipped->index == i) {
            ++nextSkipped;
            continue;
        }
        // Only the first written account uses the create form, which starts the file afresh; each
        // later run adds a line to it.
        runOnce(user.userName(), user.password(), file, written.isEmpty());
        written.append(user.userName());
        // The position is i + 1 in the whole list, so disabled and left-out accounts make it jump.
        // For example, with 10 accounts and the third one disabled, the calls go 1, 2, 4 and so
        // on.
        if (progress)
            progress(i + 1, users.Count());
    }
    // With nothing written no run took place and no file exists, so target is replaced by an empty
    // file.
    const QByteArray text = written.isEmpty() ? QByteArray() : ReadWholeFile(file);
    // Whatever the tool did, the file holds exactly the accounts' own names.
    const QByteArrayList names = namesInFile(text);
    // The names are compared position by position. For example, written [alice, bob] with names
    // [alice] throws "wrote no line" naming bob.
    for (qsizetype k = 0; k < written.size(); ++k) {
        if (k >= names.size() || names[k] != written[k])
            throw THtpasswdError(written[k], k < names.size() ? QStringLiteral("the tool wrote the user name as %1")
                                                                    .arg(quotedName(names[k]))
                                                              : QStringLiteral("the tool wrote no line"));
    }
    // A surplus line is reported under the first name beyond the written ones.
    if (names.size() > written.size())
        throw THtpasswdError(names[written.size()], QStringLiteral("the tool wrote a line for no account"));
    // The web server reads this file under its own user: it is not owner-only.
    WriteFileSafely(target, text, FileAccess::Shared);
}

void THtpasswdTool::runOnce(const QByteArray& userName, const QByteArray& password, const QString& file,
                            bool create) const
{
    const QString tool = QStringLiteral("htpasswd (%1)").arg(m_toolPath);
    // An argument reaches the tool as the UTF-8 form of a text: other bytes would arrive altered.
    const QString argumentName = QString::fromUtf8(userName);
    // The name must carry no NUL byte and must survive the round trip through QString and the
    // local 8-bit encoding byte for byte. Otherwise it is refused before any process starts.
    if (userName.contains('\0') || argumentName.toLocal8Bit() != userName)
        throw THtpasswdError(userName, QStringLiteral("the user name is not UTF-8 text, so it cannot be handed to "
                                                      "the tool unchanged (edit the name, or use Crypt hashes)"));
    // An empty path is what FindHtpasswd gives when it found nothing.
    if (m_toolPath.isEmpty())
        throw THtpasswdError(userName, QStringLiteral("Apache's htpasswd tool was not found (it comes with the "
                                                      "apache2-utils package; its location is set in the options)"));
    if (!isExecutableFile(m_toolPath))
        throw THtpasswdError(userName, QStringLiteral("%1 is not an executable file").arg(tool));

    // The file's path comes first and is absolute, so no user name is taken for an option.
    QStringList arguments { create ? QStringLiteral("-cim") : QStringLiteral("-im"), file, argumentName };
    QProcess process;
    // Standard output is discarded. Standard error is kept for the message on a nonzero exit code.
    process.setStandardOutputFile(QProcess::nullDevice());
    bool failedToStart = false;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only FailedToStart ends the wait here. A crash still arrives through finished and is told
    // apart by exitStatus below.
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            failedToStart = true;
            loop.quit();
        }
    });
    // The single-shot timer ends the wait at the limit. The deadline below is what tells a timeout
    // apart from any other early return of the loop.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer); // a coarse timer may fire before the deadline
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The deadline runs from here, just before start, so it expires no later than the limit timer
    // does.
    const QDeadlineTimer deadline(m_runLimitMs);

    // Arguments reach the program as they are; the file name bytes are the user name's own.
    process.setProgram(m_toolPath);
    process.setArguments(arguments);
    process.start();
    // The tool reads up to the end of its input and drops one line break at the end.
    process.write(password + '\n');
    process.closeWriteChannel();
    limit.start(m_runLimitMs);
    // The caller's events keep running meanwhile; without an event loop (no application object)
    // the wait blocks.
    if (process.state() != QProcess::NotRunning && !failedToStart) {
        // exec() returns on finish, on a failure to start, at the limit, or when the application's
        // exit ends all its event loops.
        if (QCoreApplication::instance())
            loop.exec();
        else
            process.waitForFinished(m_runLimitMs);
    }

    if (failedToStart)
        throw THtpasswdError(userName, QStringLiteral("%1 could not be started: %2").arg(tool, process.errorString()));
    // Still running means the wait ended early. An expired deadline means the time limit;
    // otherwise the program was ending. The process is killed and awaited so that it has ended
    // before the QProcess goes away.
    if (process.state() != QProcess::NotRunning) {
        const bool timedOut = deadline.hasExpired();
        process.kill();
        process.waitForFinished(kKillWaitMs);
        throw THtpasswdError(userName, timedOut ? QStringLiteral("%1 did not finish within %2 ms and was stopped")
                                                      .arg(tool)
                                                      .arg(m_runLimitMs)
                                                : QStringLiteral("%1 was stopped because the program is ending")
                                                      .arg(tool));
    }
    // A crash is checked before the exit code, which is meaningless after a crash.
    if (process.exitStatus() != QProcess::NormalExit)
        throw THtpasswdError(userName, QStringLiteral("%1 crashed").arg(tool));
    if (process.exitCode() != 0) {
        // The tool's standard error, trimmed, is appended in parentheses when it said anything.
        const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        throw THtpasswdError(userName, QStringLiteral("%1 ended with code %2%3")
                                           .arg(tool)
                                           .arg(process.exitCode())
                                           .arg(said.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(said)));
    }
    // An exit code of 0 is not trusted alone; the file must exist afterwards.
    if (!QFileInfo(file).isFile())
        throw THtpasswdError(userName, QStringLiteral("%1 left no password file").arg(tool));
}

QStringList HtpasswdFolders()
{
    // The PATH entries come first in their own order, and empty entries are dropped. The usual
    // folders follow, each only if it is not already listed.
    QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const char* usual : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/usr/local/apache2/bin",
                              "/opt/apache2/bin", "/bin", "/sbin"}) {
        const QString folder = QLatin1String(usual);
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QString FindHtpasswd(const QString& configured, const QStringList& folders)
{
    // A configured executable wins outright. Otherwise the first folder, in list order, holding an
    // executable "htpasswd" decides.
    if (isExecutableFile(configured))
        return configured;
    for (const QString& folder : folders) {
        const QString candidate = QDir(folder).filePath(QStringLiteral("htpasswd"));
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

std::optional<QString> LocateHtpasswd(QString& location, TAsk& ask, const QStringList& folders)
{
    // This only checks that a file exists, not that it is executable. location stays untouched.
    if (QFileInfo(location).isFile())
        return std::nullopt;
    // The search ignores the current location, which is already known not to be a file.
    const QString found = FindHtpasswd(QString(), folders);
    // When nothing is found, the operator is warned, location keeps its text, and the not-found
    // status is returned.
    if (found.isEmpty()) {
        ask.MessageBox(QString::fromLatin1(kApacheNotFoundText), QString::fromLatin1(kApacheNotFoundCaption),
                       MessageFlags::Warning);
        return QString::fromLatin1(kHtpasswdNotFoundStatus);
    }
    location = found;
    return QString::fromLatin1(kHtpasswdFoundStatus);
}

} // namespace bramik
