/*
 * Runs a private Apache httpd for tests and talks HTTP to it. start() checks the binary, the
 * temporary server root and the document root, then hands startOnce() to StartOnFreePort.
 * startOnce() picks a port, writes the configuration that configText() builds, launches httpd and
 * probes the port until it answers or the process exits. get() sends one HTTP/1.0 request to that
 * port and splits the reply into status, headers and body; errorLog() and the merged process
 * output go into start failure messages.
 */
#include "support/ApacheServer.h"
#include "support/PeerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramik::test {

namespace {
// Bounds both the wait for the process to start and the wait for its port to accept connections.
constexpr int kStartTimeoutMs = 20000;

bool runningAsRoot() { return ::geteuid() == 0; }

// Paths go into the configuration between double quotes.
QByteArray quoted(const QString& path) { return '"' + QFile::encodeName(path) + '"'; }

// The first folder from path up to "/" that users other than its owner cannot enter; empty when
// there is none. httpd's workers run as www-data and need to walk down to the document root.
QString firstClosedFolder(const QString& path)
{
    QString folder = QDir(path).absolutePath();
    for (;;) {
        struct stat info {};
        // A folder that cannot be stat'ed counts as closed too. For /home/u/docs with /home/u at
        // mode 0700, this returns /home/u.
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return folder;
        // Stops at the root: every folder from path up to "/" lets others enter.
        if (folder == QLatin1String("/"))
            return {};
        // Moves one level up, e.g. "/srv/www" becomes "/srv" and "/srv" becomes "/".
        folder = QFileInfo(folder).path();
    }
}
}

