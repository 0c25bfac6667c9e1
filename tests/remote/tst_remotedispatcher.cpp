// The dispatcher in-process: one row per request (set-up, request, status, reason, a piece of the
// body, the accounts afterwards in memory and on disk, the command left in the slot).
#include "RemoteFixture.h"

#include "base/Settings.h"
#include "net/HttpServer.h"
#include "remote/RemotePages.h"
#include "remote/RemoteRoutes.h"
#include "support/TestFolders.h"

#include <QFile>
#include <QTest>

using namespace bramik;
using namespace bramik::test;

namespace {
const QByteArray kStart = "alice/a1/1;bob/b2/0;carol/c3/1";
}

class TstRemoteDispatcher : public QObject {
    Q_OBJECT
private slots:
    void routes_data();
    void routes();
    void viewProjectKeepsOpenProject();
    void sendPasswordMails();
    void wrongKeysBackOff();
    void untitledProjectWritesNothing();
    void templateEditedTakesEffect();

private:
    TTestFolders m_folders;
};

void TstRemoteDispatcher::routes_data()
{
    QTest::addColumn<QByteArray>("setup");   // untitled, emptykey, mailon, nosmtp or nothing
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");   // empty: not checked
    QTest::addColumn<QByteArray>("piece");    // must occur in the body ("" = body must be empty)
    QTest::addColumn<QByteArray>("accounts"); // afterwards, in memory and on disk
    QTest::addColumn<QByteArray>("command");  // left in the slot

    const QByteArray none;
    auto row = [&](const char* name, const char* setup, const char* method, const char* target, const char* body,
                   int status, const char* reason, const char* piece, QByteArray accounts, const char* command) {
        QTest::newRow(name) << QByteArray(setup) << QByteArray(method) << QByteArray(target) << QByteArray(body)
                            << status << QByteArray(reason) << QByteArray(piece) << accounts << QByteArray(command);
    };

    // Images come before the key check, wherever their name stands in the line.
    row("image without key", "", "GET", "/success.png", "", 200, "OK", "PNG-S", kStart, "");
    row("image name in the query", "", "GET", "/manager?x=wait.gif", "", 200, "OK", "GIF-W", kStart, "");
    // The key.
    row("no key", "", "GET", "/manager", "", 200, "OK", "<!doctype html>AUTHNEEDED", kStart, "");
    row("wrong key is 200 with the key page", "", "GET", "/usertoggleenabled?userid=0&authkey=K3Y", "", 200, "OK",
        "AUTHNEEDED", kStart, "");
    row("parameter name in capitals", "", "GET", "/manager?AUTHKEY=k3y", "", 200, "OK", "<H>", kStart, "");
    row("empty key lets nobody in", "emptykey", "GET", "/manager", "", 200, "OK", "AUTHNEEDED", kStart, "");
    row("authorised, no route", "", "GET", "/nothing?authkey=k3y", "", 200, "OK", "", kStart, "");
    row("unsettled route text", "", "GET", "/renew?authkey=k3y", "", 200, "OK", "", kStart, "");
    // 1 /manager
    row("manager", "", "GET", "/manager?authkey=k3y", "", 200, "OK",
        "<!doctype html><H>\r\n[p0.bpj|/viewproject?projid=0&authkey=k3y][p1.bpj|/viewproject?projid=1&authkey=k3y][|%%PROJECT3LINK%%]\r\n<F>\r\n",
        kStart, "");
    // 2 /viewproject
    row("view open project", "", "GET", "/viewproject?projid=1&authkey=k3y", "", 200, "OK",
        "<td>bob</td><td>b2</td>", kStart, "lvRefresh");
    row("view other project", "", "GET", "/viewproject?projid=0&authkey=k3y", "", 200, "OK",
        "<td>zed</td>", "zed/z9/1", "lvRefresh");
    row("view project not a number", "", "GET", "/viewproject?projid=one&authkey=k3y", "", 500, "",
        "'one' is not a valid integer value", kStart, "");
    row("view project out of range", "", "GET", "/viewproject?projid=2&authkey=k3y", "", 500, "",
        "List index out of bounds (2)", kStart, "");
    // 3 /usertoggleenabled
    row("toggle", "", "GET", "/usertoggleenabled?userid=1&authkey=k3y", "", 302, "Found", "<!doctype html>",
        "alice/a1/1;bob/b2/1;carol/c3/1", "");
    row("toggle out of range", "", "GET", "/usertoggleenabled?userid=3&authkey=k3y", "", 500, "",
        "List index out of bounds (3)", kStart, "");
    row("toggle untitled", "untitled", "GET", "/usertoggleenabled?userid=0&authkey=k3y", "", 500, "",
        kUntitledProjectError, kStart, "");
    // 4 /edituser
    row("edit form", "", "GET", "/edituser?userid=0&authkey=k3y", "", 200, "OK",
        "EDIT Alice A|alice|a1|alice@example.org||k3y|ON|checked=\"yes\"|/changeuser", kStart, "");
    row("edit form of a disabled account", "", "GET", "/edituser?userid=1&authkey=k3y", "", 200, "OK",
        "EDIT |bob|b2|Bob@Example.org||k3y|ON||/changeuser", kStart, "");
    row("edit form bad number", "", "GET", "/edituser?userid=-1&authkey=k3y", "", 500, "",
        "List index out of bounds (-1)", kStart, "");
    // 5 /changeuser: the edit route runs first when both texts occur.
    row("change without edit", "", "GET", "/changeuser?user=x&pass=y&authkey=k3y", "", 500, "",
        "'' is not a valid integer value", kStart, "");
    row("edit then change in one line", "", "GET",
        "/changeuser?x=/edituser&userid=2&user=carl&pass=p%26w&userenabled=ON&authkey=k3y", "", 302, "Found",
        "<!doctype html>", "alice/a1/1;bob/b2/0;carl/p&w/1", "lvRefresh");
    row("change switches off without ON", "", "GET",
        "/changeuser?x=/edituser&userid=0&user=alice&pass=a1&userenabled=on&authkey=k3y", "", 302, "",
        "", "alice/a1/0;bob/b2/0;carol/c3/1", "lvRefresh");
    row("change with line break in name", "", "GET",
        "/changeuser?x=/edituser&userid=0&user=al%0D%0Aice&authkey=k3y", "", 500, "",
        "A user name cannot contain a line break. Please enter it on one line. Nothing was changed.", kStart, "");
    row("change to another account's name", "", "GET",
        "/changeuser?x=/edituser&userid=0&user=bob&pass=a1&userenabled=ON&authkey=k3y", "", 500, "",
        "The user name \"bob\" is taken by another account", kStart, "");
    row("change to a name with a colon", "", "GET",
        "/changeuser?x=/edituser&userid=0&user=al%3Aice&pass=a1&userenabled=ON&authkey=k3y", "", 500, "",
        "cannot contain \":\"", kStart, "");
    row("change to another's name in other letter case", "", "GET",
        "/changeuser?x=/edituser&userid=0&user=Bob&pass=a1&userenabled=ON&authkey=k3y", "", 302, "", "",
        "Bob/a1/1;bob/b2/0;carol/c3/1", "lvRefresh");
    row("change by POST form", "", "POST", "/changeuser?x=/edituser&userid=0&authkey=k3y",
        "user=ann&pass=secret+word&realname=Ann&userenabled=ON", 302, "", "",
        "ann/secret word/1;bob/b2/0;carol/c3/1", "lvRefresh");
    // 6 /addnewuser
    row("add form", "", "GET", "/addnewuser?authkey=k3y", "", 200, "OK",
        "ADD k3y|ON|checked=\"yes\"|/savenewuser", kStart, "");
    // 7 /savenewuser
    row("save new", "", "GET", "/savenewuser?user=dave&pass=d4&userenabled=ON&authkey=k3y", "", 302, "",
        "<!doctype html>", kStart + ";dave/d4/1", "lvRefresh");
    row("save new body first", "", "POST", "/savenewuser?user=query&authkey=k3y", "User=body&pass=b", 302, "", "",
        kStart + ";body/b/0", "lvRefresh");
    row("save new duplicate name", "", "GET", "/savenewuser?user=bob&pass=x&authkey=k3y", "", 500, "",
        "The user name \"bob\" is taken by another account. User names must differ (letter case counts). Nothing "
        "was changed.", kStart, "");
    row("save new name with a colon", "", "GET", "/savenewuser?user=a%3Ab&pass=x&authkey=k3y", "", 500, "",
        "cannot contain \":\"", kStart, "");
    row("save new reserved name", "", "GET", "/savenewuser?user=%25passwordText&authkey=k3y", "", 500, "",
        "reserved for the project's settings", kStart, "");
    row("save new untitled", "untitled", "GET", "/savenewuser?user=dave&authkey=k3y", "", 500, "",
        kUntitledProjectError, kStart, "");
    // 8 /saveandupload
    row("save and upload", "", "GET", "/saveandupload?authkey=k3y", "", 200, "OK", "<H>\r\nWAIT k3y\r\n<F>",
        kStart, "remotesaveandupload");
    // 9 /viewftpstatus
    row("ftp status", "", "GET", "/viewftpstatus?authkey=k3y", "", 200, "OK",
        "RESULT Transaction successful.|success.png|k3y||http://example.org/members/|Before<br>\n&lt;b&gt;<br>\n",
        kStart, "");
    row("ftp status without a log", "noresults", "GET", "/viewftpstatus?authkey=k3y", "", 500, "",
        "ftpresults.txt", kStart, "");
    // 10 /updateuser
    row("update", "", "GET", "/updateuser?username=bob&password=new&userenabled=ON&authkey=k3y", "", 200, "OK",
        "<!doctype html>", "alice/a1/1;bob/new/1;carol/c3/1", "lvRefresh");
    row("update and publish", "", "GET", "/updateuser?username=bob&password=new&publish=1&authkey=k3y", "", 200,
        "", "<!doctype html>", "alice/a1/1;bob/new/0;carol/c3/1", "lvRefreshAndPublish");
    row("update ignores acctEnabled", "", "GET", "/updateuser?username=alice&password=a1&acctEnabled=1&authkey=k3y",
        "", 200, "", "", "alice/a1/0;bob/b2/0;carol/c3/1", "lvRefresh");
    row("update unknown name", "", "GET", "/updateuser?username=nobody&authkey=k3y", "", 500, "",
        "List index out of bounds (-1)", kStart, "");
    row("update name with line feed", "", "GET", "/updateuser?username=bob%0A&authkey=k3y", "", 500, "",
        "List index out of bounds (-1)", kStart, "");
    // 11 /sendpassword
    row("send password bad address", "", "GET", "/sendpassword?toemail=nobody&authkey=k3y", "", 200,
        "invalid email address", "<HTML><BODY><B>200 invalid email address</B></BODY></HTML>", kStart, "");
    row("send password stops later routes", "", "GET", "/sendpassword?toemail=x&n=/newaccount&acctEnabled=1&username=q&authkey=k3y",
        "", 200, "invalid email address", "", kStart, "");
    row("send password unknown address", "", "GET", "/sendpassword?toemail=who@example.org&authkey=k3y", "", 200,
        "email not found", "200 email not found", kStart, "");
    row("send password feature off", "", "GET", "/sendpassword?toemail=bob@example.org&authkey=k3y", "", 200, "",
        "<B>200 user found, emailing</B></BODY></HTML><HTML><BODY><B>200 user found, emailing<br><br>The Forgotton "
        "Password feature is not enabled, will not email.</B>",
        kStart, "");
    row("send password no SMTP server", "nosmtp", "GET", "/sendpassword?toemail=bob@example.org&authkey=k3y", "", 200,
        "", "emailing<br><br>Error: No SMTP Server entered.</B>", kStart, "");
    row("send password mails", "mailon", "GET", "/sendpassword?toemail=bob@example.org&authkey=k3y", "", 200,
        "user found, emailing", "emailing</B></BODY></HTML><HTML><BODY><B>200 user found, emailing</B>", kStart, "");
    // 12 /newaccount
    row("new account", "", "GET", "/newaccount?username=erin&password=e5&acctEnabled=TRUE&auth=x&authkey=k3y", "",
        200, "OK", "<HTML><BODY><B>200 OK</B></BODY></HTML>", kStart + ";erin/e5/1", "lvRefresh");
    row("new account off, publish", "", "GET", "/newaccount?username=erin&acctEnabled=0&publish=1&authkey=k3y", "",
        200, "OK", "200 OK", kStart + ";erin//0", "lvRefreshAndPublish");
    row("new account with a taken name", "", "GET", "/newaccount?username=carol&password=x&acctEnabled=1&authkey=k3y",
        "", 500, "", "The user name \"carol\" is taken by another account", kStart, "");
    row("new account with a colon", "", "GET", "/newaccount?username=er%3Ain&password=x&acctEnabled=1&authkey=k3y", "",
        500, "", "cannot contain \":\"", kStart, "");
    row("new account without acctEnabled", "", "GET", "/newaccount?username=erin&authkey=k3y", "", 500, "",
        "'' is not a valid boolean value", kStart, "");
    row("new account bad acctEnabled", "", "GET", "/newaccount?username=erin&acctEnabled=yes&authkey=k3y", "", 500,
        "", "'yes' is not a valid boolean value", kStart, "");
}

