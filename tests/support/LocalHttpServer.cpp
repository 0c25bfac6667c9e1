#include "support/LocalHttpServer.h"

#include <QTcpSocket>

namespace bramik::test {

TLocalHttpServer::TLocalHttpServer()
{
    // Sockets are parented to the server, so they are deleted with it.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

// Port 0 lets the system pick a free port.
bool TLocalHttpServer::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

QByteArray TLocalHttpServer::response(const QByteArray& status, const QByteArray& body, const QByteArray& headers)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

void TLocalHttpServer::answer(const QByteArray& path, const QByteArray& status, const QByteArray& body,
                              const QByteArray& headers)
{
    route(path, [status, body, headers](const QByteArray& head, QTcpSocket&) {
        // A HEAD answer has the headers of a GET and no body.
        const QByteArray reply = response(status, body, headers);
        // The head ends just after the blank line, so Content-Length still gives the size of the
        // full body.
        return head.startsWith("HEAD ") ? reply.left(reply.indexOf("\r\n\r\n") + 4) : reply;
    });
}

void TLocalHttpServer::silent(const QByteArray& path)
{
    // An empty reply makes serve() write nothing and keep the connection open, so the client waits
    // in vain.
    route(path, [](const QByteArray&, QTcpSocket&) { return QByteArray(); });
}

void TLocalHttpServer::serve(QTcpSocket* socket)
{
    // Partial heads are kept in a socket property between readyRead signals; only the head is
    // used, and any request body is ignored.
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffered", buffered);
        return;
    }
    socket->setProperty("buffered", QByteArray());
    const QByteArray head = buffered.left(end);
    m_requests.append(head);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QByteArray path = requestLine.value(1);
    // The query is stripped before the lookup, so "/a?x=1" finds the route for "/a"; unknown paths
    // get a 404.
    const auto route = m_routes.find(path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?')));
    const QByteArray reply = route == m_routes.end() ? response("404 Not Found", "no such page\n")
                                                     : route->second(head, *socket);
    if (reply.isEmpty())
        return;
    socket->write(reply);
    // One reply per connection, matching the "Connection: close" header.
    socket->disconnectFromHost();
}

} // namespace bramik::test
