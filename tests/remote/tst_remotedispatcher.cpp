// The dispatcher in-process: one row per request (set-up, request, status, reason, a piece of the
// body, the accounts afterwards in memory and on disk, the command left in the slot).
#include "RemoteFixture.h"

#include "accounts/ProjectFile.h"
#include "base/Settings.h"
#include "base/Trace.h"
#include "net/HttpServer.h"
#include "remote/RemotePages.h"
#include "remote/RemoteRoutes.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace bramik;
using namespace bramik::test;

namespace {
// The accounts of project 1 at the start, in the fixture's summary form: user/password/enabled,
// with ";" between accounts.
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
    void remoteChangeBesideOtherWriter_data();
    void remoteChangeBesideOtherWriter();
    void editFormNamesItsAccount_data();
    void editFormNamesItsAccount();
    void realEditFormCarriesTheAccount();
    void absentFieldsStay_data();
    void absentFieldsStay();
    void failuresSayWhatFailedWithoutPaths_data();
    void failuresSayWhatFailedWithoutPaths();

private:
    TTestFolders m_folders;
};

// One row per request. The columns give the set-up, the request, and what must hold afterwards:
// the reply, the accounts in memory and on disk, and the pending command.
void TstRemoteDispatcher::routes_data()
{
    // routes() also knows "noresults", which leaves the upload log unwritten.
    QTest::addColumn<QByteArray>("setup");   // untitled, emptykey, mailon, nosmtp or nothing
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");   // empty: not checked
    // With status 200 and reason OK, an empty piece requires an empty body. In any other row an
    // empty piece checks nothing.
    QTest::addColumn<QByteArray>("piece");    // must occur in the body ("" = body must be empty)
    QTest::addColumn<QByteArray>("accounts"); // afterwards, in memory and on disk
    QTest::addColumn<QByteArray>("command");  // left in the slot

    const QByteArray none;
    // accounts is taken as a QByteArray so rows can pass expressions such as kStart +
    // ";dave/d4/1".
    auto row = [&](const char* name, const char* setup, const char* method, const char* target, const char* body,
                   int status, const char* reason, const char* piece, QByteArray accounts, const char* command) {
        QTest::newRow(name) << QByteArray(setup) << QByteArray(method) << QByteArray(target) << QByteArray(body)
                            << status << QByteArray(reason) << QByteArray(piece) << accounts << QByteArray(command);
    };

    // Images come before the key check, wherever their name stands in the line.
    row("image without key", "", "GET", "/success.png", "", 200, "OK", "PNG-S", kStart, "");
    // The image name is found even in the query text, so this request gets the image.
    row("image name in the query", "", "GET", "/manager?x=wait.gif", "", 200, "OK", "GIF-W", kStart, "");
    // The key.
    row("no key", "", "GET", "/manager", "", 200, "OK", "<!doctype html>AUTHNEEDED", kStart, "");
    // A wrong key is not answered with an error status: the reply is the key page with 200.
    row("wrong key is 200 with the key page", "", "GET", "/usertoggleenabled?userid=0&authkey=K3Y", "", 200, "OK",
        "AUTHNEEDED", kStart, "");
    // The parameter name is matched regardless of letter case.
    row("parameter name in capitals", "", "GET", "/manager?AUTHKEY=k3y", "", 200, "OK", "<H>", kStart, "");
    // With no key configured, every request gets the key page, even one that sends no key.
    row("empty key lets nobody in", "emptykey", "GET", "/manager", "", 200, "OK", "AUTHNEEDED", kStart, "");
    // An authorised request that matches no route gets an empty 200 reply.
    row("authorised, no route", "", "GET", "/nothing?authkey=k3y", "", 200, "OK", "", kStart, "");
    row("unsettled route text", "", "GET", "/renew?authkey=k3y", "", 200, "OK", "", kStart, "");
    // 1 /manager
    row("manager", "", "GET", "/manager?authkey=k3y", "", 200, "OK",
        "<!doctype html><H>\r\n[p0.bpj|/viewproject?projid=0&authkey=k3y][p1.bpj|/viewproject?projid=1&authkey=k3y][|%%PROJECT3LINK%%]\r\n<F>\r\n",
        kStart, "");
    // 2 /viewproject
    row("view open project", "", "GET", "/viewproject?projid=1&authkey=k3y", "", 200, "OK",
        "<td>bob</td><td>b2</td>", kStart, "lvRefresh");
    // Viewing project 0 loads it, so the project in memory and on disk afterwards is zed's.
    row("view other project", "", "GET", "/viewproject?projid=0&authkey=k3y", "", 200, "OK",
        "<td>zed</td>", "zed/z9/1", "lvRefresh");
    // A projid that is not a number fails with 500, and the message quotes the text received.
    row("view project not a number", "", "GET", "/viewproject?projid=one&authkey=k3y", "", 500, "",
        "'one' is not a valid integer value", kStart, "");
    row("view project out of range", "", "GET", "/viewproject?projid=2&authkey=k3y", "", 500, "",
        "List index out of bounds (2)", kStart, "");
    // 3 /usertoggleenabled
    row("toggle", "", "GET", "/usertoggleenabled?userid=1&authkey=k3y", "", 302, "Found", "<!doctype html>",
        "alice/a1/1;bob/b2/1;carol/c3/1", "");
    row("toggle out of range", "", "GET", "/usertoggleenabled?userid=3&authkey=k3y", "", 500, "",
        "List index out of bounds (3)", kStart, "");
    // A project with no file name cannot be changed remotely. The error comes before anything is
    // written.
    row("toggle untitled", "untitled", "GET", "/usertoggleenabled?userid=0&authkey=k3y", "", 500, "",
        kUntitledProjectError, kStart, "");
    // 4 /edituser
    row("edit form", "", "GET", "/edituser?userid=0&authkey=k3y", "", 200, "OK",
        "EDIT Alice A|alice|a1|alice@example.org||k3y|ON|checked=\"yes\"|/changeuser", kStart, "");
    // bob has no real name and is switched off, so those two fields are empty.
    row("edit form of a disabled account", "", "GET", "/edituser?userid=1&authkey=k3y", "", 200, "OK",
        "EDIT |bob|b2|Bob@Example.org||k3y|ON||/changeuser", kStart, "");
    row("edit form bad number", "", "GET", "/edituser?userid=-1&authkey=k3y", "", 500, "",
        "List index out of bounds (-1)", kStart, "");
    // 5 /changeuser: the edit route runs first when both texts occur.
    row("change without the account", "", "GET", "/changeuser?user=x&pass=y&authkey=k3y", "", 400, "Bad Request",
        kEditFormIncompleteError, kStart, "");
    // The target contains both route texts; the edit route runs first, then the change applies.
    // %26 decodes to "&", so carol becomes carl with password p&w.
    row("edit then change in one line", "", "GET",
        "/changeuser?x=/edituser&userid=2&olduser=carol&user=carl&pass=p%26w&userenabled=ON&authkey=k3y", "", 302,
        "Found", "<!doctype html>", "alice/a1/1;bob/b2/0;carl/p&w/1", "lvRefresh");
    // Only the exact value ON keeps the account on; "on" switches alice off.
    row("change switches off without ON", "", "GET",
        "/changeuser?userid=0&olduser=alice&user=alice&pass=a1&userenabled=on&authkey=k3y", "", 302, "",
        "", "alice/a1/0;bob/b2/0;carol/c3/1", "lvRefresh");
    // A user name with CR LF is refused, and the account stays as it was.
    row("change with line break in name", "", "GET",
        "/changeuser?userid=0&olduser=alice&user=al%0D%0Aice&authkey=k3y", "", 500, "",
        "A user name cannot contain a line break. Please enter it on one line. Nothing was changed.", kStart, "");
    row("change to another account's name", "", "GET",
        "/changeuser?userid=0&olduser=alice&user=bob&pass=a1&userenabled=ON&authkey=k3y", "", 500, "",
        "The user name \"bob\" is taken by another account", kStart, "");
    row("change to a name with a colon", "", "GET",
        "/changeuser?userid=0&olduser=alice&user=al%3Aice&pass=a1&userenabled=ON&authkey=k3y", "", 500, "",
        "cannot contain \":\"", kStart, "");
    // Names differ when only their letter case differs, so "Bob" beside "bob" is accepted.
    row("change to another's name in other letter case", "", "GET",
        "/changeuser?userid=0&olduser=alice&user=Bob&pass=a1&userenabled=ON&authkey=k3y", "", 302, "", "",
        "Bob/a1/1;bob/b2/0;carol/c3/1", "lvRefresh");
    // The form's fields come from the POST body, and "+" decodes to a space. Of the two
    // userenabled values the first, ON, wins.
    row("change by POST form", "", "POST", "/changeuser?authkey=k3y",
        "user=ann&pass=secret+word&realname=Ann&userenabled=ON&userenabled=OFF&userid=0&olduser=alice", 302, "", "",
        "ann/secret word/1;bob/b2/0;carol/c3/1", "lvRefresh");
    // 6 /addnewuser
    row("add form", "", "GET", "/addnewuser?authkey=k3y", "", 200, "OK",
        "ADD k3y|ON|checked=\"yes\"|/savenewuser", kStart, "");
    // 7 /savenewuser
    row("save new", "", "GET", "/savenewuser?user=dave&pass=d4&userenabled=ON&authkey=k3y", "", 302, "",
        "<!doctype html>", kStart + ";dave/d4/1", "lvRefresh");
    // Here the body's field is used instead of the query's "user=query", though its name "User"
    // differs in letter case. With no userenabled the new account is off.
    row("save new body first", "", "POST", "/savenewuser?user=query&authkey=k3y", "User=body&pass=b", 302, "", "",
        kStart + ";body/b/0", "lvRefresh");
    row("save new duplicate name", "", "GET", "/savenewuser?user=bob&pass=x&authkey=k3y", "", 500, "",
        "The user name \"bob\" is taken by another account. User names must differ (letter case counts). Nothing "
        "was changed.", kStart, "");
    row("save new name with a colon", "", "GET", "/savenewuser?user=a%3Ab&pass=x&authkey=k3y", "", 500, "",
        "cannot contain \":\"", kStart, "");
    // %25 decodes to "%", giving the reserved name %passwordText.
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
    // Without an upload log the page fails with 500.
    row("ftp status without a log", "noresults", "GET", "/viewftpstatus?authkey=k3y", "", 500, "",
        kNoUploadLogError, kStart, "");
    // 10 /updateuser
    row("update", "", "GET", "/updateuser?username=bob&password=new&userenabled=ON&authkey=k3y", "", 200, "OK",
        "<!doctype html>", "alice/a1/1;bob/new/1;carol/c3/1", "lvRefresh");
    // publish=1 makes the pending command refresh-and-publish. No enabled flag is sent, yet bob
    // ends up off.
    row("update and publish", "", "GET", "/updateuser?username=bob&password=new&publish=1&authkey=k3y", "", 200,
        "", "<!doctype html>", "alice/a1/1;bob/new/0;carol/c3/1", "lvRefreshAndPublish");
    row("update takes acctEnabled", "", "GET", "/updateuser?username=bob&password=b2&acctEnabled=1&authkey=k3y",
        "", 200, "", "", "alice/a1/1;bob/b2/1;carol/c3/1", "lvRefresh");
    // An unknown name is reported as index -1 out of bounds. So is a name with a trailing line
    // feed.
    row("update unknown name", "", "GET", "/updateuser?username=nobody&authkey=k3y", "", 500, "",
        "List index out of bounds (-1)", kStart, "");
    row("update name with line feed", "", "GET", "/updateuser?username=bob%0A&authkey=k3y", "", 500, "",
        "List index out of bounds (-1)", kStart, "");
    // 11 /sendpassword
    row("send password bad address", "", "GET", "/sendpassword?toemail=nobody&authkey=k3y", "", 200,
        "invalid email address", "<HTML><BODY><B>200 invalid email address</B></BODY></HTML>", kStart, "");
    // The query also holds /newaccount and its fields, but no account is added: the send password
    // route ends the request.
    row("send password stops later routes", "", "GET", "/sendpassword?toemail=x&n=/newaccount&acctEnabled=1&username=q&authkey=k3y",
        "", 200, "invalid email address", "", kStart, "");
    row("send password unknown address", "", "GET", "/sendpassword?toemail=who@example.org&authkey=k3y", "", 200,
        "email not found", "200 email not found", kStart, "");
    // The address matches bob. With the feature off the body holds two HTML pages: "user found"
    // and then the notice that nothing is mailed.
    row("send password feature off", "", "GET", "/sendpassword?toemail=bob@example.org&authkey=k3y", "", 200, "",
        "<B>200 user found, emailing</B></BODY></HTML><HTML><BODY><B>200 user found, emailing<br><br>The Forgotton "
        "Password feature is not enabled, will not email.</B>",
        kStart, "");
    row("send password no SMTP server", "nosmtp", "GET", "/sendpassword?toemail=bob@example.org&authkey=k3y", "", 200,
        "", "emailing<br><br>Error: No SMTP Server entered.</B>", kStart, "");
    // With the feature on and an SMTP server set, the reply only says the user was found and is
    // being mailed.
    row("send password mails", "mailon", "GET", "/sendpassword?toemail=bob@example.org&authkey=k3y", "", 200,
        "user found, emailing", "emailing</B></BODY></HTML><HTML><BODY><B>200 user found, emailing</B>", kStart, "");
    // 12 /newaccount
    row("new account", "", "GET", "/newaccount?username=erin&password=e5&acctEnabled=TRUE&auth=x&authkey=k3y", "",
        200, "OK", "<HTML><BODY><B>200 OK</B></BODY></HTML>", kStart + ";erin/e5/1", "lvRefresh");
    // No password is sent, so erin's password is empty. acctEnabled=0 switches her off.
    row("new account off, publish", "", "GET", "/newaccount?username=erin&acctEnabled=0&publish=1&authkey=k3y", "",
        200, "OK", "200 OK", kStart + ";erin//0", "lvRefreshAndPublish");
    row("new account with a taken name", "", "GET", "/newaccount?username=carol&password=x&acctEnabled=1&authkey=k3y",
        "", 500, "", "The user name \"carol\" is taken by another account", kStart, "");
    row("new account with a colon", "", "GET", "/newaccount?username=er%3Ain&password=x&acctEnabled=1&authkey=k3y", "",
        500, "", "cannot contain \":\"", kStart, "");
    // acctEnabled is required: a missing value is reported as an empty text that is not a boolean.
    row("new account without acctEnabled", "", "GET", "/newaccount?username=erin&authkey=k3y", "", 500, "",
        "'' is not a valid boolean value", kStart, "");
    row("new account bad acctEnabled", "", "GET", "/newaccount?username=erin&acctEnabled=yes&authkey=k3y", "", 500,
        "", "'yes' is not a valid boolean value", kStart, "");
}