void TstRemoteDispatcher::routes()
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, accounts);
    QFETCH(QByteArray, command);

    TRemoteFixture world;
    world.progressLog = { "Before", "<b>" };
    TRemoteDispatcher dispatcher(world.host());
    TSettings settings;
    settings.webAuthKey = setup == "emptykey" ? QByteArray() : QByteArray(kKey);
    settings.enableWSsendpass = setup == "mailon" || setup == "nosmtp";
    settings.smtpServer = setup == "mailon" ? "127.0.0.1" : "";
    dispatcher.setSettings(TRemoteSettings::From(settings));
    if (setup != "noresults" && target.contains("viewftpstatus"))
        WriteFtpResults(world.dataFolder(), world.progressLog);
    if (setup == "untitled") {
        world.project.users.fileName = kUntitled;
        QFile::remove(world.projectPath(1));
    }

    const TDispatched reply = Dispatch(dispatcher, method, target, body);
    QCOMPARE(reply.status, status);
    if (!reason.isEmpty())
        QCOMPARE(reply.reason, reason);
    if (piece.isEmpty() && status == 200 && reason == "OK")
        QCOMPARE(reply.body, QByteArray());
    else
        QVERIFY2(reply.body.contains(piece), reply.body.constData());
    QCOMPARE(world.memorySummary(), accounts);
    if (setup == "untitled")
        QVERIFY(!QFile::exists(kUntitled) && !QFile::exists(world.projectPath(1)));
    else
        QCOMPARE(world.fileSummary(), accounts);
    QCOMPARE(world.commands.pendingCommand(), command);
    if (status == 302)
        QVERIFY(reply.header("Location").startsWith("/viewproject?projid=&authkey=k3y"));
    if (status != 500) {
        QCOMPARE(reply.header("Cache-Control"), QByteArray("no-store"));
        QCOMPARE(reply.header("Referrer-Policy"), QByteArray("no-referrer"));
    }
    if (target.contains("saveandupload")) {
        QFile results(world.dataFolder() + "ftpresults.txt");
        QVERIFY(results.open(QIODevice::ReadOnly));
        QCOMPARE(results.readAll(), QByteArray("Before\r\n<b>\r\n"));
    }
}

