// The HTTP client, the update check and the network tools' requests against a local HTTP server
// run by this test's event loop.
#include "net/CheckUp.h"
#include "net/HttpClient.h"
#include "net/NetworkTools.h"
#include "support/LocalHttpServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace bramik;
using bramik::test::TLocalHttpServer;

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void init();
    void answers_data();
    void answers();
    void noAnswer_data();
    void noAnswer();
    void staysResponsiveAndKeepsItsLimit();
    void toolRequests();
    void externalIp_data();
    void externalIp();
    void releaseNumber_data();
    void releaseNumber();
    void checkUp_data();
    void checkUp();
    void checkUpStoppedByItsOwner();

private:
    // Joins the server's base address bytes and a path such as "/page", then reads the result as
    // Latin-1 into a URL, so every request in this class goes to the local server.
    QUrl url(const QByteArray& path) const { return QUrl(QString::fromLatin1(m_server->base() + path)); }
    // Replaced by init() before each test function and each data row, which destroys the previous
    // server together with its routes and its log of received requests.
    std::unique_ptr<TLocalHttpServer> m_server;
};

// Qt Test calls this before every test function and every data row, so each case starts on a new
// listening server whose request log is empty.
void TestHttpClient::init()
{
    m_server = std::make_unique<TLocalHttpServer>();
    QVERIFY(m_server->listen());
}

void TestHttpClient::answers_data()
{
    QTest::addColumn<QByteArray>("response"); // the whole answer to /page
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("header"); // name: value expected among the headers

    // Each row pairs the raw bytes the server sends for /page with the status, status line, body
    // and one "name: value" header the reply must show.
    QTest::newRow("200") << TLocalHttpServer::response("200 OK", "hello\n", "Server: Tiny/1.0\r\n") << 200
                         << QByteArray("HTTP/1.1 200 OK") << QByteArray("hello\n") << QByteArray("Server: Tiny/1.0");
    // Content-Length 4 matches the four bytes of "gone".
    QTest::newRow("404 is an answer") << TLocalHttpServer::response("404 Not Found", "gone") << 404
                                      << QByteArray("HTTP/1.1 404 Not Found") << QByteArray("gone")
                                      << QByteArray("Content-Length: 4");
    QTest::newRow("401 is an answer")
        << TLocalHttpServer::response("401 Unauthorized", "who?", "WWW-Authenticate: Basic realm=\"Members\"\r\n") << 401
        << QByteArray("HTTP/1.1 401 Unauthorized") << QByteArray("who?")
        << QByteArray("WWW-Authenticate: Basic realm=\"Members\"");
    QTest::newRow("500 is an answer") << TLocalHttpServer::response("500 Internal Server Error", "") << 500
                                      << QByteArray("HTTP/1.1 500 Internal Server Error") << QByteArray()
                                      << QByteArray("Connection: close");
    // The 302 carries no body, so the expected 200, body and header come from /landed, which
    // answers() registers; "landed here" is 11 bytes, hence Content-Length 11.
    QTest::newRow("redirect followed") << TLocalHttpServer::response("302 Found", "", "Location: /landed\r\n") << 200
                                       << QByteArray("HTTP/1.1 200 OK") << QByteArray("landed here")
                                       << QByteArray("Content-Length: 11");
    // The chunks of 5 and 6 bytes, "hello" and " world", must be joined into the 11-byte body; the
    // zero-length chunk ends the body.
    QTest::newRow("chunked body")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
        << 200 << QByteArray("HTTP/1.1 200 OK") << QByteArray("hello world") << QByteArray("Transfer-Encoding: chunked");
}

void TestHttpClient::answers()
{
    QFETCH(QByteArray, response);
    QFETCH(int, status);
    QFETCH(QByteArray, statusLine);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, header);

    // The route returns the row's bytes as they stand, so rows can send hand-made answers such as
    // the chunked one.
    m_server->route("/page", [response](const QByteArray&, QTcpSocket&) { return response; });
    // Registered in every row, so the redirect row always has a target to follow.
    m_server->answer("/landed", "200 OK", "landed here");
    const THttpClientReply reply = HttpGet(url("/page"));
    QVERIFY2(reply.error.isEmpty(), qPrintable(reply.error));
    QCOMPARE(reply.status, status);
    QVERIFY(reply.answered());
    QCOMPARE(reply.statusLine, statusLine);
    QCOMPARE(reply.body, body);
    // The header is split at its first ": ". For "Server: Tiny/1.0" the colon is at 6, the name
    // "Server" is looked up as "server", and the value is "Tiny/1.0" from position 8.
    const qsizetype colon = header.indexOf(": ");
    QCOMPARE(reply.header(header.left(colon).toLower()), header.mid(colon + 2));
}

