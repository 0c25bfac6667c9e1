#pragma once
// The remote management server as its owner sees it: the HTTP server with httpsCommandGet as its
// handler, switched on and off from the settings.
#include "net/HttpServer.h"
#include "remote/RemoteDispatcher.h"

#include <QString>

namespace bramik {

class TSettings;

// Why the server cannot listen on the port the setting webServerPort names (not 1 to 65535),
// saying that it was not started; empty when it can.
QString WebServerPortProblem(int port);

class TRemoteServer {
public:
    explicit TRemoteServer(TRemoteHost host, THttpLimits limits = {});
    ~TRemoteServer();

    // Where the server listens; every address by default, so that other computers reach it.
    void setListenAddress(const QByteArray& address) { m_address = address; }

    // Server switching: takes the key and mail settings, then listens on webServerPort when
    // enableWebServer is on (re-binding when the port changed) and stops otherwise. The server
    // does not start while the key is empty or the shipped default, nor on a port outside 1 to
    // 65535; the returned text says why, or why the port could not be opened. Empty when all went
    // as the settings ask.
    QString applySettings(const TSettings& settings);
    // Starts on port whatever enableWebServer says (bramik-cli serve); same checks and result.
    // Port 0 takes any free port (the tests' way).
    QString startOn(const TSettings& settings, std::uint16_t port);
    void stop();

    bool isRunning() const { return m_http.isRunning(); }
    std::uint16_t port() const { return m_http.port(); }
    TRemoteDispatcher& dispatcher() { return m_dispatcher; }
    THttpServer& http() { return m_http; }

private:
    TRemoteDispatcher m_dispatcher;
    THttpServer m_http;
    QByteArray m_address = "0.0.0.0";
};

} // namespace bramik