QByteArray THttpReply::header(const QByteArray& name) const
{
    // Each line keeps its trailing CR after the split on LF; trimmed() removes it from both name
    // and value.
    for (const QByteArray& line : headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // colon > 0 skips lines with no colon and lines that begin with one.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

TApacheServer::TApacheServer(QString documentRoot, QByteArray allowOverride)
    : m_documentRoot(QDir(documentRoot).absolutePath())
    , m_allowOverride(std::move(allowOverride))
{
    // Output and errors share one channel, so a single readAll() in startOnce() gets both for the
    // failure message.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // httpd gets a process group of its own, so that stop() can reach its workers too, and is told
    // to stop should the test process die without running its destructors.
    m_process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
}

TApacheServer::~TApacheServer() { stop(); }

QByteArray TApacheServer::configText() const
{
    const QString root = m_serverRoot.path();
    const QByteArray modules = kModuleFolder;
    QByteArray text;
    // Every path here lies inside the temporary folder, so each server keeps its pid, logs and
    // mutexes to itself.
    text += "ServerRoot " + quoted(root) + "\n";
    text += "ServerName 127.0.0.1\n";
    text += "Listen 127.0.0.1:" + QByteArray::number(m_port) + "\n";
    text += "PidFile " + quoted(root + QLatin1String("/httpd.pid")) + "\n";
    text += "ErrorLog " + quoted(root + QLatin1String("/error.log")) + "\n";
    text += "LogLevel info\n";
    text += "DefaultRuntimeDir " + quoted(root + QLatin1String("/run")) + "\n";
    text += "Mutex file:" + QFile::encodeName(root + QLatin1String("/run")) + " default\n";
    // mpm_prefork supplies the worker pool sized below; the auth modules back the AuthConfig
    // .htaccess files; alias, autoindex and dir back the directives the header allows with "All".
    for (const char* module : {"mpm_prefork", "authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                              "alias", "autoindex", "dir"})
        text += QByteArray("LoadModule ") + module + "_module " + modules + "/mod_" + module + ".so\n";
    // Started as root, httpd would refuse to serve as root; www-data is what Debian's own setup uses.
    if (runningAsRoot())
        text += "User www-data\nGroup www-data\n";
    // A small fixed pool of workers, enough for tests that send a few requests at once.
    text += "StartServers 2\nMinSpareServers 1\nMaxSpareServers 4\nMaxRequestWorkers 8\n";
    // One request per connection, which matches get() reading until the server closes.
    text += "KeepAlive Off\nTimeout 30\n";
    text += "DocumentRoot " + quoted(m_documentRoot) + "\n";
    // Everything is denied first, and only the document root is granted below.
    text += "<Directory />\n"
            "    AllowOverride None\n"
            "    Require all denied\n"
            "</Directory>\n";
    text += "<Directory " + quoted(m_documentRoot) + ">\n"
            "    AllowOverride " + m_allowOverride + "\n"
            "    Require all granted\n"
            "</Directory>\n";
    // As in Debian's stock configuration: .htaccess and .htpasswd are never served.
    text += "<Files \".ht*\">\n"
            "    Require all denied\n"
            "</Files>\n";
    // Appended last, so extra lines can follow and build on every generated directive.
    text += m_extraConfig;
    return text;
}

bool TApacheServer::start(QString* error)
{
    // A running server is left as it is, along with its port.
    if (isRunning())
        return true;
    if (!QFileInfo(QLatin1String(kBinary)).isExecutable()) {
        *error = QStringLiteral("%1 is missing: install the apache2 package (apt-get install apache2 apache2-utils)")
                     .arg(QLatin1String(kBinary));
        return false;
    }
    if (!m_serverRoot.isValid()) {
        *error = QStringLiteral("cannot make a temporary folder for httpd: %1").arg(m_serverRoot.errorString());
        return false;
    }
    if (!QFileInfo(m_documentRoot).isDir()) {
        *error = QStringLiteral("the document root %1 is not a folder").arg(m_documentRoot);
        return false;
    }
    // Only as root do the workers run as www-data and need every folder up to the document root to
    // be enterable.
    if (runningAsRoot()) {
        const QString closed = firstClosedFolder(m_documentRoot);
        if (!closed.isEmpty()) {
            *error = QStringLiteral("www-data cannot enter %1 on the way to the document root %2 (chmod o+x)")
                         .arg(closed, m_documentRoot);
            return false;
        }
    }
    // The workers open the mutex files under their own user.
    QFile::setPermissions(m_serverRoot.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                   | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                   | QFile::ExeOther);
    QDir(m_serverRoot.path()).mkpath(QStringLiteral("run"));
    // The run folder gets the same mode as the server root.
    QFile::setPermissions(m_serverRoot.filePath(QStringLiteral("run")),
                          QFile::permissions(m_serverRoot.path()));

    // startOnce() reports through its flag whether httpd exited because the chosen port was
    // already in use.
    return StartOnFreePort([this](QString* e, bool* taken) { return startOnce(e, taken); }, error);
}

bool TApacheServer::startOnce(QString* error, bool* portTaken)
{
    // A port of 0 means FreeLocalPort found none.
    m_port = FreeLocalPort();
    if (m_port == 0) {
        *error = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    const QString configPath = m_serverRoot.filePath(QStringLiteral("httpd.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate) || config.write(configText()) < 0) {
        *error = QStringLiteral("cannot write %1: %2").arg(configPath, config.errorString());
        return false;
    }
    config.close();
    // Removes the log of an earlier attempt, so errorLog() shows only this run's messages.
    QFile::remove(m_serverRoot.filePath(QStringLiteral("error.log")));

    // -DFOREGROUND keeps httpd from detaching, so the QProcess still tracks the server itself.
    m_process.start(QLatin1String(kBinary), {QStringLiteral("-f"), configPath, QStringLiteral("-DFOREGROUND")});
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("%1 did not start: %2").arg(QLatin1String(kBinary), m_process.errorString());
        return false;
    }

    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        // Success is the first accepted connection; the probe socket is closed when it leaves
        // scope.
        if (probe.waitForConnected(200))
            return true;
        // Doubles as the pause between attempts.
        if (m_process.waitForFinished(100) || m_process.state() == QProcess::NotRunning)
            break;
    }

    // Read before stop(), which would leave the process not running in every case.
    const bool exited = m_process.state() == QProcess::NotRunning;
    // Output is read after stop(), so it holds everything httpd wrote before ending.
    stop();
    const QString output = QString::fromLocal8Bit(m_process.readAll());
    const QString log = errorLog();
    *portTaken = exited && (output + log).contains(QLatin1String("Address already in use"));
    *error = QStringLiteral("%1 -f %2 %3 on 127.0.0.1:%4.\n--- output ---\n%5\n--- error log ---\n%6")
                 .arg(QLatin1String(kBinary), configPath,
                      exited ? QStringLiteral("exited (code %1)").arg(m_process.exitCode())
                             : QStringLiteral("did not answer within %1 ms").arg(kStartTimeoutMs),
                      QString::number(m_port), output, log);
    return false;
}

void TApacheServer::stop() { StopPeer(m_process, true); }

QString TApacheServer::errorLog() const
{
    QFile log(m_serverRoot.filePath(QStringLiteral("error.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no error log)");
    return QString::fromLocal8Bit(log.readAll());
}

THttpReply TApacheServer::get(const QByteArray& path, const std::optional<TBasicCredentials>& credentials,
                              int timeoutMs) const
{
    THttpReply reply;
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    // Connecting uses up part of the same deadline that the read loop below draws on.
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        reply.error = QStringLiteral("cannot connect to 127.0.0.1:%1: %2").arg(m_port).arg(socket.errorString());
        return reply;
    }
    // HTTP/1.0: the server closes the connection after the response and sends no chunked body.
    QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) + "\r\n";
    if (credentials)
        request += "Authorization: Basic " + (credentials->user + ':' + credentials->password).toBase64() + "\r\n";
    request += "\r\n";
    socket.write(request);

    QByteArray response;
    // HTTP/1.0 without keep-alive: the response is complete only once the server closes the
    // connection.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            response += socket.readAll();
    }
    // Bytes that arrived together with the close are still in the buffer.
    response += socket.readAll();
    // A socket that is still connected here means the deadline expired before the server closed.
    if (socket.state() == QAbstractSocket::ConnectedState) {
        reply.error = QStringLiteral("no complete response to GET %1 within %2 ms")
                          .arg(QString::fromLatin1(path))
                          .arg(timeoutMs);
        return reply;
    }

    const qsizetype statusEnd = response.indexOf("\r\n");
    const qsizetype headersEnd = response.indexOf("\r\n\r\n");
    const QList<QByteArray> statusLine = response.left(statusEnd).split(' ');
    bool isNumber = false;
    // Reads status 401 from "HTTP/1.1 401 Unauthorized". The split yields at least one element, so
    // statusLine[0] below always exists.
    const int status = statusLine.size() >= 2 ? statusLine[1].toInt(&isNumber) : 0;
    if (statusEnd < 0 || headersEnd < 0 || !statusLine[0].startsWith("HTTP/") || !isNumber) {
        reply.error = QStringLiteral("not an HTTP response to GET %1: %2")
                          .arg(QString::fromLatin1(path), QString::fromLatin1(response.left(200)));
        return reply;
    }
    reply.status = status;
    // For "HTTP/1.0 200 OK\r\nA: b\r\n\r\nx": statusEnd is 15 and headersEnd is 21, so headers =
    // mid(17, 6) = "A: b\r\n" and body = mid(25) = "x". With no headers at all, both ends are 15
    // and headers is empty.
    reply.headers = response.mid(statusEnd + 2, headersEnd + 2 - (statusEnd + 2));
    reply.body = response.mid(headersEnd + 4);
    return reply;
}

} // namespace bramik::test