// Each row starts from a fresh fixture, with its progress log set to two lines so the upload log
// has known text.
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
    // The "emptykey" set-up configures no key at all.
    settings.webAuthKey = setup == "emptykey" ? QByteArray() : QByteArray(kKey);
    // Both mail set-ups switch the send password feature on; only "mailon" also sets an SMTP
    // server.
    settings.enableWSsendpass = setup == "mailon" || setup == "nosmtp";
    settings.smtpServer = setup == "mailon" ? "127.0.0.1" : "";
    dispatcher.setSettings(TRemoteSettings::From(settings));
    // The upload log is written only for status requests, and not for "noresults".
    if (setup != "noresults" && target.contains("viewftpstatus"))
        WriteFtpResults(world.dataFolder(), world.progressLog);
    // The untitled set-up gives the project the untitled file name and removes its file, so any
    // write would show up at one of the two paths.
    if (setup == "untitled") {
        world.project.users.fileName = kUntitled;
        QFile::remove(world.projectPath(1));
    }

    const TDispatched reply = Dispatch(dispatcher, method, target, body);
    QCOMPARE(reply.status, status);
    if (!reason.isEmpty())
        QCOMPARE(reply.reason, reason);
    // An empty piece is checked as an empty body only for 200 OK replies, matching the column's
    // rule.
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
    // No project was viewed through this dispatcher before the change, so the redirect's projid is
    // empty.
    if (status == 302)
        QVERIFY(reply.header("Location").startsWith("/viewproject?projid=&authkey=k3y"));
    // Every reply other than a 500 must forbid caching and referrers.
    if (status != 500) {
        QCOMPARE(reply.header("Cache-Control"), QByteArray("no-store"));
        QCOMPARE(reply.header("Referrer-Policy"), QByteArray("no-referrer"));
    }
    // Starting the upload writes the progress log, each line ending in CRLF.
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
    // Viewing the open project shows its memory, not a fresh read of the file.
    QVERIFY(Dispatch(dispatcher, "GET", "/viewproject?projid=1&authkey=k3y").body.contains("<td>unsaved</td>"));
    QCOMPARE(dispatcher.state().currentProjId, QByteArray("1"));
    // The redirect after a change carries the project last viewed and the request's key, encoded.
    const TDispatched toggled = Dispatch(dispatcher, "GET", "/usertoggleenabled?userid=0&authkey=k3y");
    // The redirect now carries projid=1, from the view before it.
    QCOMPARE(toggled.header("Location"), QByteArray("/viewproject?projid=1&authkey=k3y"));
    // The toggle saved the project from memory, so the unsaved password reached the file together
    // with the switch.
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
    // The address matches bob's e-mail regardless of letter case, and one mail is sent.
    Dispatch(dispatcher, "GET", "/sendpassword?toemail=BOB@example.ORG&authkey=k3y");
    QCOMPARE(world.sentMail.size(), size_t(1));
    QCOMPARE(world.sentMail[0].userName, QByteArray("bob"));

    // Once the feature is switched off, the same request sends no further mail.
    settings.enableWSsendpass = false;
    dispatcher.setSettings(TRemoteSettings::From(settings));
    Dispatch(dispatcher, "GET", "/sendpassword?toemail=bob@example.org&authkey=k3y");
    QCOMPARE(world.sentMail.size(), size_t(1));
}