void TstRemoteDispatcher::viewProjectKeepsOpenProject()
{
    TRemoteFixture world;
    TRemoteDispatcher dispatcher(world.host());
    TSettings settings;
    settings.webAuthKey = kKey;
    dispatcher.setSettings(TRemoteSettings::From(settings));
    // An unsaved change in memory survives a view of the project that is open: no re-read.
    world.project.users.Item(0).setPassword("unsaved");
    QVERIFY(Dispatch(dispatcher, "GET", "/viewproject?projid=1&authkey=k3y").body.contains("<td>unsaved</td>"));
    QCOMPARE(dispatcher.state().currentProjId, QByteArray("1"));
    // The redirect after a change carries the project last viewed and the request's key, encoded.
    const TDispatched toggled = Dispatch(dispatcher, "GET", "/usertoggleenabled?userid=0&authkey=k3y");
    QCOMPARE(toggled.header("Location"), QByteArray("/viewproject?projid=1&authkey=k3y"));
    QCOMPARE(world.fileSummary(), QByteArray("alice/unsaved/0;bob/b2/0;carol/c3/1"));
}

void TstRemoteDispatcher::sendPasswordMails()
{
    TRemoteFixture world;
    TRemoteDispatcher dispatcher(world.host());
    TSettings settings;
    settings.webAuthKey = kKey;
    settings.enableWSsendpass = true;
    settings.smtpServer = "127.0.0.1";
    dispatcher.setSettings(TRemoteSettings::From(settings));
    Dispatch(dispatcher, "GET", "/sendpassword?toemail=BOB@example.ORG&authkey=k3y");
    QCOMPARE(world.sentMail.size(), size_t(1));
    QCOMPARE(world.sentMail[0].userName, QByteArray("bob"));

    settings.enableWSsendpass = false;
    dispatcher.setSettings(TRemoteSettings::From(settings));
    Dispatch(dispatcher, "GET", "/sendpassword?toemail=bob@example.org&authkey=k3y");
    QCOMPARE(world.sentMail.size(), size_t(1));
}

