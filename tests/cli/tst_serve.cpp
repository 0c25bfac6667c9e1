// bramik-cli serve as a separate process: it serves the project until a signal stops it cleanly,
// logs one line per request without the key, mails forgotten passwords, publishes like bramik-cli
// publish, and refuses to start with a key that opens the door.
#include "accounts/Project.h"
#include "support/FtpServer.h"
#include "support/RawHttp.h"
#include "support/SmtpServer.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

using namespace bramik;
using namespace bramik::test;

namespace {

// Asks the system for an unused local port by listening on port 0 and reading back the port it was
// given; the probe server closes when it goes out of scope, so this process no longer holds the
// returned number.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Writes the settings file that serve reads under the test folders' config home, with the key in
// the Web Server section; `more` is appended verbatim after the key line, so it may add lines to
// that section or open new ones such as [Email]. Truncate means each test starts from only these
// lines. A failing QVERIFY here returns from this helper only, not from the calling test.
void writeSettings(const TTestFolders& folders, const QByteArray& key, const QByteArray& more = {})
{
    QDir().mkpath(folders.configHome() + "/Bramik");
    QFile file(folders.configHome() + "/Bramik/Bramik 1.0.ini");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[Web Server]\r\nwebAuthKey=" + key + "\r\n" + more);
}

// Waits until serve answers "/manager" with the key.
bool answers(quint16 port, const QByteArray& key)
{
    // Tries up to 100 times, 50 ms apart, with 2 s allowed per request; any status other than 200,
    // including no answer while serve is still starting, counts as not ready yet.
    for (int i = 0; i < 100; ++i) {
        if (RawExchange(port, GetRequest("/manager?authkey=" + key), 2000).status == 200)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// Runs bramik-cli to the end, waiting up to 20 s, and returns its exit code, which the tests
// compare with 0.
int runCli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(BRAMIK_CLI_PATH), args);
    p.waitForFinished(20000);
    return p.exitCode();
}

// What bramik-cli prints for args; empty when it failed.
QByteArray cliOutput(const QStringList& args)
{
    // Returns standard output only after a finished run with exit code 0, so an empty result alone
    // cannot tell a quiet success from a failure; the htaccess check that expects empty output
    // reads the written file afterwards.
    QProcess p;
    p.start(QStringLiteral(BRAMIK_CLI_PATH), args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// A serve of project on a free port, answering the key, until the object goes.
class TServe {
public:
    // Starts serve on a fresh free port with any extra arguments appended; it does not wait for
    // the server to answer, so callers poll with answers() before sending requests.
    explicit TServe(const QString& project, const QStringList& more = {})
        : port(freePort())
    {
        process.start(QStringLiteral(BRAMIK_CLI_PATH),
                      QStringList { "serve", project, "--port", QString::number(port) } + more);
    }
    // Sends SIGTERM, the signal serve treats as a clean stop, and waits up to 10 s, so serve does
    // not outlive the test that started it.
    ~TServe()
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        process.waitForFinished(10000);
    }
    // Declared before port, so it is constructed first; the constructor body starts it only after
    // port has been set.
    QProcess process;
    quint16 port;
};

} // namespace

// Each slot runs bramik-cli as a child process, talks to serve over raw HTTP on localhost, and
// checks the outcome through the CLI's own list and htaccess commands or through the files that
// were published.
class TstServe : public QObject {
    Q_OBJECT
private slots:
    void servesUntilSignalled_data();
    void servesUntilSignalled();
    void refusesOpenDoorKeys_data();
    void refusesOpenDoorKeys();
    void mailsPasswordsAndPublishes();
    void remoteChangesKeepCliChanges_data();
    void remoteChangesKeepCliChanges();
    void cliAddsBesideRemoteAdds();
};

// Both termination signals get the same checks, so each must end serve cleanly.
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
    // The first account is added through the CLI before serve starts, so the final listing must
    // show it next to the account added remotely.
    QCOMPARE(runCli({ "new", project }), 0);
    QCOMPARE(runCli({ "add", project, "amy", "pw" }), 0);