void TstRemoteDispatcher::wrongKeysBackOff()
{
    TRemoteFixture world;
    // The dispatcher is given this backoff, constructed with 300 ms and 5 s.
    TKeyBackoff backoff(std::chrono::milliseconds(300), std::chrono::seconds(5));
    TRemoteDispatcher dispatcher(world.host(), &backoff);
    TSettings settings;
    settings.webAuthKey = kKey;
    dispatcher.setSettings(TRemoteSettings::From(settings));

    // Wrong keys up to kFreeAttempts pass with the key page. The last argument is the client's
    // address.
    for (int i = 0; i < TKeyBackoff::kFreeAttempts; ++i)
        QCOMPARE(Dispatch(dispatcher, "GET", "/manager?authkey=guess" + QByteArray::number(i), {}, "10.0.0.1").status, 200);
    // Now even the right key is refused from that address, and only from that one.
    const TDispatched held = Dispatch(dispatcher, "GET", "/manager?authkey=k3y", {}, "10.0.0.1");
    // The next request from that address is refused with 429 and Retry-After 1, though its key is
    // right.
    QCOMPARE(held.status, 429);
    QCOMPARE(held.header("Retry-After"), QByteArray("1"));
    QVERIFY(Dispatch(dispatcher, "GET", "/manager?authkey=k3y", {}, "10.0.0.2").body.contains("<H>"));
    // Images stay free.
    QCOMPARE(Dispatch(dispatcher, "GET", "/error.png", {}, "10.0.0.1").body, QByteArray("PNG-X"));
    // After waiting past the 300 ms, the right key from that address is accepted again.
    QTest::qWait(350);
    QVERIFY(Dispatch(dispatcher, "GET", "/manager?authkey=k3y", {}, "10.0.0.1").body.contains("<H>"));
    // The right key forgave the earlier guesses.
    QCOMPARE(Dispatch(dispatcher, "GET", "/manager?authkey=wrong", {}, "10.0.0.1").status, 200);
    QVERIFY(Dispatch(dispatcher, "GET", "/manager?authkey=k3y", {}, "10.0.0.1").body.contains("<H>"));
}

