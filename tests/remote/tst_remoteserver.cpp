// The remote management server end to end: real HTTP on 127.0.0.1 against the shipped templates,
// switching from the settings, and many clients changing accounts at once.
#include "RemoteFixture.h"
#include "support/PeerProcess.h"

#include "accounts/ProjectFile.h"
#include "base/Settings.h"
#include "remote/RemoteKey.h"
#include "remote/RemoteRoutes.h"
#include "remote/RemoteServer.h"
#include "support/RawHttp.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QTest>

#include <set>
#include <thread>

using namespace bramik;
using namespace bramik::test;

namespace {

// Builds settings with the web server switched on and the given key; every other field keeps its
// TSettings default, so tests that need a particular port set webServerPort themselves afterwards.
TSettings keyed(const QByteArray& key = kKey)
{
    TSettings s;
    s.webAuthKey = key;
    s.enableWebServer = true;
    return s;
}

// One server started over the shipped templates. Members are built in declaration order, so world
// exists before server takes world.host(). A non-empty text from startOn is a start-up problem,
// and it ends the whole test run through qFatal, because no row can go on without a listening
// server.
struct Running {
    TRemoteFixture world { TRemoteFixture::Templates::Real };
    TRemoteServer server { world.host() };
    Running()
    {
        // Binding to loopback keeps every request in these tests on the local machine.
        server.setListenAddress("127.0.0.1");
        const QString problem = server.startOn(keyed(), 0);
        if (!problem.isEmpty())
            qFatal("%s", qPrintable(problem));
    }
    // Each call opens a fresh raw exchange with the port the server currently reports.
    TRawResponse get(const QByteArray& target) { return RawExchange(server.port(), GetRequest(target)); }
};

} // namespace

class TstRemoteServer : public QObject {
    Q_OBJECT
private slots:
    void routes_data();
    void routes();
    void editFormRoundTrip();
    void valuesShowAsText();
    void switching_data();
    void switching();
    void portChangeRebinds();
    void concurrentClientsLoseNothing();

private:
    TTestFolders m_folders;
};

// Each row pairs a raw request with the expected status code, reason phrase, a piece the body must
// contain, and the exact Content-Type header.
void TstRemoteServer::routes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QByteArray>("contentType");

    const QByteArray html = "text/html";
    // The image rows check only the leading bytes of the file and its content type.
    QTest::newRow("image") << GetRequest("/email14.png") << 200 << QByteArray("OK") << QByteArray("\x89PNG") << QByteArray("image/png");
    QTest::newRow("wait image") << GetRequest("/wait.gif") << 200 << QByteArray("OK") << QByteArray("GIF89a") << QByteArray("image/gif");
    // A wrong key is not an HTTP error: the answer is still 200 with an HTML page.
    QTest::newRow("key needed") << GetRequest("/manager?authkey=nope") << 200 << QByteArray("OK")
                                << QByteArray("<!doctype html><html") << html;
    QTest::newRow("manager") << GetRequest("/manager?authkey=k3y") << 200 << QByteArray("OK")
                             << QByteArray("<a href=\"/viewproject?projid=1&authkey=k3y\">p1.bpj</a>") << html;
    QTest::newRow("viewproject") << GetRequest("/viewproject?projid=1&authkey=k3y") << 200 << QByteArray("OK")
                                 << QByteArray("<td>alice</td><td>a1</td>") << html;
    // Toggling an account answers with a 302 redirect whose body is still an HTML page.
    QTest::newRow("usertoggleenabled") << GetRequest("/usertoggleenabled?userid=1&authkey=k3y") << 302
                                       << QByteArray("Found") << QByteArray("<!doctype html>") << html;
    QTest::newRow("edituser") << GetRequest("/edituser?userid=0&authkey=k3y") << 200 << QByteArray("OK")
                              << QByteArray("name=\"user\" value=\"alice\"") << html;
    // A change request that lacks the account fields is the one row expected to fail, with 400 and
    // a plain-text body holding kEditFormIncompleteError.
    QTest::newRow("changeuser without the account") << GetRequest("/changeuser?user=x&authkey=k3y") << 400
                                                    << QByteArray("Bad Request") << QByteArray(kEditFormIncompleteError)
                                                    << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("addnewuser") << GetRequest("/addnewuser?authkey=k3y") << 200 << QByteArray("OK")
                                << QByteArray("action=\"/savenewuser?authkey=k3y\"") << html;
    QTest::newRow("savenewuser") << PostRequest("/savenewuser?authkey=k3y", "user=dave&pass=d&userenabled=ON") << 302
                                 << QByteArray("Found") << QByteArray("<!doctype html>") << html;
    QTest::newRow("saveandupload") << GetRequest("/saveandupload?authkey=k3y") << 200 << QByteArray("OK")
                                   << QByteArray("href=\"/viewftpstatus?authkey=k3y\"") << html;
    // The FTP status page is reached through saveandupload with a then parameter naming it.
    QTest::newRow("viewftpstatus") << GetRequest("/saveandupload?authkey=k3y&then=/viewftpstatus") << 200
                                   << QByteArray("OK") << QByteArray("Transaction successful.") << html;
    QTest::newRow("updateuser") << GetRequest("/updateuser?username=bob&password=x&authkey=k3y") << 200
                                << QByteArray("OK") << QByteArray("<!doctype html>") << html;
    // For sendpassword the reason phrase itself carries the message, and the body repeats the
    // status code and that reason.
    QTest::newRow("sendpassword") << GetRequest("/sendpassword?toemail=bad&authkey=k3y") << 200
                                  << QByteArray("invalid email address")
                                  << QByteArray("<HTML><BODY><B>200 invalid email address</B></BODY></HTML>") << html;
    QTest::newRow("newaccount") << GetRequest("/newaccount?username=f&acctEnabled=1&authkey=k3y") << 200
                                << QByteArray("OK") << QByteArray("<HTML><BODY><B>200 OK</B></BODY></HTML>") << html;
    // A HEAD request is written out raw. Its piece is empty, and an empty QByteArray is contained
    // in any body, so only the later HEAD check applies.
    QTest::newRow("head") << QByteArray("HEAD /manager?authkey=k3y HTTP/1.0\r\n\r\n") << 200 << QByteArray("OK")
                          << QByteArray() << html;
}

