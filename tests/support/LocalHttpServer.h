#pragma once
// A tiny HTTP server on a free 127.0.0.1 port, run by the test's own event loop: each path answers
// with what its handler returns (a whole response), or never when the handler returns nothing.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

#include <functional>
#include <map>

class QTcpSocket;

namespace bramik::test {

class TLocalHttpServer : public QObject {
public:
    // The request head (request line and headers) and the connection; returns the response.
    using THandler = std::function<QByteArray(const QByteArray& head, QTcpSocket& connection)>;

    TLocalHttpServer();
    bool listen(); // on a free port of 127.0.0.1
    quint16 port() const { return m_server.serverPort(); }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

    void route(const QByteArray& path, THandler handler) { m_routes[path] = std::move(handler); }
    // A fixed answer: status line text ("200 OK"), extra header lines (each ending CR LF), body.
    void answer(const QByteArray& path, const QByteArray& status, const QByteArray& body,
                const QByteArray& headers = QByteArray());
    void silent(const QByteArray& path); // accepts the request and never answers

    const QList<QByteArray>& requests() const { return m_requests; } // request heads, in order

    static QByteArray response(const QByteArray& status, const QByteArray& body, const QByteArray& headers = {});

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    std::map<QByteArray, THandler> m_routes;
    QList<QByteArray> m_requests;
};

} // namespace bramik::test
