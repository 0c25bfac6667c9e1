// The HTTP server over real sockets on 127.0.0.1: what a handler sees and sends, the limits, and
// starting, stopping and moving the listener.
#include "net/HttpServer.h"
#include "support/RawHttp.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <semaphore>
#include <stdexcept>

using namespace bramik;
using namespace bramik::test;

namespace {

// Echoes the request line as the body; "/reason" sets a reason of its own, "/throw" fails,
// "/late-throw" fails after writing.
void echo(const THttpRequest& request, THttpReply& reply)
{
    // Targets are matched by prefix, so any target that begins with "/throw" fails as well.
    // "/late-throw" does not begin with "/throw", so the order of these checks does not matter.
    if (request.target.startsWith("/throw"))
        throw std::runtime_error("it <broke>");
    if (request.target.startsWith("/late-throw")) {
        // write() sends the reply before the exception is thrown. This lets failingHandler check
        // that the error text follows a reply that is already on the wire.
        reply.setBody("first;");
        reply.write();
        throw std::runtime_error("then it broke");
    }
    if (request.target.startsWith("/reason")) {
        reply.status = 299;
        // The reason contains CRLF on purpose. requestLineAndReason expects the CR and the LF to
        // arrive as one space each and no X-Injected header to appear.
        reply.reason = "Custom Words\r\nX-Injected: 1";
    }
    // The body length in bytes. For the POST row, "a=1&b=2" gives 7.
    reply.headers.emplace_back("X-Body-Size", QByteArray::number(request.body.size()));
    // The request line without its CRLF becomes the body, so "GET /one HTTP/1.1" gives a body of
    // 17 bytes, and keepAliveAndHead checks that number as the Content-Length.
    reply.setBody(request.requestLine);
}

} // namespace

// Each slot builds its own server on port 0, so the system picks a free port and the tests never
// share state.
class TstHttpServer : public QObject {
    Q_OBJECT
private slots:
    void requestLineAndReason_data();
    void requestLineAndReason();
    void badRequests_data();
    void badRequests();
    void failingHandler();
    void keepAliveAndHead();
    void slowClientMeetsDeadline();
    void connectionCap();
    void replyBeforeWorkEnds();
    void startStopAndPortChange();
};

void TstHttpServer::requestLineAndReason_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("body");

    // The percent escapes and the mixed case come back byte for byte, so the handler receives the
    // request line as sent, with nothing decoded.
    QTest::newRow("line as sent") << QByteArray("GET /a%20b?x=1&Y=%41 HTTP/1.0\r\n\r\n") << 200 << QByteArray("OK")
                                  << QByteArray("GET /a%20b?x=1&Y=%41 HTTP/1.0");
    // The expected body shows that GetRequest builds an HTTP/1.1 request line.
    QTest::newRow("reason of its own, no line break") << GetRequest("/reason") << 299
                                                      << QByteArray("Custom Words  X-Injected: 1")
                                                      << QByteArray("GET /reason HTTP/1.1");
    QTest::newRow("post body") << PostRequest("/form", "a=1&b=2") << 200 << QByteArray("OK")
                               << QByteArray("POST /form HTTP/1.1");
}

void TstHttpServer::requestLineAndReason()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, body);
    THttpServer server(echo);
    // Port 0 lets the system choose the port; server.port() then reports the one actually bound.
    server.start("127.0.0.1", 0);
    const TRawResponse r = RawExchange(server.port(), request);
    QCOMPARE(r.status, status);
    QCOMPARE(r.reason, reason);
    QCOMPARE(r.body, body);
    // Checked on every row, not only on the reason row.
    QVERIFY(r.header("X-Injected").isEmpty());
    if (request.startsWith("POST"))
        QCOMPARE(r.header("X-Body-Size"), QByteArray("7"));
}

