// The update notice and the two network tools as the main window uses them: against a local HTTP
// server run by this test's event loop, and a private Apache httpd with a protected folder.
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "net/CheckUp.h"
#include "net/NetworkTools.h"
#include "protection/AccessFile.h"
#include "protection/PasswordFile.h"
#include "shell/NetworkTools.h"
#include "shell/UpdateNotice.h"
#include "support/ApacheServer.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedAsk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

using namespace bramik;
using bramik::test::TLocalHttpServer;

namespace {
// What the tools showed.
struct TShown {
    // Each entry joins the caption line and the text with "|", so one string comparison checks
    // both; webServerInfo strips the prefix "The webserver returned this information:|" to get at
    // the report itself.
    QStringList information; // caption line + "|" + text
    QStringList errors;
    // The two callbacks capture this, so the TShown must outlive every call a tool makes through
    // the returned display; the first callback records information boxes and the second records
    // error boxes.
    TToolDisplay display()
    {
        return {[this](const QString& line, const QString& text) { information.append(line + QLatin1Char('|') + text); },
                [this](const QString& error) { errors.append(error); }};
    }
};
}

// Apache and its document root are built once per run in initTestCase, while init rebuilds the
// local HTTP server and the settings before every test function, so routes, recorded requests and
// settings changes never carry over from one test to the next.
class TestNetworkTools : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void updateCheck_data();
    void updateCheck();
    void updateCheckSwitchedOff();
    void noticeOpensHomePage();
    void webServerInfo_data();
    void webServerInfo();
    void webServerInfoCancelled();
    void externalIp_data();
    void externalIp();

private:
    // Temporary document root served by Apache; it holds a public index.html and a private/ folder
    // guarded by .htpasswd and .htaccess.
    QTemporaryDir m_root;
    std::unique_ptr<test::TApacheServer> m_apache;
    std::unique_ptr<TLocalHttpServer> m_server;
    // Reset to defaults in init, with makerWebSite pointing at the local server, so update checks
    // and the external IP lookup reach this test's server.
    TSettings m_settings;
};

void TestNetworkTools::initTestCase()
{
    // A document root with private/ protected by the program's own password and access files.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    // Owner gets full rights and group and others get read and execute, so users other than the
    // owner, such as the account httpd runs under, can read the files and enter the folders.
    QVERIFY(m_root.isValid());
    QVERIFY(QFile::setPermissions(m_root.path(), open));
    const QString folder = m_root.filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, open));
    // The two pages differ in body ("public" and "private"), so a response shows which one was
    // served.
    WriteFileSafely(m_root.filePath(QStringLiteral("index.html")), "public\n", FileAccess::Shared);
    WriteFileSafely(folder + QLatin1String("/index.html"), "private\n", FileAccess::Shared);
    // One enabled account, alice with password secret, is written to private/.htpasswd.
    TUserList users;
    TUser alice;
    alice.setUserName("alice");
    alice.setPassword("secret");
    alice.enabled = true;
    users.Append(alice);
    WritePasswordFile(users, folder + QLatin1String("/.htpasswd"));
    TSiteSettings site;
    // ResourceName becomes the realm; the "protected folder answers 401" row expects Basic
    // realm="Tools area" in the report.
    site[TSiteSettings::FullHostPath] = QFile::encodeName(m_root.path());
    site[TSiteSettings::FtpPath] = "/private/";
    site[TSiteSettings::ResourceName] = "Tools area";
    BuildAccessFile(site, folder + QLatin1String("/.htaccess"));

    m_apache = std::make_unique<test::TApacheServer>(m_root.path());
    QString error;
    // A failed start skips the whole test case when not running as root and fails it when running
    // as root.
    if (!m_apache->start(&error)) {
        if (::geteuid() != 0)
            QSKIP(qPrintable(QStringLiteral("httpd could not start as a non-root user: ") + error));
        QFAIL(qPrintable(error));
    }
}

void TestNetworkTools::cleanupTestCase()
{
    if (m_apache)
        m_apache->stop();
}

void TestNetworkTools::init()
{
    // A new server per test function, so each test starts with no routes and no recorded requests.
    m_server = std::make_unique<TLocalHttpServer>();
    QVERIFY(m_server->listen());
    m_settings = TSettings();
    // noticeOpensHomePage builds its expected URL from this same base plus "/bramik/index.php".
    m_settings.makerWebSite = m_server->base();
}

void TestNetworkTools::updateCheck_data()
{
    // "closed" and an empty value are markers that updateCheck handles itself; every other value
    // is sent as the raw HTTP reply.
    QTest::addColumn<QByteArray>("response"); // empty: never answers; "closed": nobody listens
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("status"); // status panel text once the check is over

    const QString checking = QString::fromLatin1(kCheckingForUpdate);
    // Expected outcomes: 41024 (with a trailing CRLF) shows the notice and clears the status,
    // 41023 clears the status without a notice, and "1.45", an unreachable site and a silent
    // server all leave the checking text in place.
    QTest::newRow("41024") << TLocalHttpServer::response("200 OK", "41024\r\n") << true << QString();
    QTest::newRow("41023") << TLocalHttpServer::response("200 OK", "41023") << false << QString();
    QTest::newRow("1.45") << TLocalHttpServer::response("200 OK", "1.45") << false << checking;
    QTest::newRow("unreachable") << QByteArray("closed") << false << checking;
    QTest::newRow("never answers") << QByteArray() << false << checking;
}

