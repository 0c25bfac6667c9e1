// bramik-cli serve as a separate process: it serves the project until a signal stops it cleanly,
// logs one line per request without the key, and refuses to start with a key that opens the door.
#include "support/RawHttp.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <csignal>

using namespace bramik::test;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void writeSettings(const TTestFolders& folders, const QByteArray& key)
{
    QDir().mkpath(folders.configHome() + "/Bramik");
    QFile file(folders.configHome() + "/Bramik/Bramik 1.0.ini");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Web Server]\r\nwebAuthKey=" + key + "\r\n");
}

int runCli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(BRAMIK_CLI_PATH), args);
    p.waitForFinished(20000);
    return p.exitCode();
}

} // namespace

class TstServe : public QObject {
    Q_OBJECT
private slots:
    void servesUntilSignalled_data();
    void servesUntilSignalled();
    void refusesOpenDoorKeys_data();
    void refusesOpenDoorKeys();
};

void TstServe::servesUntilSignalled_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstServe::servesUntilSignalled()
{
    QFETCH(int, signal);
    TTestFolders folders;
    writeSettings(folders, "Serve-Key-42");
    const QString project = folders.path("site.bpj");
    QCOMPARE(runCli({ "new", project }), 0);
    QCOMPARE(runCli({ "add", project, "amy", "pw" }), 0);

    const quint16 port = freePort();
    QProcess serve;
    serve.start(QStringLiteral(BRAMIK_CLI_PATH), { "serve", project, "--port", QString::number(port) });
    QVERIFY(serve.waitForStarted());
    TRawResponse manager;
    for (int i = 0; i < 100 && manager.status == 0; ++i) {
        QTest::qWait(50);
        manager = RawExchange(port, GetRequest("/manager?authkey=Serve-Key-42"), 2000);
    }
    QCOMPARE(manager.status, 200);
    QVERIFY(manager.body.contains(">site.bpj</a>"));
    QCOMPARE(RawExchange(port, GetRequest("/newaccount?username=ben&password=b&acctEnabled=1&authkey=Serve-Key-42")).status, 200);

    ::kill(static_cast<pid_t>(serve.processId()), signal);
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 0);
    const QByteArray err = serve.readAllStandardError();
    QVERIFY2(err.contains("127.0.0.1 \"GET /manager?authkey=***** HTTP/1.1\" 200\n"), err.constData());
    QVERIFY(err.contains("\"GET /newaccount?username=ben&password=*****&acctEnabled=1&authkey=***** HTTP/1.1\" 200\n"));
    QVERIFY(!err.contains("Serve-Key-42"));
    QVERIFY(err.endsWith("bramik-cli: stopped\n"));

    QProcess list;
    list.start(QStringLiteral(BRAMIK_CLI_PATH), { "list", project });
    QVERIFY(list.waitForFinished(20000));
    const QByteArray listed = list.readAllStandardOutput();
    QVERIFY(listed.contains("\tamy\tpw\t") && listed.contains("\tben\tb\t"));
}

void TstServe::refusesOpenDoorKeys_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("shipped key") << QByteArray("7C2B") << QByteArray("shipped default \"7C2B\"");
    QTest::newRow("empty key") << QByteArray("") << QByteArray("its key is empty");
}

void TstServe::refusesOpenDoorKeys()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, reason);
    TTestFolders folders;
    writeSettings(folders, key);
    const QString project = folders.path("site.bpj");
    QCOMPARE(runCli({ "new", project }), 0);
    QProcess serve;
    serve.start(QStringLiteral(BRAMIK_CLI_PATH), { "serve", project, "--port", QString::number(freePort()) });
    QVERIFY(serve.waitForFinished(20000));
    QCOMPARE(serve.exitCode(), 1);
    QVERIFY(serve.readAllStandardError().contains(reason));
}

QTEST_GUILESS_MAIN(TstServe)
#include "tst_serve.moc"