// A project with no file name is shared with the host in place of the fixture's, so every change
// route must refuse it.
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
    // The working folder is set to the data folder, so a write to a relative file named "nil"
    // would show below.
    QDir::setCurrent(world.dataFolder());
    for (const char* target : { "/newaccount?username=x&acctEnabled=1&authkey=k3y", "/updateuser?username=alice&authkey=k3y",
                                "/changeuser?x=/edituser&userid=0&user=y&authkey=k3y" }) {
        const TDispatched reply = Dispatch(dispatcher, "GET", target);
        QCOMPARE(reply.status, 500);
        QCOMPARE(reply.body, QByteArray(kUntitledProjectError));
    }
    QVERIFY(!QFile::exists(QStringLiteral("nil")));
    QDir::setCurrent(cwd);
    // The untitled project in memory is unchanged too.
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
    // The page template is read again on each request. Each bare CR becomes CRLF, a CRLF is added
    // at the end, and %%authkey%% here stays as written.
    world.writeProgramFile("bramikuseradd.html", "NEW %%authkey%%\r\rline");
    QCOMPARE(Dispatch(dispatcher, "GET", "/addnewuser?authkey=k3y").body,
             QByteArray("<!doctype html><H>\r\nNEW %%authkey%%\r\n\r\nline\r\n<F>\r\n"));
    QFile::remove(world.programFolder() + "bramikuseradd.html");
    // Once the template is gone, the page fails with 500 and names only the file.
    const TDispatched missing = Dispatch(dispatcher, "GET", "/addnewuser?authkey=k3y");
    QCOMPARE(missing.status, 500);
    QCOMPARE(missing.body, QByteArray("The file bramikuseradd.html cannot be read."));
}