    const quint16 port = freePort();
    // Started by hand rather than through TServe because this test sends the signal itself and
    // then reads the exit status and stderr.
    QProcess serve;
    serve.start(QStringLiteral(BRAMIK_CLI_PATH), { "serve", project, "--port", QString::number(port) });
    QVERIFY(serve.waitForStarted());
    TRawResponse manager;
    // Loops while status is still 0, meaning no response yet, for at most 100 tries 50 ms apart,
    // and then expects the first real answer to be 200.
    for (int i = 0; i < 100 && manager.status == 0; ++i) {
        QTest::qWait(50);
        manager = RawExchange(port, GetRequest("/manager?authkey=Serve-Key-42"), 2000);
    }
    QCOMPARE(manager.status, 200);
    QVERIFY(manager.body.contains(">site.bpj</a>"));
    // Adds a second account remotely; both the password value and the key in this query must
    // appear as ***** in the log.
    QCOMPARE(RawExchange(port, GetRequest("/newaccount?username=ben&password=b&acctEnabled=1&authkey=Serve-Key-42")).status, 200);

    ::kill(static_cast<pid_t>(serve.processId()), signal);
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 0);
    const QByteArray err = serve.readAllStandardError();
    // Each request is logged to stderr as client address, quoted request line and status, with the
    // key and password values masked; the raw key must appear nowhere, and the stop message must
    // be the last line.
    QVERIFY2(err.contains("127.0.0.1 \"GET /manager?authkey=***** HTTP/1.1\" 200\n"), err.constData());
    QVERIFY(err.contains("\"GET /newaccount?username=ben&password=*****&acctEnabled=1&authkey=***** HTTP/1.1\" 200\n"));
    QVERIFY(!err.contains("Serve-Key-42"));
    QVERIFY(err.endsWith("bramik-cli: stopped\n"));

    // A fresh CLI run reads the project from disk, so seeing both accounts proves serve saved the
    // remote add before it exited.
    QProcess list;
    list.start(QStringLiteral(BRAMIK_CLI_PATH), { "list", project });
    QVERIFY(list.waitForFinished(20000));
    const QByteArray listed = list.readAllStandardOutput();
    QVERIFY(listed.contains("\tamy\tpw\t") && listed.contains("\tben\tb\t"));
}

void TstServe::refusesOpenDoorKeys_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("more");    // further settings lines
    QTest::addColumn<QString>("portOption"); // "free": a free port; empty: no --port
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reason");
    // A strong key lets the port setting alone decide the outcome in the rows that use it.
    const QByteArray strong = "Strong-serve-key-1";
    // Bad keys and bad settings ports exit with code 1, while a bad --port argument exits with 2;
    // each row gives a piece of the expected stderr.
    QTest::newRow("shipped key") << QByteArray("7C2B") << QByteArray() << "free" << 1
                                 << QByteArray("shipped default \"7C2B\"");
    QTest::newRow("empty key") << QByteArray("") << QByteArray() << "free" << 1 << QByteArray("its key is empty");
    // A port the settings name that no server can listen on: said, never bent into another port.
    QTest::newRow("settings port above 65535") << strong << QByteArray("webServerPort=70000\r\n") << "" << 1
                                               << QByteArray("The setting webServerPort holds 70000, which is not a "
                                                             "port: use a number from 1 to 65535. The remote "
                                                             "management server was not started.");
    QTest::newRow("settings port 0") << strong << QByteArray("webServerPort=0\r\n") << "" << 1
                                     << QByteArray("The setting webServerPort holds 0, which is not a port");
    // Here portOption is neither empty nor "free", so the text 70000 is passed to --port
    // unchanged.
    QTest::newRow("--port above 65535") << strong << QByteArray() << "70000" << 2
                                        << QByteArray("--port needs a number from 1 to 65535");
}

void TstServe::refusesOpenDoorKeys()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, more);
    QFETCH(QString, portOption);
    QFETCH(int, code);
    QFETCH(QByteArray, reason);
    TTestFolders folders;
    writeSettings(folders, key, more);
    const QString project = folders.path("site.bpj");
    QCOMPARE(runCli({ "new", project }), 0);
    QStringList args { "serve", project };
    // An empty portOption leaves --port out, so serve has to take its port from the settings;
    // "free" stands for a fresh free port, and any other text is passed as given.
    if (!portOption.isEmpty())
        args << "--port" << (portOption == "free" ? QString::number(freePort()) : portOption);
    QProcess serve;
    serve.start(QStringLiteral(BRAMIK_CLI_PATH), args);
    // serve must exit by itself within 20 s because it refuses to start; a serve that did start
    // would run until the timeout and fail the check.
    QVERIFY(serve.waitForFinished(20000));
    QCOMPARE(serve.exitCode(), code);
    const QByteArray err = serve.readAllStandardError();
    // Only a substring is compared, so a row may give just part of the message; on failure the
    // whole of stderr is printed.
    QVERIFY2(err.contains(reason), err.constData());
}

