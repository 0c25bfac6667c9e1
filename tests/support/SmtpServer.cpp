/*
 * Runs the Python SMTP script as a child process in a private temporary folder. start makes a
 * certificate once, then launches the script on probed ports until it prints READY, retrying only
 * when it exited over an address in use. Accepted messages are .eml files with matching .env
 * envelope files in the mail folder, which received parses. The merged output is kept for error
 * texts and output().
 */
#include "support/SmtpServer.h"
#include "support/PeerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace bramik::test {

namespace {
constexpr int kStartTimeoutMs = 20000;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

TSmtpServer::TSmtpServer(TSmtpServerOptions options) : m_options(std::move(options))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the program starts, so the server gets SIGTERM if the test process
    // dies without stopping it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

TSmtpServer::~TSmtpServer() { stop(); }

QString TSmtpServer::certificateFile() const { return m_root.filePath(QStringLiteral("cert.pem")); }

bool TSmtpServer::makeCertificate(QString* error)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"), QStringLiteral("-keyout"),
                   m_root.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"), certificateFile()});
    if (!openssl.waitForFinished(kStartTimeoutMs) || openssl.exitCode() != 0) {
        *error = QStringLiteral("openssl req failed: %1 %2").arg(openssl.errorString(),
                                                                 QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

bool TSmtpServer::start(QString* error)
{
    // A running server is left as it is and counts as started.
    if (m_process.state() != QProcess::NotRunning)
        return true;
    if (!m_root.isValid()) {
        *error = QStringLiteral("cannot make a temporary folder: %1").arg(m_root.errorString());
        return false;
    }
    QDir(m_root.path()).mkpath(QStringLiteral("mail"));
    // The certificate survives stop and start, so a restart reuses it.
    if (m_options.tls && !QFile::exists(certificateFile()) && !makeCertificate(error))
        return false;
    return StartOnFreePort([this](QString* e, bool* taken) { return startOnce(e, taken); }, error);
}

bool TSmtpServer::startOnce(QString* error, bool* portTaken)
{
    m_port = FreeLocalPort();
    if (m_port == 0) {
        *error = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    QStringList arguments{QStringLiteral(BRAMIK_SMTP_SERVER_SCRIPT), QStringLiteral("--port"), QString::number(m_port),
                          QStringLiteral("--folder"), m_root.filePath(QStringLiteral("mail"))};
    if (!m_options.user.isEmpty())
        arguments << QStringLiteral("--user") << QString::fromUtf8(m_options.user) << QStringLiteral("--password")
                  << QString::fromUtf8(m_options.password);
    if (m_options.tls)
        arguments << QStringLiteral("--cert") << certificateFile() << QStringLiteral("--key")
                  << m_root.filePath(QStringLiteral("key.pem"));
    if (!m_options.offerAuth)
        arguments << QStringLiteral("--no-auth");
    for (const QByteArray& address : m_options.refuse)
        arguments << QStringLiteral("--refuse") << QString::fromUtf8(address);

    // Output from an earlier failed attempt is dropped, so the READY check and the error text see
    // only this run.
    m_output.clear();
    m_process.start(QLatin1String(kPython), arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("%1 did not start: %2").arg(QLatin1String(kPython), m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Polls in 100 ms steps until READY shows, the process exits, or 20 s pass.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(100);
        m_output += m_process.readAll();
        if (m_output.contains("READY\n"))
            return true;
    }
    // Only an exit whose output says the address is in use counts as a taken port; a server that
    // hangs without READY is stopped and never retried.
    const bool exited = m_process.state() == QProcess::NotRunning;
    stop();
    m_output += m_process.readAll();
    *portTaken = exited && m_output.contains("Address already in use");
    *error = QStringLiteral("the SMTP server on 127.0.0.1:%1 %2:\n%3")
                 .arg(m_port)
                 .arg(exited ? QStringLiteral("exited") : QStringLiteral("did not get ready"),
                      QString::fromLocal8Bit(m_output));
    return false;
}

void TSmtpServer::stop() { StopPeer(m_process); }

QString TSmtpServer::output() const
{
    // m_output is mutable so that this const read can drain what the process wrote since the last
    // read.
    m_output += const_cast<QProcess&>(m_process).readAll();
    return QString::fromLocal8Bit(m_output);
}

QList<TReceivedMail> TSmtpServer::received() const
{
    QList<TReceivedMail> mails;
    const QDir folder(m_root.filePath(QStringLiteral("mail")));
    // Sorted by file name; a missing .env file leaves the envelope fields at their defaults.
    for (const QString& name : folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        TReceivedMail mail;
        mail.data = readFile(folder.filePath(name));
        const QByteArray envelope = readFile(folder.filePath(name.chopped(4) + QLatin1String(".env")));
        for (QByteArray line : envelope.split('\n')) {
            line = line.trimmed();
            // "MAIL FROM:<" is 11 bytes and "RCPT TO:<" is 9; chopped(1) drops the closing angle
            // bracket.
            if (line.startsWith("MAIL FROM:<"))
                mail.mailFrom = line.mid(11).chopped(1);
            else if (line.startsWith("RCPT TO:<"))
                mail.rcptTo << line.mid(9).chopped(1);
            else if (line.startsWith("TLS:"))
                mail.tls = line.mid(4) == "yes";
            else if (line.startsWith("AUTH:"))
                mail.authUser = line.mid(5);
        }
        mails << mail;
    }
    return mails;
}

} // namespace bramik::test