void TestNetworkTools::updateCheck()
{
    QFETCH(QByteArray, response);
    QFETCH(bool, notice);
    QFETCH(QString, status);

    // makerWebSite is pointed at a port held by a bare QTcpServer that this test never reads from
    // or answers.
    if (response == "closed") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        m_settings.makerWebSite = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
    } else if (response.isEmpty()) {
        // Requests for the version file get no reply, so the check can only end on its own, and
        // the ticker below must keep counting while it waits.
        m_server->silent(kVersionFilePath);
    } else {
        m_server->route(kVersionFilePath, [response](const QByteArray&, QTcpSocket&) { return response; });
    }

    QWidget window;
    // Parented to the window, so the notice is deleted together with it.
    auto* bar = new TUpdateNotice(&window);
    window.show();
    QString statusText;
    QElapsedTimer clock;
    clock.start();
    // The QPointer turns null when the TCheckUp object is destroyed, and the test takes that as
    // the end of the check.
    QPointer<TCheckUp> check = StartUpdateCheck(m_settings, *bar, [&](const QString& text) { statusText = text; }, 1000);
    QVERIFY(check);
    // The checking text is set synchronously, before any reply arrives, and the notice starts out
    // hidden.
    QCOMPARE(statusText, QString::fromLatin1(kCheckingForUpdate));
    QVERIFY(!bar->isVisible());

    // The window's events keep running while the check waits.
    int ticks = 0;
    // A 20 ms ticker counts event loop turns; in the silent row at least 30 ticks (about 600 ms)
    // must pass, which shows the window's events kept running during the wait.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(check.isNull(), 5000);
    if (notice) {
        QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), 3000);
        // clock was started before StartUpdateCheck, so a notice that appears sooner than
        // kUpdateNoticeDelayMs fails this check.
        QVERIFY2(clock.elapsed() >= kUpdateNoticeDelayMs, qPrintable(QString::number(clock.elapsed())));
    } else {
        // Waiting the full delay plus 200 ms gives a late notice time to appear before the test
        // asserts that it did not.
        QTest::qWait(kUpdateNoticeDelayMs + 200);
        QVERIFY(!bar->isVisible());
    }
    QCOMPARE(statusText, status);
    if (response.isEmpty())
        QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
}

void TestNetworkTools::updateCheckSwitchedOff()
{
    // With checks switched off StartUpdateCheck returns nullptr, never calls the status callback
    // and sends no request, even though the server holds a newer version.
    m_settings.checkForUpdates = false;
    m_server->answer(kVersionFilePath, "200 OK", "41024");
    TUpdateNotice notice;
    bool statusSet = false;
    QCOMPARE(StartUpdateCheck(m_settings, notice, [&](const QString&) { statusSet = true; }), nullptr);
    // The 300 ms wait gives any stray request time to reach the server's log before the checks
    // below.
    QTest::qWait(300);
    QVERIFY(!statusSet);
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(notice.isHidden());
}

void TestNetworkTools::noticeOpensHomePage()
{
    // 50000 is a version number above the 41023 that updateCheck treats as not newer.
    m_server->answer(kVersionFilePath, "200 OK", "50000");
    QWidget window;
    auto* notice = new TUpdateNotice(&window);
    QList<QUrl> opened;
    // Replacing openUrl means the click is recorded here.
    notice->openUrl = [&](const QUrl& url) { opened.append(url); };
    window.show();
    QVERIFY(StartUpdateCheck(m_settings, *notice, [](const QString&) {}));
    QTRY_VERIFY_WITH_TIMEOUT(notice->isVisible(), 5000);
    QCOMPARE(notice->toolTip(), QString::fromLatin1(kUpdateAvailableHint));
    auto* link = notice->findChild<QLabel*>(QStringLiteral("lblUpdate"));
    QVERIFY(link);
    QVERIFY(link->text().contains(QLatin1String("Update Available")));

    // A click on the notice opens the maker's page under makerWebSite and hides the notice.
    QTest::mouseClick(notice, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromLatin1(m_server->base() + "/bramik/index.php"))});
    QVERIFY(!notice->isVisible());
}