// One serve against a local mail server and a local FTP server: "/sendpassword" delivers the
// forgotten-password message to the account that owns the address (letter case aside) and nothing for
// an unknown one; "/saveandupload" uploads both files and "/viewftpstatus" then shows the apply's log.
void TstServe::mailsPasswordsAndPublishes()
{
    // Both local servers start before the settings are written, because the mail server's port
    // goes into those settings and the FTP port goes onto the serve command line.
    TSmtpServerOptions mailOptions;
    mailOptions.tls = false;
    TSmtpServer mail(mailOptions);
    QString error;
    QVERIFY2(mail.start(&error), qPrintable(error));
    TTestFolders folders;
    const QString ftpRoot = folders.path("ftproot");
    QVERIFY(QDir().mkpath(ftpRoot + "/members"));
    // ftp-path points at the members folder made above, so uploads land in ftpRoot/members under
    // this login.
    TFtpServer ftp(ftpRoot, "me", "secret");
    QVERIFY2(ftp.start(&error), qPrintable(error));

    // Turns on the forgotten-password route with its subject and a body in which %PASSWORD% is
    // replaced by the account's password; the [Email] section after it points at the local mail
    // server.
    writeSettings(folders, "Serve-Key-42",
                  "enableWSsendpass=1\r\nsendPassEmailSubj=Your password\r\nsendPassEmailText=Password: %PASSWORD%\r\n"
                  "[Email]\r\nsmtpServer=127.0.0.1\r\nsmtpPort="
                      + QByteArray::number(mail.port()) + "\r\nmyEmail=club@example.org\r\n");
    const QString project = folders.path("site.bpj");
    QCOMPARE(runCli({ "new", project }), 0);
    QCOMPARE(runCli({ "add", project, "amy", "pw-amy-1", "--email", "amy@example.com" }), 0);
    QCOMPARE(runCli({ "add", project, "ben", "pw-ben-2", "--email", "ben@example.com" }), 0);
    // The FTP login matches the local FTP server, and full-host-path becomes the prefix of the
    // AuthUserFile path written into .htaccess.
    const QList<QStringList> fields { { "resource-name", "Club" }, { "ftp-server", "127.0.0.1" }, { "ftp-user", "me" },
                                      { "ftp-password", "secret" }, { "ftp-path", "/members/" },
                                      { "full-host-path", "/home/club/" } };
    for (const QStringList& field : fields)
        QCOMPARE(runCli({ "set", project, field[0], field[1] }), 0);
    {
        // A second "amy" from before such names were refused: left out, and named in the log.
        TProject withDuplicate;
        // The duplicate is written straight into the file through TProject, and the block ends the
        // object before serve reads the project.
        withDuplicate.OpenProject(project);
        TUser again;
        again.setUserName("amy");
        again.setPassword("pw-amy-again");
        again.enabled = true;
        withDuplicate.users.Append(again);
        withDuplicate.SaveProject(project);
    }

    const quint16 port = freePort();
    QProcess serve;
    serve.start(QStringLiteral(BRAMIK_CLI_PATH), { "serve", project, "--port", QString::number(port), "--ftp-port",
                                                   QString::number(ftp.port()) });
    QVERIFY(serve.waitForStarted());
    QVERIFY(answers(port, "Serve-Key-42"));

    // For an address no account owns, only the reason phrase is checked; the single mail counted
    // below shows it sent nothing.
    const TRawResponse unknown = RawExchange(port, GetRequest("/sendpassword?toemail=nobody@example.com&authkey=Serve-Key-42"));
    QCOMPARE(unknown.reason, QByteArray("email not found"));
    // Upper-case letters in the query still find the account, and the mail goes to the stored
    // lower-case address, carrying only that account's password.
    const TRawResponse found = RawExchange(port, GetRequest("/sendpassword?toemail=BEN@Example.com&authkey=Serve-Key-42"));
    QCOMPARE(found.status, 200);
    QCOMPARE(found.reason, QByteArray("user found, emailing"));
    // The mail arrives after the response, so the count is polled for up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(mail.received().size(), 1, 10000);
    const TReceivedMail delivered = mail.received().first();
    QCOMPARE(delivered.rcptTo, QList<QByteArray> { "ben@example.com" });
    QVERIFY2(delivered.data.contains("Password: pw-ben-2"), delivered.data.constData());
    QVERIFY(!delivered.data.contains("pw-amy-1"));

    // Project 0 is viewed first so that serve has it open for the save and upload that follows.
    QCOMPARE(RawExchange(port, GetRequest("/viewproject?projid=0&authkey=Serve-Key-42")).status, 200);
    // The publish request answers 200 before the upload finishes, so the uploaded file and the
    // status page are each polled for up to 15 s.
    const TRawResponse wait = RawExchange(port, GetRequest("/saveandupload?authkey=Serve-Key-42"));
    QCOMPARE(wait.status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ftpRoot + "/members/.htpasswd"), 15000);
    TRawResponse status;
    // The assignment inside the macro keeps the last status page for the checks after it.
    QTRY_VERIFY_WITH_TIMEOUT(
        (status = RawExchange(port, GetRequest("/viewftpstatus?authkey=Serve-Key-42"))).body.contains("Password protection has been applied."),
        15000);
    QVERIFY2(status.body.contains("success.png"), status.body.constData());
    // The log names the duplicate that was left out, and .htpasswd holds that name once, first,
    // with the other account after it.
    QVERIFY2(status.body.contains("amy (an earlier account has the same name)"), status.body.constData());
    QFile passwords(ftpRoot + "/members/.htpasswd");
    QVERIFY(passwords.open(QIODevice::ReadOnly));
    const QByteArray uploaded = passwords.readAll();
    QVERIFY(uploaded.startsWith("amy:") && uploaded.contains("\nben:"));
    QCOMPARE(uploaded.count("amy:"), 1);
    QFile access(ftpRoot + "/members/.htaccess");
    QVERIFY(access.open(QIODevice::ReadOnly));
    // AuthUserFile joins full-host-path, the folder under ftp-path and the file name.
    QVERIFY(access.readAll().contains("AuthUserFile /home/club/members/.htpasswd"));

    ::kill(static_cast<pid_t>(serve.processId()), SIGTERM);
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitCode(), 0);
}

