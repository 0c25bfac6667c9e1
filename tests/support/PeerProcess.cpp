/*
 * Shared plumbing for test peers: a port is found by binding and releasing it, a start routine is
 * retried while it reports a taken port, and a peer is stopped by signals sent to its PID.
 */
#include "support/PeerProcess.h"

#include <QHostAddress>
#include <QTcpServer>

#include <signal.h>

namespace bramik::test {

quint16 FreeLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

bool StartOnFreePort(const std::function<bool(QString* error, bool* portTaken)>& startOnce, QString* error)
{
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        bool portTaken = false;
        if (startOnce(error, &portTaken))
            return true;
        // Any failure other than a taken port, or the third attempt's failure, ends the retries
        // with the error startOnce left.
        if (!portTaken || attempt == kAttempts)
            return false;
    }
}

void StopPeer(QProcess& process, bool group, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    const pid_t pid = static_cast<pid_t>(process.processId());
    ::kill(pid, SIGTERM);
    if (!process.waitForFinished(timeoutMs)) {
        ::kill(group ? -pid : pid, SIGKILL);
        process.waitForFinished(timeoutMs);
    }
}

} // namespace bramik::test