void TstHttpServer::badRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    QTest::newRow("garbage") << QByteArray("HELLO THERE\r\n\r\n") << 400;
    QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nBroken header\r\n\r\n") << 400;
    QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("bad version") << QByteArray("GET / HTTP/x\r\n\r\n") << 400;
    // No limits are passed, so the defaults apply. The 20000-byte target pushes the head past the
    // header cap, which gives 431.
    QTest::newRow("headers over the cap") << "GET /?" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n" << 431;
    // Only 1000 bytes of body follow, so the 413 has to come from the declared Content-Length
    // before the body arrives.
    QTest::newRow("body over the cap") << "POST / HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + QByteArray(1000, 'b')
                                       << 413;
    QTest::newRow("other method") << QByteArray("DELETE / HTTP/1.1\r\n\r\n") << 501;
}

void TstHttpServer::badRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    THttpServer server(echo);
    server.start("127.0.0.1", 0);
    const TRawResponse r = RawExchange(server.port(), request, 10000, true);
    QCOMPARE(r.status, status);
    // After every error the server closes the connection, and the last check shows that it still
    // accepts new ones.
    QVERIFY(r.closed);
    // The server goes on.
    QCOMPARE(RawExchange(server.port(), GetRequest("/after")).body, QByteArray("GET /after HTTP/1.1"));
}

void TstHttpServer::failingHandler()
{
    THttpServer server(echo);
    server.start("127.0.0.1", 0);
    // A thrown exception becomes a 500 whose body is the exception text as it stands, "<broke>"
    // included.
    const TRawResponse r = RawExchange(server.port(), GetRequest("/throw"));
    QCOMPARE(r.status, 500);
    QCOMPARE(r.body, QByteArray("it <broke>"));
    QVERIFY(r.header("Content-Type").startsWith("text/plain"));
    // After a reply was written, the message follows it on the connection.
    const TRawResponse late = RawExchange(server.port(), GetRequest("/late-throw"));
    // The status stays 200 because it was sent before the throw; the error text is simply appended
    // to the body.
    QCOMPARE(late.status, 200);
    QCOMPARE(late.body, QByteArray("first;then it broke"));
}