// bramik-cli add or set changes the project while serve runs; a remote change that follows is made
// to the file as it is on disk, so both changes stay.
void TstServe::remoteChangesKeepCliChanges_data()
{
    QTest::addColumn<QStringList>("cli");      // after PROJECT
    QTest::addColumn<QByteArray>("target");    // without the key
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("remoteLine"); // a piece of bramik-cli list afterwards

    // Two CLI writers, one adding an account and one changing a project field, crossed with four
    // remote routes, give eight rows.
    const QList<QStringList> writers { { "add", "cliuser", "pw-cli" }, { "set", "resource-name", "Cli Club" } };
    // Each route has its query without the key, the status it answers (302, a redirect, for the
    // three form routes), and a piece of list output that shows its change took effect; userid 0
    // is the account the test adds first.
    const struct {
        const char* name;
        const char* target;
        int status;
        const char* line;
    } routes[] = {
        { "/newaccount", "/newaccount?username=r1&password=pw-r1&acctEnabled=1", 200, "On\tr1\tpw-r1\t" },
        { "/usertoggleenabled", "/usertoggleenabled?userid=0", 302, "Off\tamy\tpw\t" },
        { "/savenewuser", "/savenewuser?user=r1&pass=pw-r1&userenabled=ON", 302, "On\tr1\tpw-r1\t" },
        { "/changeuser", "/changeuser?userid=0&olduser=amy&pass=pw-new", 302, "On\tamy\tpw-new\t" },
    };
    // Row names read like "cli add, /newaccount".
    for (const QStringList& cli : writers)
        for (const auto& r : routes)
            QTest::addRow("cli %s, %s", qPrintable(cli[0]), r.name)
                << cli << QByteArray(r.target) << r.status << QByteArray(r.line);
}