namespace {

// Remote settings with only the key set.
TRemoteSettings keyOnly()
{
    TSettings settings;
    settings.webAuthKey = kKey;
    return TRemoteSettings::From(settings);
}

// Every text of the account and its enabled flag, "|" between them.
QByteArray accountFields(const TUser& u)
{
    // The account's texts in the order user, password, real name, e-mail and notes, then 1 or 0
    // for enabled.
    return u.userName() + '|' + u.password() + '|' + u.realName() + '|' + u.email() + '|' + u.notes() + '|'
           + (u.enabled ? '1' : '0');
}

} // namespace

// Another writer (bramik-cli add or set, which read, change and write the file under the project's
// lock) changes the project after the server read it; then a remote change comes. bramik-cli serve
// makes the remote change to the file as it is on disk, so both changes stay. The window, whose
// project may hold unsaved work, saves nothing and says the project must be reloaded.
void TstRemoteDispatcher::remoteChangeBesideOtherWriter_data()
{
    QTest::addColumn<bool>("readChangeWrite"); // serve; otherwise the window
    QTest::addColumn<QByteArray>("writer");    // add, set
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("remoteChange"); // the accounts after the remote change alone

    const struct {
        const char* name;
        const char* target;
        int status;
        const char* accounts;
    } routes[] = {
        { "/newaccount", "/newaccount?username=r1&password=r&acctEnabled=1", 200, "alice/a1/1;bob/b2/0;carol/c3/1;r1/r/1" },
        { "/usertoggleenabled", "/usertoggleenabled?userid=1", 302, "alice/a1/1;bob/b2/1;carol/c3/1" },
        { "/savenewuser", "/savenewuser?user=r1&pass=r&userenabled=ON", 302, "alice/a1/1;bob/b2/0;carol/c3/1;r1/r/1" },
        { "/changeuser", "/changeuser?userid=2&olduser=carol&pass=new", 302, "alice/a1/1;bob/b2/0;carol/new/1" },
    };
    // Two saving modes times two writers times four routes make 16 rows. The window mode always
    // expects 409.
    for (const bool serve : { true, false })
        for (const char* writer : { "add", "set" })
            for (const auto& r : routes)
                QTest::addRow("%s, cli %s, %s", serve ? "serve" : "window", writer, r.name)
                    << serve << QByteArray(writer) << QByteArray(r.target) << (serve ? r.status : 409)
                    << QByteArray(r.accounts);
}