void TestHttpClient::noAnswer_data()
{
    // Both {base} and {closed} are replaced in noAnswer(), {closed} by a local port that nobody
    // listens on.
    QTest::addColumn<QString>("address"); // {base} stands for the local server's address
    QTest::addColumn<QString>("error");   // a piece of the error

    QTest::newRow("nobody listening") << QStringLiteral("http://127.0.0.1:{closed}/x") << QStringLiteral("refused");
    QTest::newRow("never answers") << QStringLiteral("{base}/silent") << QStringLiteral("No answer from 127.0.0.1 within");
    QTest::newRow("empty address") << QString() << QStringLiteral("is not a web address");
    QTest::newRow("scheme only") << QStringLiteral("http://") << QStringLiteral("is not a web address");
    QTest::newRow("not http") << QStringLiteral("ftp://127.0.0.1/") << QStringLiteral("is not a web address");
    QTest::newRow("no scheme") << QStringLiteral("www.example.org") << QStringLiteral("is not a web address");
}

void TestHttpClient::noAnswer()
{
    QFETCH(QString, address);
    QFETCH(QString, error);

    m_server->silent("/silent");
    // Listening on port 0 gets a free port from the system; closing it at once leaves a port where
    // a connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    address.replace(QLatin1String("{base}"), QString::fromLatin1(m_server->base()));
    address.replace(QLatin1String("{closed}"), QString::number(closedPort));

    // The 700 ms limit keeps the "never answers" row short; every row must end with status 0, no
    // answer, and an error containing the row's text, ignoring case.
    const THttpClientReply reply = HttpGet(QUrl(address), 700);
    QCOMPARE(reply.status, 0);
    QVERIFY(!reply.answered());
    QVERIFY2(reply.error.contains(error, Qt::CaseInsensitive), qPrintable(reply.error));
}

// While HttpGet waits for /silent, a 20 ms timer must keep firing: about 30 ticks fit in 600 ms,
// and at least 10 are required, so the wait cannot block the caller's event loop.
void TestHttpClient::staysResponsiveAndKeepsItsLimit()
{
    m_server->silent("/silent");
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    const THttpClientReply reply = HttpGet(url("/silent"), 600);
    const qint64 took = clock.elapsed();
    QVERIFY(!reply.answered());
    // 590 leaves 10 ms of slack on the 600 ms limit; 3000 catches a wait that ignores the limit.
    QVERIFY2(took >= 590 && took < 3000, qPrintable(QString::number(took)));
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks))); // the caller's events kept running
}

void TestHttpClient::toolRequests()
{
    // The 401 answer carries both a Server and a WWW-Authenticate header, so the report is
    // expected to have three lines: the status line and then the two header values.
    m_server->answer("/", "401 Authorization Required", "<p>no</p>",
                     "Server: Apache/2.4\r\nWWW-Authenticate: Basic realm=\"Private area\"\r\n");
    m_server->answer("/open", "200 OK", "<p>yes</p>", "Server: nginx\r\n");

    THttpClientReply reply = AskWebServer(url("/"));
    QCOMPARE(reply.status, 401);
    QCOMPARE(WebServerReport(reply),
             QByteArray("HTTP/1.1 401 Authorization Required\r\nApache/2.4\r\nBasic realm=\"Private area\"\r\n"));
    // The last logged request shows what AskWebServer sent: a HEAD request with its own User-Agent
    // and Accept headers, which is why the reply body is empty.
    const QByteArray head = m_server->requests().constLast();
    QVERIFY2(head.startsWith("HEAD / HTTP/1.1\r\n"), head.constData());
    QVERIFY2(head.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"), head.constData());
    QVERIFY2(head.contains("\r\nAccept: text/html, */*"), head.constData());
    QVERIFY(reply.body.isEmpty());

    reply = AskWebServer(url("/open"));
    // /open sends no WWW-Authenticate header, so the report ends after the Server value.
    QCOMPARE(WebServerReport(reply), QByteArray("HTTP/1.1 200 OK\r\nnginx\r\n"));

    QCOMPARE(MakerUrl("https://host.example/", kIpEchoPath), QUrl(QStringLiteral("https://host.example/scripts/getip.pl")));
    // The leading space and the doubled slash in the base do not show up in the result; the path
    // constants become "scripts/getip.pl" and "dev/bramik-version.dat" under the base.
    QCOMPARE(MakerUrl(" http://h:81/sub//", kVersionFilePath), QUrl(QStringLiteral("http://h:81/sub/dev/bramik-version.dat")));
}

void TestHttpClient::externalIp_data()
{
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("error");

    QTest::newRow("address and line feed") << TLocalHttpServer::response("200 OK", "203.0.113.7\n")
                                           << QByteArray("203.0.113.7") << QString();
    QTest::newRow("line feeds anywhere") << TLocalHttpServer::response("200 OK", "\n198.51.\n100.1\r\n")
                                         << QByteArray("198.51.100.1\r") << QString();
    // An error status gives no address, and the error quotes the status line.
    QTest::newRow("error status") << TLocalHttpServer::response("500 Internal Server Error", "oops")
                                  << QByteArray() << QStringLiteral("answered HTTP/1.1 500 Internal Server Error");
}

void TestHttpClient::externalIp()
{
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, address);
    QFETCH(QString, error);

    m_server->route(kIpEchoPath, [response](const QByteArray&, QTcpSocket&) { return response; });
    const TExternalIp ip = ExternalIpFrom(AskExternalIp(MakerUrl(m_server->base(), kIpEchoPath)));
    QCOMPARE(ip.address, address);
    QVERIFY2(error.isEmpty() ? ip.error.isEmpty() : ip.error.contains(error), qPrintable(ip.error));
    QVERIFY(m_server->requests().constLast().startsWith("GET /scripts/getip.pl HTTP/1.1"));
}

