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

bool TFtpServer::start(QString* error)
{
    if (!QFileInfo(QLatin1String(kPython)).isExecutable()) {
        *error = QStringLiteral("%1 is missing: install python3 and python3-pyftpdlib").arg(QLatin1String(kPython));
        return false;
    }
    QStringList arguments { scriptPath() };
    if (m_options.refuseRename)
        arguments << QStringLiteral("--no-rename");
    if (m_options.dropStorAfter >= 0)
        arguments << QStringLiteral("--drop-stor-after") << QString::number(m_options.dropStorAfter);
    // After "--" a password may begin with "-".
    arguments << QStringLiteral("--") << m_root << QString::fromUtf8(m_user) << QString::fromUtf8(m_password);
    m_process.start(QLatin1String(kPython), arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("%1 did not start: %2").arg(QLatin1String(kPython), m_process.errorString());
        return false;
    }

    // The script binds a free port itself and names it on its first line.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (m_process.waitForReadyRead(100))
            out += m_process.readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (line.startsWith("PORT "))
        m_port = static_cast<quint16>(line.mid(5).toUInt());
    while (m_port != 0 && !deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200)) {
            probe.waitForReadyRead(2000); // the greeting, so the probe leaves nothing half-done
            return true;
        }
        if (m_process.waitForFinished(50))
            break;
    }
    stop();
    *error = QStringLiteral("the FTP server (%1 %2) did not answer:\n%3\n%4")
                 .arg(QLatin1String(kPython), arguments.join(QLatin1Char(' ')), QString::fromUtf8(out), output());
    return false;
}

void TFtpServer::stop() { StopPeer(m_process); }

QString TFtpServer::output()
{
    m_stderr += m_process.readAllStandardError();
    return QString::fromUtf8(m_stderr);
}

} // namespace bramik::test