void TstHttpServer::keepAliveAndHead()
{
    THttpServer server(echo);
    server.start("127.0.0.1", 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    // Three requests go out pipelined in one write. The last one asks for Connection: close, so
    // the server ends the connection, which also ends the read loop.
    socket.write("GET /one HTTP/1.1\r\nHost: x\r\n\r\nHEAD /two HTTP/1.1\r\nHost: x\r\n\r\n"
                 "GET /three HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray raw;
    // Reads until the peer disconnects or 5 seconds pass with no data. The readAll after the loop
    // collects bytes that arrived along with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        raw += socket.readAll();
    raw += socket.readAll();
    QCOMPARE(raw.count("HTTP/1.1 200 OK"), 3);
    // The second status line follows the first body directly, so that body was exactly 17 bytes
    // with nothing after it.
    QVERIFY(raw.contains("Content-Length: 17\r\nConnection: keep-alive\r\n\r\nGET /one HTTP/1.1HTTP/1.1"));
    // HEAD: the length of the body it would get, and no body.
    QVERIFY(raw.contains("Content-Length: 18\r\nConnection: keep-alive\r\n\r\nHTTP/1.1 200"));
    QVERIFY(raw.endsWith("Connection: close\r\n\r\nGET /three HTTP/1.1"));
}

void TstHttpServer::slowClientMeetsDeadline()
{
    THttpLimits limits;
    // At 100 ms per byte, ten bytes would take at least 1 second, so an elapsed time under 1500 ms
    // shows that the 400 ms deadline cut the connection off.
    limits.requestDeadline = std::chrono::milliseconds(400);
    THttpServer server(echo, limits);
    server.start("127.0.0.1", 0);
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(slow.waitForConnected(5000));
    QElapsedTimer clock;
    clock.start();
    // A byte at a time, never finishing: the deadline is for the whole request.
    for (int i = 0; i < 10 && slow.state() == QAbstractSocket::ConnectedState; ++i) {
        slow.write("G");
        slow.waitForBytesWritten(100);
        QTest::qWait(100);
    }
    slow.waitForDisconnected(2000);
    QCOMPARE(slow.state(), QAbstractSocket::UnconnectedState);
    QVERIFY2(clock.elapsed() < 1500, QByteArray::number(clock.elapsed()).constData());
    // Dropping the slow client leaves the server able to serve others.
    QCOMPARE(RawExchange(server.port(), GetRequest("/ok")).status, 200);
}

void TstHttpServer::connectionCap()
{
    THttpLimits limits;
    // Two idle connections, a and b, fill this cap.
    limits.maxConnections = 2;
    THttpServer server(echo, limits);
    server.start("127.0.0.1", 0);
    QTcpSocket a, b;
    for (QTcpSocket* s : { &a, &b }) {
        s->connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(s->waitForConnected(5000));
    }
    // QTRY retries because the server counts a connection some time after the client's connect
    // returns.
    QTRY_COMPARE(server.openConnections(), 2);
    const TRawResponse third = RawExchange(server.port(), GetRequest("/third"));
    // The third client gets 503 at once instead of being queued.
    QCOMPARE(third.status, 503);
    a.abort();
    // Aborting one client frees a slot once the server has noticed the close.
    QTRY_COMPARE(server.openConnections(), 1);
    QCOMPARE(RawExchange(server.port(), GetRequest("/fourth")).status, 200);
}

void TstHttpServer::replyBeforeWorkEnds()
{
    // The count starts at 0, so acquire() blocks the handler until the test thread releases it
    // after reading. This needs the handler to run on a thread other than the test's.
    std::binary_semaphore clientHasIt(0);
    std::atomic<bool> workDone { false };
    THttpServer server([&](const THttpRequest&, THttpReply& reply) {
        reply.setBody("early");
        reply.write();
        // The work after the reply waits until the client has read it.
        clientHasIt.acquire();
        workDone = true;
    });
    server.start("127.0.0.1", 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(GetRequest("/x"));
    QByteArray raw;
    // Stops as soon as the body has arrived, without waiting for the connection to close.
    while (!raw.contains("early") && socket.waitForReadyRead(5000))
        raw += socket.readAll();
    QVERIFY(raw.startsWith("HTTP/1.1 200 OK\r\n"));
    // The body ends right after the blank line, with no chunk framing or length.
    QVERIFY(raw.endsWith("\r\n\r\nearly"));
    // The client read the reply while the handler was still blocked.
    QVERIFY(!workDone);
    clientHasIt.release();
    // An early reply has no length: the connection ends when the handler does.
    QVERIFY(socket.waitForDisconnected(5000));
    QVERIFY(workDone);
}

void TstHttpServer::startStopAndPortChange()
{
    THttpServer server(echo);
    QVERIFY(!server.isRunning());
    server.start("127.0.0.1", 0);
    const quint16 first = server.port();
    QVERIFY(first != 0);
    // An idle keep-alive client does not hold up stop().
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, first);
    QVERIFY(idle.waitForConnected(5000));

    // Calling start on a running server rebinds it, and the old port stops listening.
    server.start("127.0.0.1", 0); // moves to a new port
    const quint16 second = server.port();
    QVERIFY(second != first);
    // The old port is expected to give status 0, because no HTTP response is read from it.
    QCOMPARE(RawExchange(first, GetRequest("/"), 2000).status, 0);
    QCOMPARE(RawExchange(second, GetRequest("/"), 2000).status, 200);

    // A port in use is a clear error.
    THttpServer other(echo);
    // second is still bound by server, so binding it again throws.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, other.start("127.0.0.1", second));

    QElapsedTimer clock;
    clock.start();
    // Must return within 2 seconds even though the idle keep-alive client is still connected.
    server.stop();
    QVERIFY(clock.elapsed() < 2000);
    // A second stop on a stopped server returns without error and leaves it stopped.
    server.stop();
    QVERIFY(!server.isRunning());
    QCOMPARE(RawExchange(second, GetRequest("/"), 2000).status, 0);
    // The same port can be bound again right after stop().
    server.start("127.0.0.1", second);
    QCOMPARE(RawExchange(second, GetRequest("/again"), 2000).body, QByteArray("GET /again HTTP/1.1"));
}

QTEST_GUILESS_MAIN(TstHttpServer)
#include "tst_httpserver.moc"