void TestNetworkTools::webServerInfo_data()
{
    QTest::addColumn<QString>("address"); // {apache} and {local} stand for the servers' addresses
    QTest::addColumn<QStringList>("reportLines"); // empty when an error is shown instead
    QTest::addColumn<QString>("error");

    QTest::newRow("protected folder answers 401")
        << QStringLiteral("{apache}/private/index.html")
        << QStringList{QStringLiteral("HTTP/1.1 401 Unauthorized"), QStringLiteral("Apache"),
                       QStringLiteral("Basic realm=\"Tools area\"")}
        << QString();
    QTest::newRow("public page")
        << QStringLiteral("{apache}/index.html")
        << QStringList{QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("Apache")} << QString();
    // The spaces around the address must not stop the request; this row still expects Apache's 404
    // reply.
    QTest::newRow("missing page answers 404")
        << QStringLiteral("  {apache}/nothing-here  ")
        << QStringList{QStringLiteral("HTTP/1.1 404 Not Found"), QStringLiteral("Apache")} << QString();
    QTest::newRow("nobody listening") << QStringLiteral("http://127.0.0.1:{closed}/") << QStringList()
                                      << QStringLiteral("refused");
    QTest::newRow("the prompt's own text") << QStringLiteral("http://") << QStringList()
                                           << QStringLiteral("is not a web address");
    QTest::newRow("empty") << QString() << QStringList() << QStringLiteral("is not a web address");
}

void TestNetworkTools::webServerInfo()
{
    QFETCH(QString, address);
    QFETCH(QStringList, reportLines);
    QFETCH(QString, error);

    // A free port is taken and released at once, so connecting to it is expected to be refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    address.replace(QLatin1String("{apache}"), QStringLiteral("http://127.0.0.1:%1").arg(m_apache->port()));
    address.replace(QLatin1String("{closed}"), QString::number(closedPort));

    // The scripted ask answers the single URL prompt with the prepared address.
    test::TScriptedAsk ask;
    ask.answer(address);
    TShown shown;
    GetWebServerInfo(ask, shown.display(), 5000);
    // Exactly one prompt is shown: an input box with this caption and text.
    QCOMPARE(ask.asked().size(), 1);
    QCOMPARE(ask.asked()[0].kind, QStringLiteral("input"));
    QCOMPARE(ask.asked()[0].caption, QStringLiteral("Get Web Server Info"));
    QCOMPARE(ask.asked()[0].text, QStringLiteral("Enter the URL to your website."));

    // Error rows expect no information box and exactly one error box containing the fragment,
    // ignoring case.
    if (reportLines.isEmpty()) {
        QCOMPARE(shown.information, QStringList());
        QCOMPARE(shown.errors.size(), 1);
        QVERIFY2(shown.errors[0].contains(error, Qt::CaseInsensitive), qPrintable(shown.errors[0]));
        return;
    }
    QCOMPARE(shown.errors, QStringList());
    QCOMPARE(shown.information.size(), 1);
    // The report is CRLF-terminated lines; the 401 row, for example, gives three lines that start
    // with the status line, "Apache" and the Basic realm. Each line only has to start with the
    // expected text, so whatever follows "Apache" does not matter.
    const QString prefix = QStringLiteral("The webserver returned this information:|");
    QVERIFY(shown.information[0].startsWith(prefix));
    const QString report = shown.information[0].mid(prefix.size());
    QVERIFY2(report.endsWith(QLatin1String("\r\n")), qPrintable(report));
    const QStringList lines = report.chopped(2).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), reportLines.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(reportLines[i]), qPrintable(report));
}

void TestNetworkTools::webServerInfoCancelled()
{
    // The root path is given a route, so any request sent after a cancel would show up in
    // requests().
    m_server->answer("/", "200 OK", "x");
    test::TScriptedAsk ask;
    // An empty QVariant answers the prompt as Cancel; afterwards neither box is shown and, after a
    // 100 ms wait, no request has been sent.
    ask.answer(QVariant()); // Cancel
    TShown shown;
    GetWebServerInfo(ask, shown.display());
    QCOMPARE(ask.asked().size(), 1);
    QVERIFY(shown.information.isEmpty());
    QVERIFY(shown.errors.isEmpty());
    QTest::qWait(100);
    QVERIFY(m_server->requests().isEmpty());
}

void TestNetworkTools::externalIp_data()
{
    QTest::addColumn<bool>("echo"); // the echo script answers with the caller's address
    QTest::addColumn<QString>("information");
    QTest::addColumn<QString>("error");

    QTest::newRow("address alone on one line") << true
                                               << QStringLiteral("The webserver returned this information:|127.0.0.1")
                                               << QString();
    // Without the echo route the lookup fails, and the single error box must carry the 404 Not
    // Found status.
    QTest::newRow("no echo script") << false << QString() << QStringLiteral("404 Not Found");
}

void TestNetworkTools::externalIp()
{
    QFETCH(bool, echo);
    QFETCH(QString, information);
    QFETCH(QString, error);

    if (echo)
        m_server->route(kIpEchoPath, [](const QByteArray&, QTcpSocket& connection) {
            return TLocalHttpServer::response("200 OK", connection.peerAddress().toString().toLatin1() + "\n");
        });
    TShown shown;
    GetExternalIp(m_settings, shown.display());
    QCOMPARE(shown.information, information.isEmpty() ? QStringList() : QStringList{information});
    QCOMPARE(shown.errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QVERIFY2(shown.errors[0].contains(error), qPrintable(shown.errors[0]));
}

QTEST_MAIN(TestNetworkTools)
#include "tst_networktools.moc"