void TstRemoteDispatcher::wrongKeysBackOff()
{
    TRemoteFixture world;
    TKeyBackoff backoff(std::chrono::milliseconds(300), std::chrono::seconds(5));
    TRemoteDispatcher dispatcher(world.host(), &backoff);
    TSettings settings;
    settings.webAuthKey = kKey;
    dispatcher.setSettings(TRemoteSettings::From(settings));

    for (int i = 0; i < TKeyBackoff::kFreeAttempts; ++i)
        QCOMPARE(Dispatch(dispatcher, "GET", "/manager?authkey=guess" + QByteArray::number(i), {}, "10.0.0.1").status, 200);
    // Now even the right key is refused from that address, and only from that one.
    const TDispatched held = Dispatch(dispatcher, "GET", "/manager?authkey=k3y", {}, "10.0.0.1");
    QCOMPARE(held.status, 429);
    QCOMPARE(held.header("Retry-After"), QByteArray("1"));
    QVERIFY(Dispatch(dispatcher, "GET", "/manager?authkey=k3y", {}, "10.0.0.2").body.contains("<H>"));
    // Images stay free.
    QCOMPARE(Dispatch(dispatcher, "GET", "/error.png", {}, "10.0.0.1").body, QByteArray("PNG-X"));
    QTest::qWait(350);
    QVERIFY(Dispatch(dispatcher, "GET", "/manager?authkey=k3y", {}, "10.0.0.1").body.contains("<H>"));
    // The right key forgave the earlier guesses.
    QCOMPARE(Dispatch(dispatcher, "GET", "/manager?authkey=wrong", {}, "10.0.0.1").status, 200);
    QVERIFY(Dispatch(dispatcher, "GET", "/manager?authkey=k3y", {}, "10.0.0.1").body.contains("<H>"));
}