// A new Running is built for every row, so rows that change accounts, such as the toggle or
// savenewuser, never affect the next row.
void TstRemoteServer::routes()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, contentType);
    Running r;
    const TRawResponse reply = RawExchange(r.server.port(), request);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.reason, reason);
    QCOMPARE(reply.header("Content-Type"), contentType);
    // On failure, the first 600 bytes of the raw reply are printed.
    QVERIFY2(reply.body.contains(piece), reply.raw.left(600).constData());
    // A HEAD reply must have no body, yet its Content-Length still gives the size the GET page
    // would have, which is over 1000 bytes.
    if (request.startsWith("HEAD"))
        QVERIFY(reply.body.isEmpty() && reply.header("Content-Length").toInt() > 1000);
    // Every route, including redirects and errors, must carry these two headers.
    QCOMPARE(reply.header("Referrer-Policy"), QByteArray("no-referrer"));
    QCOMPARE(reply.header("Cache-Control"), QByteArray("no-store"));
    // What reached the project file is what the model holds.
    QCOMPARE(r.world.fileSummary(), r.world.memorySummary());
}

// userid 2 is the third fixture account, carol. Her edit page must carry the hidden userid and
// olduser fields, and its post is decoded as a browser would send it.
void TstRemoteServer::editFormRoundTrip()
{
    Running r;
    // The form the edit page holds is posted back the way a browser would.
    const TRawResponse form = r.get("/edituser?userid=2&authkey=k3y");
    QVERIFY(form.body.contains("action=\"/changeuser?authkey=k3y\""));
    QVERIFY(form.body.contains("name=\"userenabled\" value=\"ON\" checked=\"yes\""));
    QVERIFY(form.body.contains("<input type=\"hidden\" name=\"userid\" value=\"2\">"));
    QVERIFY(form.body.contains("<input type=\"hidden\" name=\"olduser\" value=\"carol\">"));
    // "+" decodes to a space ("Carol+B" becomes "Carol B"), and "n%C3%A9w" decodes to the UTF-8
    // bytes seen in the summary. userenabled is sent twice, ON then OFF, and the account stays
    // enabled, shown as /1.
    const TRawResponse posted = RawExchange(r.server.port(), PostRequest("/changeuser?authkey=k3y",
        "realname=Carol+B&user=carol&pass=n%C3%A9w&email=c%40example.org&notes=&userenabled=ON&userenabled=OFF"
        "&userid=2&olduser=carol"));
    QCOMPARE(posted.status, 302);
    // The redirect goes back to the project view with an empty projid.
    QCOMPARE(posted.header("Location"), QByteArray("/viewproject?projid=&authkey=k3y"));
    QCOMPARE(r.world.fileSummary(), QByteArray("alice/a1/1;bob/b2/0;carol/n\xC3\xA9w/1"));
    QCOMPARE(r.world.project.users.Item(2).realName(), QByteArray("Carol B"));
}