void TestHttpClient::releaseNumber_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("number"); // -1: no number

    QTest::newRow("with line break") << QByteArray("41024\r\n") << 41024;
    // Only the first five characters are read: "4102399" gives 41023. A decimal point, an empty
    // body or other text gives no number.
    QTest::newRow("only five characters count") << QByteArray("4102399") << 41023;
    QTest::newRow("shorter") << QByteArray("77") << 77;
    QTest::newRow("decimal point") << QByteArray("1.45") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("words") << QByteArray("<html>") << -1;
}

void TestHttpClient::releaseNumber()
{
    QFETCH(QByteArray, body);
    QFETCH(int, number);
    const std::optional<int> parsed = ParseReleaseNumber(body);
    QCOMPARE(parsed.value_or(-1), number);
}

void TestHttpClient::checkUp_data()
{
    // "closed" sends the check to a refused port, and an empty value makes the server accept the
    // request but never answer.
    QTest::addColumn<QByteArray>("response"); // empty: the server never answers; "closed": nobody listens
    QTest::addColumn<int>("outcome");         // -1: none reported

    const int newer = static_cast<int>(TCheckUp::Outcome::NewerRelease);
    const int none = static_cast<int>(TCheckUp::Outcome::NoNewerRelease);
    // 41024 must count as newer and 41023 must not, so the line between the two outcomes lies
    // between these two numbers.
    QTest::newRow("41024") << TLocalHttpServer::response("200 OK", "41024\r\n") << newer;
    QTest::newRow("41023") << TLocalHttpServer::response("200 OK", "41023") << none;
    QTest::newRow("1.45") << TLocalHttpServer::response("200 OK", "1.45") << -1;
    // A number in the body of an error answer must not produce an outcome.
    QTest::newRow("error status with a number") << TLocalHttpServer::response("404 Not Found", "41024") << -1;
    QTest::newRow("unreachable") << QByteArray("closed") << -1;
    QTest::newRow("never answers") << QByteArray() << -1;
}

void TestHttpClient::checkUp()
{
    QFETCH(QByteArray, response);
    QFETCH(int, outcome);

    QUrl versionFile = MakerUrl(m_server->base(), kVersionFilePath);
    if (response == "closed") {
        // This server is destroyed at the end of this block, before the check starts, so the port
        // it reserved refuses the connection.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        versionFile.setPort(closed.serverPort());
    } else if (response.isEmpty()) {
        m_server->silent(kVersionFilePath);
    } else {
        m_server->route(kVersionFilePath, [response](const QByteArray&, QTcpSocket&) { return response; });
    }

    QList<int> reported;
    QThread* reportedOn = nullptr;
    // The check has no parent and an 800 ms limit; the test relies on it deleting itself when it
    // is done, which the QPointer detects by becoming null.
    QPointer<TCheckUp> check = new TCheckUp(versionFile, [&](TCheckUp::Outcome o) {
        reported.append(static_cast<int>(o));
        reportedOn = QThread::currentThread();
    }, nullptr, 800);
    QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), 5000); // finished and deleted itself
    // Delivers any report still queued after the check is gone, so a late report is caught by the
    // comparison below.
    QCoreApplication::processEvents();
    QCOMPARE(reported, outcome < 0 ? QList<int>{} : QList<int>{outcome});
    // An outcome, when reported, must reach the callback on the test's own thread.
    if (outcome >= 0)
        QCOMPARE(reportedOn, QThread::currentThread());
    // In the refused case the request never reaches the local server. Otherwise the server must
    // see exactly one request, with the version checker's User-Agent, so a silent server gets no
    // retry.
    if (response != "closed") {
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(m_server->requests()[0].contains("\r\nUser-Agent: Mozilla/3.0 (compatible; BRAMIK-VersionChecker)"));
    }
}

void TestHttpClient::checkUpStoppedByItsOwner()
{
    // The program ends while the server keeps the check waiting: the owner's end stops it at once.
    m_server->silent(kVersionFilePath);
    bool reported = false;
    auto owner = std::make_unique<QObject>();
    // The check gets an owner, so its lifetime is tied to that object as a child.
    QPointer<TCheckUp> check = new TCheckUp(MakerUrl(m_server->base(), kVersionFilePath),
                                            [&](TCheckUp::Outcome) { reported = true; }, owner.get());
    // Waiting for the request makes sure the check is blocked on the silent server when its owner
    // is destroyed.
    QTRY_COMPARE(m_server->requests().size(), 1);
    QVERIFY(check && check->isRunning());
    QElapsedTimer clock;
    clock.start();
    // Destroying the owner deletes the running check, which must finish within 2 s and never call
    // back, even though the server never answers.
    owner.reset();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(check.isNull());
    QCoreApplication::processEvents();
    QVERIFY(!reported);
}

// Creates a QCoreApplication, giving the tests an event loop without a GUI.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