void TstRemoteDispatcher::remoteChangeBesideOtherWriter()
{
    QFETCH(bool, readChangeWrite);
    QFETCH(QByteArray, writer);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, remoteChange);

    TRemoteFixture world;
    TRemoteHost host = world.host();
    // ReadChangeWrite is the serve mode; RefuseIfChanged is the window's.
    host.saving = readChangeWrite ? TRemoteSaving::ReadChangeWrite : TRemoteSaving::RefuseIfChanged;
    TRemoteDispatcher dispatcher(host);
    dispatcher.setSettings(keyOnly());
    // The view loads project 1 before the other writer changes the file.
    QCOMPARE(Dispatch(dispatcher, "GET", "/viewproject?projid=1&authkey=k3y").status, 200);

    const QString path = world.projectPath(1);
    TProject other;
    // The other writer works through a separate project object, changing the file behind the
    // dispatcher.
    other.UpdateProject(path, [&](TProject& p, const TProjectContents&) {
        if (writer == "add") {
            TUser u;
            u.setUserName("cliuser");
            u.setPassword("pw");
            u.enabled = true;
            p.users.Append(u);
        } else {
            p.site[TSiteSettings::FtpServer] = "ftp.cli.example";
        }
    });
    // An "add" writer leaves cliuser appended to the file. A "set" writer changes only the FTP
    // server, so the accounts stay kStart.
    const QByteArray otherChange = writer == "add" ? kStart + ";cliuser/pw/1" : kStart;

    const TDispatched reply = Dispatch(dispatcher, "GET", target + "&authkey=k3y");
    QCOMPARE(reply.status, status);
    const QByteArray siteServer = ReadProjectFile(path).site[TSiteSettings::FtpServer];
    if (readChangeWrite) {
        // Both changes are in the file: the other writer's first, then the remote one.
        QByteArray both = remoteChange;
        // The other writer's account comes before one added remotely. For example newaccount gives
        // kStart;cliuser/pw/1;r1/r/1, while a toggle gives its changed list followed by
        // ;cliuser/pw/1.
        if (writer == "add")
            both = remoteChange.startsWith(kStart + ";") ? kStart + ";cliuser/pw/1" + remoteChange.mid(kStart.size())
                                                         : remoteChange + ";cliuser/pw/1";
        QCOMPARE(world.fileSummary(), both);
        QCOMPARE(world.memorySummary(), both);
        // The other writer's site change survives the remote save.
        QCOMPARE(siteServer, writer == "set" ? QByteArray("ftp.cli.example") : QByteArray());
    } else {
        QCOMPARE(reply.body, QByteArray(kProjectChangedError));
        // The refused change wrote nothing, so the file holds the other writer's change alone and
        // memory still holds kStart.
        QCOMPARE(world.fileSummary(), otherChange);
        QCOMPARE(world.memorySummary(), kStart);
        QCOMPARE(siteServer, writer == "set" ? QByteArray("ftp.cli.example") : QByteArray());
        QCOMPARE(world.commands.pendingCommand(), QByteArray("lvRefresh")); // from the view only
    }
}

// The edit form carries the account's number and its user name as shown; a save applies only while
// the account at that number still has that name.
void TstRemoteDispatcher::editFormNamesItsAccount_data()
{
    QTest::addColumn<QByteArray>("body"); // the form's fields besides the new texts
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QByteArray>("accounts");
    QTest::newRow("its own account, though another was opened since")
        << QByteArray("userid=0&olduser=alice") << 302 << QByteArray("<!doctype html>")
        << QByteArray("ann/pw/1;bob/b2/0;carol/c3/1");
    // Account 1 is bob, not alice, so the save is refused with 409.
    QTest::newRow("another account at that number now") << QByteArray("userid=1&olduser=alice") << 409
                                                        << QByteArray(kAccountMovedError) << kStart;
    QTest::newRow("number beyond the list") << QByteArray("userid=3&olduser=carol") << 409
                                            << QByteArray(kAccountMovedError) << kStart;
    // The account's number and its old name are both needed; lacking either gives 400.
    QTest::newRow("no user name") << QByteArray("userid=0") << 400 << QByteArray(kEditFormIncompleteError) << kStart;
    QTest::newRow("no number") << QByteArray("olduser=alice") << 400 << QByteArray(kEditFormIncompleteError) << kStart;
}

