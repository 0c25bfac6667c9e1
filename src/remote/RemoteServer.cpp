/*
 * Ties the HTTP server to the remote dispatcher, passing every accepted request to
 * httpsCommandGet. It turns settings into a stop, a settings-only update of a running server, or a
 * fresh start on a port. Each of these paths hands the dispatcher the new settings.
 */
#include "remote/RemoteServer.h"

#include "base/Settings.h"
#include "base/Trace.h"
#include "remote/ModelThread.h"
#include "remote/RemoteKey.h"

namespace bramik {

QString WebServerPortProblem(int port)
{
    const QString problem = PortProblem(port, QStringLiteral("The setting webServerPort"));
    // PortProblem gives an empty text when the port is usable, and that empty text is passed
    // through unchanged.
    return problem.isEmpty() ? problem : problem + QStringLiteral(" The remote management server was not started.");
}

// m_dispatcher is declared before m_http, so it exists before the handler lambda can reach it and
// is destroyed after it.
TRemoteServer::TRemoteServer(TRemoteHost host, THttpLimits limits)
    : m_dispatcher(std::move(host))
    , m_http([this](const THttpRequest& request, THttpReply& reply) { m_dispatcher.httpsCommandGet(request, reply); },
             limits)
{
}

TRemoteServer::~TRemoteServer() { stop(); }

QString TRemoteServer::applySettings(const TSettings& settings)
{
    if (!settings.enableWebServer) {
        m_dispatcher.setSettings(TRemoteSettings::From(settings));
        stop();
        return {};
    }
    const QString portProblem = WebServerPortProblem(settings.webServerPort);
    if (!portProblem.isEmpty()) {
        m_dispatcher.setSettings(TRemoteSettings::From(settings));
        stop();
        trace(portProblem);
        return portProblem;
    }
    const auto port = static_cast<std::uint16_t>(settings.webServerPort); // in range, checked above
    // When the server is already running on the same port, the listener is kept and only the key
    // is checked again; the server stops if the key became unusable.
    if (isRunning() && this->port() == port) {
        const QString problem = RemoteKeyProblem(settings.webAuthKey);
        if (!problem.isEmpty())
            stop();
        m_dispatcher.setSettings(TRemoteSettings::From(settings));
        return problem;
    }
    return startOn(settings, port);
}

QString TRemoteServer::startOn(const TSettings& settings, std::uint16_t port)
{
    m_dispatcher.setSettings(TRemoteSettings::From(settings));
    const QString problem = RemoteKeyProblem(settings.webAuthKey);
    if (!problem.isEmpty()) {
        stop();
        trace(problem);
        return problem;
    }
    try {
        // A failure to bind is returned as text, not thrown. The trace then prints m_http.port(),
        // which for port 0 is the port actually taken.
        m_http.start(m_address, port);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    trace(QStringLiteral("HTTP server listening on port %1").arg(m_http.port()));
    return {};
}

void TRemoteServer::stop()
{
    // Requests waiting for the model thread are let go first: stop() may run on that very thread.
    TModelThread* modelThread = m_dispatcher.host().modelThread;
    if (modelThread)
        modelThread->close();
    m_http.stop();
    // Reopened afterwards so that the model thread serves requests again once the server is
    // started anew.
    if (modelThread)
        modelThread->reopen();
}

} // namespace bramik