void TstRemoteDispatcher::untitledProjectWritesNothing()
{
    TRemoteFixture world;
    TProject untitled;
    untitled.users.Append(world.project.users.Item(0));
    TRemoteHost host = world.host();
    host.project = &untitled;
    TRemoteDispatcher dispatcher(host);
    TSettings settings;
    settings.webAuthKey = kKey;
    dispatcher.setSettings(TRemoteSettings::From(settings));
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(world.dataFolder());
    for (const char* target : { "/newaccount?username=x&acctEnabled=1&authkey=k3y", "/updateuser?username=alice&authkey=k3y",
                                "/changeuser?x=/edituser&userid=0&user=y&authkey=k3y" }) {
        const TDispatched reply = Dispatch(dispatcher, "GET", target);
        QCOMPARE(reply.status, 500);
        QCOMPARE(reply.body, QByteArray(kUntitledProjectError));
    }
    QVERIFY(!QFile::exists(QStringLiteral("nil")));
    QDir::setCurrent(cwd);
    QCOMPARE(TRemoteFixture::summary(untitled.users), QByteArray("alice/a1/1"));
}

void TstRemoteDispatcher::templateEditedTakesEffect()
{
    TRemoteFixture world;
    TRemoteDispatcher dispatcher(world.host());
    TSettings settings;
    settings.webAuthKey = kKey;
    dispatcher.setSettings(TRemoteSettings::From(settings));
    QVERIFY(Dispatch(dispatcher, "GET", "/addnewuser?authkey=k3y").body.contains("ADD k3y"));
    world.writeProgramFile("bramikuseradd.html", "NEW %%authkey%%\r\rline");
    QCOMPARE(Dispatch(dispatcher, "GET", "/addnewuser?authkey=k3y").body,
             QByteArray("<!doctype html><H>\r\nNEW %%authkey%%\r\n\r\nline\r\n<F>\r\n"));
    QFile::remove(world.programFolder() + "bramikuseradd.html");
    const TDispatched missing = Dispatch(dispatcher, "GET", "/addnewuser?authkey=k3y");
    QCOMPARE(missing.status, 500);
    QCOMPARE(missing.body, "Cannot open file " + QFile::encodeName(world.programFolder()) + "bramikuseradd.html");
}

QTEST_GUILESS_MAIN(TstRemoteDispatcher)
#include "tst_remotedispatcher.moc"
