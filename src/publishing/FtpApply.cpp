#include "publishing/FtpApply.h"

#include "publishing/Export.h"

#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/Trace.h"
#include "protection/AccessFile.h"
#include "protection/PasswordFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLocale>
#include <QTimer>

#include <stdexcept>

namespace bramik {

using net::ENetError;
using net::ESockError;
using net::TCmdType;

namespace {

// The log line for a failed transaction, by transaction type; empty for none.
QByteArray failureLine(TCmdType type)
{
    static const char* const lines[] = {
        "Failed: change Dir!", "Failed: make Dir!", "", "Failed: Remove Dir!", "Failed: List!",
        "Failed: rename!", "Failed: Up Restore!", "Failed: Down Restore!", "Failed: Download!",
        "Failed: Upload!", "Failed: Append!", "Failed: Reinitialization!", "Failed: Allocate!",
        "Failed: NList!", "Failed: DoCommand!", "Failed: CurrentDir!",
    };
    const int index = static_cast<int>(type);
    return index >= 0 && index < static_cast<int>(std::size(lines)) ? QByteArray(lines[index]) : QByteArray();
}

// Plain digits below 1000, the locale's thousands separators from 1000 on.
QByteArray byteCount(qint64 n)
{
    if (n < 1000)
        return QByteArray::number(n);
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n).toUtf8();
}

// Names the files go up under before they are renamed into place. They begin with ".ht", which
// web servers refuse to serve, so a half-written one is never readable from outside either.
QByteArray uploadName(const QByteArray& remote) { return remote + ".tmp"; }

} // namespace

std::optional<TFtpFieldProblem> CheckFtpFields(const TSiteSettings& site)
{
    static const TFtpFieldProblem checks[] = {
        { TSiteSettings::FtpServer, "Please enter the hostname or IP of your FTP server" },
        { TSiteSettings::FtpUserName, "Please enter the username for your FTP account" },
        { TSiteSettings::FtpPassword, "Please enter the password for your FTP account" },
        { TSiteSettings::FtpPath, "Please enter the remote FTP path to the folder you wish to protect" },
    };
    for (const TFtpFieldProblem& check : checks)
        if (site[check.field].isEmpty())
            return check;
    return std::nullopt;
}

quint16 FtpPortOf(const QByteArray& portField)
{
    bool ok = false;
    const uint port = portField.trimmed().toUInt(&ok);
    return ok && port >= 1 && port <= 65535 ? static_cast<quint16>(port) : quint16(21);
}