void TstRemoteServer::valuesShowAsText()
{
    Running r;
    {
        // The model is changed under modelLock, the same lock the window holds when it writes
        // accounts during server requests.
        std::lock_guard lock(r.world.modelLock);
        TUser& u = r.world.project.users.Item(0);
        u.setRealName("<script>alert(1)</script>");
        u.setNotes("a & b");
        u.setPassword("\"><img src=x>");
        r.world.project.site[TSiteSettings::ResourceURL] = "\" onmouseover=\"x";
    }
    const TRawResponse view = r.get("/viewproject?projid=1&authkey=k3y");
    // Each hostile value must come back HTML-escaped: < > & and the double quote become entities
    // in both the table and the edit form's value attribute.
    QVERIFY(view.body.contains("&lt;script&gt;alert(1)&lt;/script&gt;</a></td>"));
    QVERIFY(view.body.contains("<td>a &amp; b</td>"));
    QVERIFY(view.body.contains("<td>&quot;&gt;&lt;img src=x&gt;</td>"));
    // An address that is no web address is shown as text, never as a link.
    QVERIFY(view.body.contains("Editing URL: Members (&quot; onmouseover=&quot;x)<br>"));
    QVERIFY(!view.body.contains("<script>"));
    const TRawResponse edit = r.get("/edituser?userid=0&authkey=k3y");
    QVERIFY(edit.body.contains("name=\"pass\" value=\"&quot;&gt;&lt;img src=x&gt;\""));
    // A key with characters of its own reaches the links encoded.
    r.server.dispatcher().setSettings(TRemoteSettings::From(keyed("a&b\"c")));
    const TRawResponse manager = r.get("/manager?authkey=a%26b%22c");
    QVERIFY2(manager.body.contains("projid=0&authkey=a%26b%22c\""), manager.body.constData());
}

// problem is a piece the returned text must contain. An empty problem means applySettings must
// return an empty text.
void TstRemoteServer::switching_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("problem"); // a piece of the returned text
    QTest::newRow("on") << QByteArray("s3cret-key") << true << true << QString();
    QTest::newRow("off") << QByteArray("s3cret-key") << false << false << QString();
    // An empty key, the shipped key, and both bad ports must each leave the server stopped even
    // though it is enabled.
    QTest::newRow("empty key") << QByteArray() << true << false << QStringLiteral("its key is empty");
    QTest::newRow("shipped key") << QByteArray(kShippedRemoteKey) << true << false << QStringLiteral("\"7C2B\"");
    QTest::newRow("port above 65535") << QByteArray("s3cret-key") << true << false
                                      << QStringLiteral("The setting webServerPort holds 70000, which is not a port");
    QTest::newRow("port 0") << QByteArray("s3cret-key") << true << false
                            << QStringLiteral("The setting webServerPort holds 0, which is not a port");
}

void TstRemoteServer::switching()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, enabled);
    QFETCH(bool, running);
    QFETCH(QString, problem);
    TRemoteFixture world;
    TRemoteServer server(world.host());
    server.setListenAddress("127.0.0.1");
    TSettings settings = keyed(key);
    settings.enableWebServer = enabled;
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The data tag selects the port. The two bad-port rows use 70000 and 0, and all other rows use
    // a port FreeLocalPort finds free.
    settings.webServerPort = tag == QLatin1String("port above 65535") ? 70000 : tag == QLatin1String("port 0") ? 0 : FreeLocalPort();
    const QString result = server.applySettings(settings);
    QCOMPARE(server.isRunning(), running);
    QVERIFY2(problem.isEmpty() ? result.isEmpty() : result.contains(problem), qPrintable(result));
    // A generated key is fit to use and differs every time.
    const QByteArray generated = GenerateRemoteKey();
    QCOMPARE(generated.size(), 24);
    QVERIFY(RemoteKeyProblem(generated).isEmpty());
    QVERIFY(generated != GenerateRemoteKey());
    QCOMPARE(generated.toPercentEncoding(), generated);
}

