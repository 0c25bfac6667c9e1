#include "support/FtpServer.h"
#include "support/PeerProcess.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include <csignal>
#include <sys/prctl.h>

namespace bramik::test {

namespace {
constexpr int kStartTimeoutMs = 20000;

QString scriptPath() { return QStringLiteral(BRAMIK_TEST_SUPPORT_DIR "/ftp_server.py"); }
}

TFtpServer::TFtpServer(QString root, QByteArray user, QByteArray password, Options options)
    : m_root(std::move(root))
    , m_user(std::move(user))
    , m_password(std::move(password))
    , m_options(options)
{
    // Told to stop should the test process die without running its destructors.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Drained as it comes, so that a talkative server never blocks on a full pipe.
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_stderr += m_process.readAllStandardError(); });
}

TFtpServer::~TFtpServer() { stop(); }

namespace {

// Starts script with arguments and reads the port it names on its first output line ("PORT n");
// when probeGreeting is set, waits until that port accepts a connection and greets.
bool startScript(QProcess& process, const QStringList& arguments, bool probeGreeting, quint16* port, QString* error)
{
    const QLatin1String python(TFtpServer::kPython);
    if (!QFileInfo(python).isExecutable()) {
        *error = QStringLiteral("%1 is missing: install python3 and python3-pyftpdlib").arg(python);
        return false;
    }
    process.start(python, arguments);
    if (!process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("%1 did not start: %2").arg(python, process.errorString());
        return false;
    }

    // The script binds a free port itself and names it on its first line.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
        if (process.waitForReadyRead(100))
            out += process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (line.startsWith("PORT "))
        *port = static_cast<quint16>(line.mid(5).toUInt());
    while (*port != 0 && !deadline.hasExpired()) {
        if (!probeGreeting)
            return true;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, *port);
        if (probe.waitForConnected(200)) {
            probe.waitForReadyRead(2000); // the greeting, so the probe leaves nothing half-done
            return true;
        }
        if (process.waitForFinished(50))
            break;
    }
    *error = QStringLiteral("%1 %2 did not answer:\n%3").arg(python, arguments.join(QLatin1Char(' ')), QString::fromUtf8(out));
    return false;
}

} // namespace

bool TFtpServer::start(QString* error)
{
    QStringList arguments { scriptPath() };
    if (m_options.refuseRename)
        arguments << QStringLiteral("--no-rename");
    if (m_options.dropStorAfter >= 0)
        arguments << QStringLiteral("--drop-stor-after") << QString::number(m_options.dropStorAfter);
    if (m_options.keepStorBytes >= 0)
        arguments << QStringLiteral("--keep-stor-bytes") << QString::number(m_options.keepStorBytes);
    if (m_options.refuseDelete)
        arguments << QStringLiteral("--no-delete");
    if (m_options.quotePassword)
        arguments << QStringLiteral("--quote-password");
    // After "--" a password may begin with "-".
    arguments << QStringLiteral("--") << m_root << QString::fromUtf8(m_user) << QString::fromUtf8(m_password);
    if (startScript(m_process, arguments, true, &m_port, error))
        return true;
    stop();
    *error += QLatin1Char('\n') + output();
    return false;
}

void TFtpServer::stop() { StopPeer(m_process); }

QString TFtpServer::output()
{
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

TScriptedFtpPeer::TScriptedFtpPeer(Greeting greeting, qint64 value)
    : m_greeting(greeting)
    , m_value(value)
{
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TScriptedFtpPeer::~TScriptedFtpPeer() { stop(); }

bool TScriptedFtpPeer::start(QString* error)
{
    static const char* const modes[] = { "lines", "line-bytes", "endless", "unended", "wide-lines" };
    const QStringList arguments { QStringLiteral(BRAMIK_TEST_SUPPORT_DIR "/ftp_scripted_peer.py"),
                                  QLatin1String(modes[int(m_greeting)]), QString::number(m_value) };
    // No probe: a probe would only meet the greeting under test.
    if (startScript(m_process, arguments, false, &m_port, error))
        return true;
    stop();
    return false;
}

void TScriptedFtpPeer::stop() { StopPeer(m_process); }

} // namespace bramik::test