TFtpApply::TFtpApply(QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_dataFolder(std::move(dataFolder))
{
    m_ftp.Port = 21;
    m_ftp.TimeOut = kTimeOutMs;
    m_ftp.ReportLevel = 2;
    m_ftp.Passive = false;
    m_ftp.ParseList = false;

    using net::TNMFTP;
    connect(&m_ftp, &TNMFTP::OnStatus, this, [this](QObject*, const QByteArray& text) { addLine(text); });
    connect(&m_ftp, &TNMFTP::OnConnect, this, [this](QObject*) { addLine("connect event"); });
    connect(&m_ftp, &TNMFTP::OnHostResolved, this,
            [this](QObject*) { addLine("Resolved " + m_ftp.Host + " to " + m_ftp.RemoteAddress()); });
    connect(&m_ftp, &TNMFTP::OnInvalidHost, this, [this](bool&) {
        addLine("Invalid host: " + m_ftp.Host);
        addLine("Please click Back and double-check your FTP server's address.");
    });
    connect(&m_ftp, &TNMFTP::OnAuthenticationNeeded, this,
            [this](bool&) { addLine("Authentication requested, logging in..."); });
    connect(&m_ftp, &TNMFTP::OnAuthenticationFailed, this, [this](bool&) { addLine("Authentication Failed!"); });
    connect(&m_ftp, &TNMFTP::OnConnectionFailed, this, [this](QObject*) { addLine("Connection Failed!"); });
    connect(&m_ftp, &TNMFTP::OnError, this, [this](QObject*, quint16 number, const QByteArray& text) {
        const QByteArray line = "Error: " + text + "..errno: " + QByteArray::number(number);
        addLine(line);
        trace(QStringLiteral("FTPerror: ") + QString::fromUtf8(line));
        showFailure();
    });
    connect(&m_ftp, &TNMFTP::OnSuccess, this, [this](TCmdType) {
        addLine("Success!");
        m_success = true;
    });
    connect(&m_ftp, &TNMFTP::OnFailure, this, &TFtpApply::ftpFailure);
    connect(&m_ftp, &TNMFTP::OnTransactionStart, this, [this](QObject*) { addLine("transaction starting."); });
    connect(&m_ftp, &TNMFTP::OnTransactionStop, this, [this](QObject*) { appendToLast("..stopped."); });
    connect(&m_ftp, &TNMFTP::OnPacketSent, this, [this](QObject*) {
        appendToLast(".");
        showPacketStatus();
    });
    connect(&m_ftp, &TNMFTP::OnPacketRecvd, this, [this](QObject*) { showPacketStatus(); });
    connect(&m_ftp, &TNMFTP::OnDisconnect, this, [this](QObject*) { ftpDisconnect(); });
}

void TFtpApply::addLine(const QByteArray& line)
{
    m_log.append(line);
    m_logBytes += line.size();
    keepLogTail();
    emit lineAdded(line);
}

void TFtpApply::appendToLast(const QByteArray& text)
{
    if (m_log.isEmpty())
        m_log.append(QByteArray());
    m_log.last() += text;
    m_logBytes += text.size();
    keepLogTail();
    emit lastLineExtended(text);
}

// Whatever a server sends, the log holds its latest lines only, below a line marking the cut.
void TFtpApply::keepLogTail()
{
    while (m_log.size() > kMaxLogLines || (m_logBytes > kMaxLogBytes && m_log.size() > 2)) {
        if (m_log.first() != kLogCutLine) {
            m_log.prepend(kLogCutLine);
            m_logBytes += m_log.first().size();
        }
        m_logBytes -= m_log[1].size();
        m_log.removeAt(1);
    }
}

void TFtpApply::clearLog()
{
    m_log.clear();
    m_logBytes = 0;
    emit logCleared();
}

void TFtpApply::showPacketStatus()
{
    emit progressChanged("Sent " + byteCount(m_ftp.BytesSent()) + " bytes, received " + byteCount(m_ftp.BytesRecvd())
                         + ".");
    QCoreApplication::processEvents();
}

void TFtpApply::pause(int ms)
{
    if (ms <= 0)
        return;
    // The window stays responsive while the server settles.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void TFtpApply::Cancel()
{
    addLine("Cancelling FTP transaction...");
    m_ftp.Abort();
}

bool TFtpApply::Apply()
{
    if (m_depth > 0)
        return false; // one apply at a time
    ++m_depth;
    struct Depth {
        int& depth;
        ~Depth() { --depth; }
    } depth { m_depth };

    if (saveAll)
        saveAll();
    QCoreApplication::processEvents();

    m_ftp.Tag = 0;
    m_success = false;
    m_uploaded = false;
    m_failureShown = false;
    clearLog();

    try {
        m_job = prepare ? prepare() : std::nullopt;
    } catch (const std::exception& e) {
        // The host could not make the job (an access file from an unusable setting...).
        addLine("ERROR: " + QByteArray(e.what()));
        showFailure();
        emit stillImageShown(false);
        emit finished(false);
        return false;
    }
    if (!m_job)
        return false;
    const TApplyJob job = *m_job;
    trace(QStringLiteral("all ftp data present."));
    trace(QStringLiteral("switching to results page."));
    if (showResultsPage)
        showResultsPage();

    if (!writeTempFiles(job)) {
        emit finished(false);
        return false;
    }
    emit navigationEnabled(false);

    m_ftp.Host = job.host;
    m_ftp.UserID = job.user;
    m_ftp.Password = job.password;
    m_ftp.Port = job.port;

    emit animationRunning(true);
    emit statusChanged("FTP Transaction in Progress...");
    addLine("Connecting to " + job.host + " ...");
    emit cancelEnabled(true);
    emit tryAgainEnabled(false);
    trace(QStringLiteral("starting FTP connect"));
    try {
        m_ftp.Connect();
        addLine("Logged in to FTP Server....");
    } catch (const std::exception& e) {
        const QByteArray message = e.what();
        trace(QStringLiteral("E Exception : ") + QString::fromUtf8(message));
        addLine("ERROR: " + message);
        emit animationRunning(false);
        emit stillImageShown(false);
        emit statusChanged("Connection failed.");
        emit navigationEnabled(false);
        trace(QStringLiteral("end E Exception"));
    }

    trace(QStringLiteral("Assuming logged in."));
    if (m_ftp.Connected())
        transfer(job);

    trace(QStringLiteral("enabling btnnext"));
    emit navigationEnabled(true);
    const bool uploaded = m_uploaded;
    m_success = uploaded; // what the remote pages report: both files are in place, or not
    emit finished(uploaded);
    if (returnToStart) {
        returnToStart = false;
        emit returnToStartRequested();
    }
    return uploaded;
}

TApplyJob ApplyJobFor(const TSiteSettings& site, const TUserList& users, const TSettings& settings,
                      TMD5PasswordFileMaker* md5)
{
    TApplyJob job;
    job.host = site[TSiteSettings::FtpServer];
    job.user = site[TSiteSettings::FtpUserName];
    job.password = site[TSiteSettings::FtpPassword];
    job.path = site[TSiteSettings::FtpPath];
    job.url = site[TSiteSettings::ResourceURL];
    job.users = &users;
    job.useMD5 = settings.useMD5pass;
    job.md5 = md5;
    job.makeDirIfNeeded = settings.makeDirIfNeeded;
    return job;
}

bool TFtpApply::writeTempFiles(const TApplyJob& job)
{
    try {
        if (!job.users)
            throw std::logic_error("no account list to write");
        // Scratch copies: made again by every apply, so they need not survive a power loss.
        ExportToFolder(m_dataFolder, job.accessText, *job.users, job.useMD5, job.md5, Durability::Scratch);
        return true;
    } catch (const std::exception& e) {
        addLine("ERROR: " + QByteArray(e.what()));
        showFailure();
        emit stillImageShown(false);
        return false;
    }
}

void TFtpApply::showFailure()
{
    m_failureShown = true;
    emit statusChanged("FTP Transaction Failed.");
}

void TFtpApply::transfer(const TApplyJob& job)
{
    try {
        trace(QStringLiteral("attempting changedir"));
        changeToFolder(job);
        // Both files go up under temporary names first; only when both have arrived whole are they
        // put in place, the password file before the access file that names it, so that a failed
        // apply leaves the folder as it was.
        const QString accessFile = m_dataFolder + QLatin1String(kAccessTempName);
        const QString passwordFile = m_dataFolder + QLatin1String(kPasswordTempName);
        trace(QStringLiteral("attempting htaccess upload"));
        m_ftp.Upload(accessFile, uploadName(".htaccess"));
        trace(QStringLiteral("attempting htpasswd upload"));
        m_ftp.Upload(passwordFile, uploadName(".htpasswd"));
        putInPlace(passwordFile, ".htpasswd");
        putInPlace(accessFile, ".htaccess");
        m_uploaded = true;
        if (job.makeLogonScript) {
            trace(QStringLiteral("MakeLogonScript=TRUE"));
            if (makeLogonScript)
                makeLogonScript(job.url);
        }
        trace(QStringLiteral("about to disconnect ftp"));
        QCoreApplication::processEvents();
        pause(pauseBeforeDisconnectMs);
        m_ftp.Disconnect();
        trace(QStringLiteral("after QUIT command/disconnect"));
    } catch (const ESockError& e) {
        const QByteArray line = "ERROR esockerror: " + e.message();
        trace(QString::fromUtf8(line));
        addLine(line);
        closeAfterFailure();
    } catch (const std::exception& e) {
        const QByteArray message = e.what();
        trace(QStringLiteral("ERROR exception: ") + QString::fromUtf8(message));
        addLine("ERROR error: " + message);
        closeAfterFailure();
    }
}

// Changes to the FTP path; a refused change while makeDirIfNeeded is on makes the folder (one level,
// the path as typed) and changes to it on the same connection.
void TFtpApply::changeToFolder(const TApplyJob& job)
{
    m_folderMissing = false;
    m_ftp.ChangeDir(job.path); // a refusal the recovery handles returns with m_folderMissing set
    if (!m_folderMissing)
        return;
    m_folderMissing = false;
    m_recovering = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset { m_recovering };
    m_ftp.MakeDirectory(job.path);
    addLine("Created Dir: " + job.path);
    m_ftp.ChangeDir(job.path);
}

void TFtpApply::putInPlace(const QString& local, const QByteArray& remote)
{
    const QByteArray temporary = uploadName(remote);
    m_renaming = true;
    m_renameRefused = false;
    try {
        m_ftp.Rename(temporary, remote);
    } catch (...) {
        m_renaming = false;
        throw;
    }
    m_renaming = false;
    if (!m_renameRefused)
        return;
    addLine("The server refused to rename " + temporary + " to " + remote + "; uploading " + remote + " directly.");
    m_ftp.Upload(local, remote);
    m_renaming = true; // a leftover the server will not delete is no failure of the apply
    try {
        m_ftp.Delete(temporary);
    } catch (...) {
        m_renaming = false;
        throw;
    }
    m_renaming = false;
}

// After a failed step the connection is closed, so that the closing steps run and the next apply
// starts on a fresh connection.
void TFtpApply::closeAfterFailure()
{
    m_success = m_uploaded;
    if (m_ftp.Connected()) {
        try {
            m_ftp.Disconnect();
            return;
        } catch (const std::exception&) {
        }
    }
    m_ftp.Close(); // raises the closing steps when the socket was still open
}

void TFtpApply::ftpFailure(bool& handled, TCmdType type)
{
    if (m_renaming) {
        m_renameRefused = true;
        handled = true;
        return;
    }
    showFailure();
    const QByteArray line = failureLine(type);
    if (!line.isEmpty())
        addLine(line);
    if (type == net::cmdChangeDir && m_job && m_job->makeDirIfNeeded && !m_recovering) {
        m_folderMissing = true; // changeToFolder makes it
        handled = true;
    }
}

void TFtpApply::ftpDisconnect()
{
    emit tryAgainEnabled(true);
    emit animationRunning(false);
    // The outcome is what arrived: both files in place, or not, whatever transactions succeeded.
    emit stillImageShown(m_uploaded);
    if (m_uploaded) {
        emit statusChanged("Transaction sucessful.");
    } else {
        addLine("Disconnect: Not successful");
        if (!m_failureShown) // a failed step keeps its "FTP Transaction Failed."
            emit statusChanged("Disconnected.");
    }
    if (m_ftp.Tag == 1)
        return;
    const QByteArray rule(kClosingRuleWidth, '=');
    addLine(QByteArray());
    addLine(rule);
    if (m_uploaded) {
        addLine(" Password protection has been applied.");
        addLine(QByteArray());
    }
    addLine(" Click Next to go back to Step 1.");
    addLine(rule);
    m_ftp.Tag = 1;
    emit progressChanged("Click next to edit user list.");
    emit cancelEnabled(false);
    emit closed();
}

} // namespace bramik