// One server is moved between ports, rekeyed and stopped through applySettings alone, and the test
// checks at each step which port still answers.
void TstRemoteServer::portChangeRebinds()
{
    TRemoteFixture world;
    TRemoteServer server(world.host());
    server.setListenAddress("127.0.0.1");
    TSettings settings = keyed();
    settings.webServerPort = FreeLocalPort();
    QVERIFY(server.applySettings(settings).isEmpty());
    const quint16 first = server.port();
    QCOMPARE(RawExchange(first, GetRequest("/manager?authkey=k3y")).status, 200);
    // Moving to another port: pick one that is free by starting elsewhere first.
    THttpServer probe([](const THttpRequest&, THttpReply&) {});
    probe.start("127.0.0.1", 0);
    const quint16 next = probe.port();
    probe.stop();
    settings.webServerPort = next;
    QVERIFY(server.applySettings(settings).isEmpty());
    QCOMPARE(server.port(), next);
    // Status 0 after the 2000 ms timeout means no answer came, so the first listener was closed.
    QCOMPARE(RawExchange(first, GetRequest("/manager?authkey=k3y"), 2000).status, 0);
    QCOMPARE(RawExchange(next, GetRequest("/manager?authkey=k3y")).status, 200);
    // A key changed in the options applies at once, without a restart.
    settings.webAuthKey = "other-key";
    QVERIFY(server.applySettings(settings).isEmpty());
    const TRawResponse refused = RawExchange(next, GetRequest("/manager?authkey=k3y"));
    // The old key "k3y" now gets the AUTHNEEDED page, so the new key is in force at once.
    QVERIFY2(refused.body.contains("AUTHNEEDED"), refused.raw.constData());
    // A port no server can use stops it, rather than listening on some other port.
    settings.webServerPort = 65536 + next;
    QVERIFY(server.applySettings(settings).contains(QStringLiteral("is not a port")));
    QVERIFY(!server.isRunning());
    QCOMPARE(RawExchange(next, GetRequest("/manager?authkey=other-key"), 2000).status, 0);
    settings.webServerPort = next;
    settings.enableWebServer = false;
    // Disabling a server that is already stopped keeps it stopped; the returned text is not
    // checked.
    server.applySettings(settings);
    QVERIFY(!server.isRunning());
}

// 50 client threads each add 6 accounts over HTTP, and odd-numbered clients then change each one,
// while the main thread adds 40 accounts of its own. No account or change may be lost, in memory
// or on disk.
void TstRemoteServer::concurrentClientsLoseNothing()
{
    Running r;
    constexpr int kClients = 50;
    constexpr int kEach = 6;
    constexpr int kWindowAdds = 40;
    std::atomic<int> failures { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < kEach; ++i) {
                // Names such as "cl7_3" are unique for each client and iteration, so later lookups
                // by name are unambiguous.
                const QByteArray name = "cl" + QByteArray::number(c) + "_" + QByteArray::number(i);
                // Half add an account; the other half add one and then change it by name.
                TRawResponse reply = RawExchange(r.server.port(),
                    GetRequest("/newaccount?username=" + name + "&password=p&acctEnabled=0&authkey=k3y"));
                if (reply.status != 200)
                    ++failures;
                // Only odd client numbers send updateuser.
                if (c % 2) {
                    reply = RawExchange(r.server.port(),
                        GetRequest("/updateuser?username=" + name + "&password=changed&userenabled=ON&authkey=k3y"));
                    if (reply.status != 200)
                        ++failures;
                }
            }
        });
    }
    // Meanwhile the window adds accounts of its own under the model lock.
    for (int i = 0; i < kWindowAdds; ++i) {
        {
            std::lock_guard lock(r.world.modelLock);
            TUser u;
            u.setUserName("w" + QByteArray::number(i));
            r.world.project.users.Append(u);
        }
        // Waiting 5 ms runs the event loop between the window's adds, so they interleave with the
        // client requests.
        QTest::qWait(5);
    }
    for (std::thread& t : clients)
        t.join();
    QCOMPARE(failures.load(), 0);

    std::lock_guard lock(r.world.modelLock);
    const TUserList& users = r.world.project.users;
    // 3 fixture accounts + 50 × 6 client accounts + 40 window accounts = 343.
    QCOMPARE(users.Count(), 3 + kClients * kEach + kWindowAdds);
    std::set<QByteArray> names;
    for (int i = 0; i < users.Count(); ++i) {
        const TUser& u = users.Item(i);
        names.insert(u.userName());
        if (u.userName().startsWith("cl")) {
            // The client number is recovered from the name: "cl7_3" gives mid(2) "7_3", then "7"
            // before the underscore, and 7 % 2 = 1, so that account must hold "changed" and be
            // enabled.
            const bool changed = u.userName().mid(2).split('_')[0].toInt() % 2;
            QCOMPARE(u.password(), changed ? QByteArray("changed") : QByteArray("p"));
            QCOMPARE(u.enabled, changed);
        }
    }
    // The set's size equals the count only if no user name appears twice.
    QCOMPARE(int(names.size()), users.Count());
    // The file is whole: the last save wrote every account the clients added, with their changes.
    TUserList onDisk;
    onDisk.ReplaceAll(ReadProjectFile(users.fileName).accounts);
    // A size that is a whole multiple of kRecordSize means no partial record was written.
    QCOMPARE(QFileInfo(users.fileName).size() % kRecordSize, 0);
    int clientAccounts = 0;
    for (int i = 0; i < onDisk.Count(); ++i)
        clientAccounts += onDisk.Item(i).userName().startsWith("cl");
    // Only client accounts are counted on disk, and all 300 must be present.
    QCOMPARE(clientAccounts, kClients * kEach);
}

QTEST_GUILESS_MAIN(TstRemoteServer)
#include "tst_remoteserver.moc"