void TstRemoteDispatcher::editFormNamesItsAccount()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, accounts);
    TRemoteFixture world;
    TRemoteDispatcher dispatcher(world.host());
    dispatcher.setSettings(keyOnly());
    // Browser A opens account 0, then browser B opens account 2; A saves its form.
    QCOMPARE(Dispatch(dispatcher, "GET", "/edituser?userid=0&authkey=k3y").status, 200);
    QCOMPARE(Dispatch(dispatcher, "GET", "/edituser?userid=2&authkey=k3y").status, 200);
    const TDispatched reply
        = Dispatch(dispatcher, "POST", "/changeuser?authkey=k3y", "user=ann&pass=pw&userenabled=ON&" + body);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.body.contains(piece), reply.body.constData());
    QCOMPARE(world.memorySummary(), accounts);
    QCOMPARE(world.fileSummary(), accounts);
}

// The shipped edit form sends the account's number and name, and an unticked box as "OFF".
void TstRemoteDispatcher::realEditFormCarriesTheAccount()
{
    TRemoteFixture world(TRemoteFixture::Templates::Real);
    TRemoteDispatcher dispatcher(world.host());
    dispatcher.setSettings(keyOnly());
    // The page comes from the real templates, not the fixture's short test templates.
    const QByteArray page = Dispatch(dispatcher, "GET", "/edituser?userid=1&authkey=k3y").body;
    QVERIFY2(page.contains("<input type=\"hidden\" name=\"userid\" value=\"1\">"), page.constData());
    QVERIFY(page.contains("<input type=\"hidden\" name=\"olduser\" value=\"bob\">"));
    const qsizetype box = page.indexOf("type=\"checkbox\" name=\"userenabled\"");
    const qsizetype off = page.indexOf("<input type=\"hidden\" name=\"userenabled\" value=\"OFF\">");
    // The hidden OFF field follows the checkbox, so when the box is ticked its ON is the first
    // value and wins.
    QVERIFY(box >= 0 && off > box); // the box, when ticked, comes first and wins
}

// "/updateuser" and "/changeuser" change only what was sent; a field sent empty is emptied.
void TstRemoteDispatcher::absentFieldsStay_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("account");
    QTest::addColumn<QByteArray>("fields"); // afterwards: user|pass|real name|e-mail|notes|enabled

    auto row = [](const char* name, const char* method, const char* target, const char* body, int status, int account,
                  const char* fields) {
        QTest::newRow(name) << QByteArray(method) << QByteArray(target) << QByteArray(body) << status << account
                            << QByteArray(fields);
    };
    // Only the password and enabled flag change; real name, e-mail and notes stay as they were.
    row("the Update User example", "GET", "/updateuser?username=bob&password=new&acctEnabled=1", "", 200, 1,
        "bob|new||Bob@Example.org||1");
    row("acctEnabled 0", "GET", "/updateuser?username=alice&acctEnabled=0", "", 200, 0,
        "alice|a1|Alice A|alice@example.org||0");
    // userenabled=ON takes precedence over acctEnabled=0.
    row("userenabled before acctEnabled", "GET", "/updateuser?username=bob&userenabled=ON&acctEnabled=0", "", 200, 1,
        "bob|b2||Bob@Example.org||1");
    // Any userenabled value other than ON switches the account off.
    row("userenabled other than ON", "GET", "/updateuser?username=alice&userenabled=off", "", 200, 0,
        "alice|a1|Alice A|alice@example.org||0");
    // Fields sent empty are emptied; the password and enabled flag, not sent, stay.
    row("sent empty is emptied", "GET", "/updateuser?username=alice&email=&realname=", "", 200, 0, "alice|a1||||1");
    row("nothing but the name", "GET", "/updateuser?username=alice&notes=n", "", 200, 0,
        "alice|a1|Alice A|alice@example.org|n|1");
    // An acctEnabled that cannot be read fails the request before the password x is applied, so
    // nothing changes.
    row("unreadable acctEnabled", "GET", "/updateuser?username=alice&password=x&acctEnabled=maybe", "", 500, 0,
        "alice|a1|Alice A|alice@example.org||1");
    row("change only the password", "GET", "/changeuser?userid=0&olduser=alice&pass=zz", "", 302, 0,
        "alice|zz|Alice A|alice@example.org||1");
    row("form with the box unticked", "POST", "/changeuser",
        "realname=Alice+A&user=alice&pass=a1&email=alice%40example.org&notes=&userenabled=OFF&userid=0&olduser=alice",
        302, 0, "alice|a1|Alice A|alice@example.org||0");
    // A ticked box sends ON before the hidden OFF, so the account stays on. %40 decodes to "@".
    row("form with the box ticked", "POST", "/changeuser",
        "realname=&user=bob&pass=b2&email=b%40x.org&notes=hi&userenabled=ON&userenabled=OFF&userid=1&olduser=bob", 302, 1,
        "bob|b2||b@x.org|hi|1");
}