void TstServe::remoteChangesKeepCliChanges()
{
    QFETCH(QStringList, cli);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QByteArray, remoteLine);
    TTestFolders folders;
    writeSettings(folders, "Serve-Key-42");
    const QString project = folders.path("site.bpj");
    QCOMPARE(runCli({ "new", project }), 0);
    QCOMPARE(runCli({ "add", project, "amy", "pw" }), 0);

    TServe serve(project);
    QVERIFY(answers(serve.port, "Serve-Key-42"));
    // Project 0 is opened in serve before the CLI writes, so serve holds a copy read before that
    // write.
    QCOMPARE(RawExchange(serve.port, GetRequest("/viewproject?projid=0&authkey=Serve-Key-42")).status, 200);
    // Builds the CLI call as the command, then the project, then the rest of the row's arguments.
    QCOMPARE(runCli(QStringList { cli[0], project } + cli.mid(1)), 0);
    // The key is joined with & because every target already has a query.
    QCOMPARE(RawExchange(serve.port, GetRequest(target + "&authkey=Serve-Key-42")).status, status);

    const QByteArray listed = cliOutput({ "list", project });
    QVERIFY2(listed.contains(remoteLine), listed.constData());
    // After an add, the CLI's account must still be listed; after a set, the new resource name
    // must appear as the AuthName in a freshly generated .htaccess.
    if (cli[0] == "add") {
        QVERIFY2(listed.contains("On\tcliuser\tpw-cli\t"), listed.constData());
    } else {
        QVERIFY(cliOutput({ "htaccess", project, folders.path("access") }).isEmpty());
        QFile access(folders.path("access"));
        QVERIFY(access.open(QIODevice::ReadOnly));
        QVERIFY(access.readAll().contains("AuthName \"Cli Club\""));
    }
}

// Twenty accounts added with bramik-cli while two hundred come in remotely: every one arrives.
void TstServe::cliAddsBesideRemoteAdds()
{
    TTestFolders folders;
    writeSettings(folders, "Serve-Key-42");
    const QString project = folders.path("site.bpj");
    QCOMPARE(runCli({ "new", project }), 0);
    TServe serve(project);
    QVERIFY(answers(serve.port, "Serve-Key-42"));

    constexpr int kRemote = 200;
    constexpr int kCli = 20;
    // Atomic because four client threads may increment it at once.
    std::atomic<int> remoteRefused { 0 };
    std::vector<std::thread> clients;
    // Four threads split the 200 names by stride: thread t sends indices t, t+4, t+8 and so on, so
    // thread 1 sends remote1, remote5, … and together they cover 0 to 199 once each.
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&, t] {
            for (int i = t; i < kRemote; i += 4) {
                const QByteArray target = "/newaccount?username=remote" + QByteArray::number(i)
                                          + "&password=p&acctEnabled=1&authkey=Serve-Key-42";
                // A 30 s timeout keeps a slow answer during a CLI write from counting as a
                // refusal; any status other than 200 is counted.
                if (RawExchange(serve.port, GetRequest(target), 30000).status != 200)
                    ++remoteRefused;
            }
        });
    int cliFailed = 0;
    // The CLI adds run on this thread while the remote adds are in flight; each failed run counts
    // once.
    for (int i = 0; i < kCli; ++i)
        cliFailed += runCli({ "add", project, "cli" + QString::number(i), "p" }) == 0 ? 0 : 1;
    // The threads are joined before the counters are read, so every remote result has been
    // counted.
    for (std::thread& t : clients)
        t.join();
    QCOMPARE(remoteRefused.load(), 0);
    QCOMPARE(cliFailed, 0);

    const QByteArray listed = cliOutput({ "list", project });
    // One line per account, so exactly 220 lines means nothing was lost or doubled; each name is
    // then looked for.
    QCOMPARE(listed.count('\n'), kRemote + kCli);
    for (int i = 0; i < kCli; ++i)
        QVERIFY(listed.contains("\tcli" + QByteArray::number(i) + "\tp\t"));
    for (int i = 0; i < kRemote; ++i)
        QVERIFY(listed.contains("\tremote" + QByteArray::number(i) + "\tp\t"));
}

// The test needs no widgets, so it runs without a GUI application.
QTEST_GUILESS_MAIN(TstServe)
#include "tst_serve.moc"