void TstRemoteDispatcher::absentFieldsStay()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(int, account);
    QFETCH(QByteArray, fields);
    TRemoteFixture world;
    TRemoteDispatcher dispatcher(world.host());
    dispatcher.setSettings(keyOnly());
    // The key is appended with "&" when the target already has a query, else with "?".
    const TDispatched reply
        = Dispatch(dispatcher, method, target + (target.contains('?') ? "&" : "?") + "authkey=k3y", body);
    QCOMPARE(reply.status, status);
    QCOMPARE(accountFields(world.project.users.Item(account)), fields);
    // Reopening the file checks that the same fields were saved to disk.
    TProject saved;
    saved.OpenProject(world.projectPath(1));
    QCOMPARE(accountFields(saved.users.Item(account)), fields);
}

// A failure page says in words what failed; the path and the system's reason go to the server's log
// and the trace only.
void TstRemoteDispatcher::failuresSayWhatFailedWithoutPaths_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged"); // the file the log names, below the fixture's folder
    QTest::newRow("page template") << QByteArray("template") << QByteArray("/addnewuser")
                                   << QByteArray("The file bramikuseradd.html cannot be read.")
                                   << "program/bramikuseradd.html";
    QTest::newRow("image") << QByteArray("image") << QByteArray("/wait.gif")
                           << QByteArray("The image wait.gif cannot be read.") << "program/wait.gif";
    QTest::newRow("upload log") << QByteArray() << QByteArray("/viewftpstatus") << QByteArray(kNoUploadLogError)
                                << "data/ftpresults.txt";
    QTest::newRow("recent project gone") << QByteArray("recent") << QByteArray("/viewproject?projid=0")
                                         << QByteArray(kProjectNotOpenedError) << "p0.bpj";
    QTest::newRow("project cannot be saved") << QByteArray("unsaveable")
                                             << QByteArray("/newaccount?username=x&acctEnabled=1")
                                             << QByteArray(kProjectNotSavedError) << "p1.bpj";
}

// Each set-up removes or blocks one file. The reply must then be a 500 that names no path, while
// the logged failure names the file's full path.
void TstRemoteDispatcher::failuresSayWhatFailedWithoutPaths()
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    TRemoteFixture world;
    TRemoteDispatcher dispatcher(world.host());
    dispatcher.setSettings(keyOnly());
    if (setup == "template")
        QVERIFY(QFile::remove(world.programFolder() + "bramikuseradd.html"));
    if (setup == "image")
        QVERIFY(QFile::remove(world.programFolder() + "wait.gif"));
    if (setup == "recent")
        QVERIFY(QFile::remove(world.projectPath(0)));
    if (setup == "unsaveable") {
        // A folder where the project's file was: no file can be locked or written there.
        QVERIFY(QFile::remove(world.projectPath(1)));
        QVERIFY(QDir().mkdir(world.projectPath(1)));
    }
    // The trace is switched on only around the request and cleared first, so traced holds just
    // this request's lines.
    setTraceEnabled(true);
    clearTrace();
    const TDispatched reply = Dispatch(dispatcher, "GET", target + (target.contains('?') ? "&" : "?") + "authkey=k3y");
    const QStringList traced = traceLines();
    setTraceEnabled(false);

    QCOMPARE(reply.status, 500);
    QCOMPARE(reply.body, body);
    // Any "/" in the body would mean a path leaked into the page.
    QVERIFY(!reply.body.contains('/'));
    // The program folder ends in "program/". Cutting that off gives the fixture's folder, to which
    // the row's relative name is appended.
    const QString path = world.programFolder().chopped(int(qstrlen("program/"))) + logged;
    QCOMPARE(world.loggedFailures.size(), 1);
    QVERIFY2(world.loggedFailures[0].contains(QFile::encodeName(path)), world.loggedFailures[0].constData());
    // The trace must hold the same line as the server's log.
    QVERIFY(traced.contains(QString::fromLocal8Bit(world.loggedFailures[0])));
}

QTEST_GUILESS_MAIN(TstRemoteDispatcher)
#include "tst_remotedispatcher.moc"
