// The apply over FTP end to end: an FTP server (pyftpdlib) whose root is also the document root of a
// private Apache httpd. After an apply the folder must answer 401 without credentials and 200 with an
// enabled account; failures must show their texts in the progress log.
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "base/Trace.h"
#include "protection/AccessFile.h"
#include "publishing/FtpApply.h"
#include "support/ApacheServer.h"
#include "support/FtpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace bramik;
using bramik::test::TApacheServer;
using bramik::test::TBasicCredentials;
using bramik::test::TFtpServer;

namespace {

// FTP account the shared test server accepts. The password is also searched for in every shown
// line and trace line, to prove the apply never displays it.
constexpr auto kFtpUser = "webmaster";
constexpr auto kFtpPassword = "ftp-Secret-77";
// A line of 49 equal signs that frames the closing block. Tests count it, two per apply, to check
// that the block is written once.
const QByteArray kRule(49, '=');

// Owner has full access; group and others can read and traverse. This lets the web server read
// folders and pages made by the test user.
const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Builds one account for the shared list. Enabled defaults to true, so bob in initTestCase is the
// only disabled account.
TUser account(const QByteArray& name, const QByteArray& password, bool enabled = true)
{
    TUser user;
    user.setUserName(name);
    user.setPassword(password);
    user.enabled = enabled;
    return user;
}

// A file that cannot be opened reads as the text "<missing>" rather than as empty content, so a
// failed open shows plainly in a comparison message.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// True only when the open, the full write and the permission change all succeed; evaluation stops
// at the first failure. The file ends up readable by group and others so Apache can serve it.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size()
           && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
}

// Whether wanted appears in lines in this order (other lines may come between).
bool inOrder(const QByteArrayList& lines, const QByteArrayList& wanted, QByteArray* missing)
{
    // at only moves forward, and each prefix is searched from just after the previous match, so
    // order is enforced and one line never satisfies two entries. Example: lines {"A1","B","A2"}
    // with wanted {"A","A"} match A1 then A2, while wanted {"B","A1"} fails at "A1".
    qsizetype at = 0;
    for (const QByteArray& w : wanted) {
        while (at < lines.size() && !lines[at].startsWith(w))
            ++at;
        // Reaching the end stores the first prefix not found after its predecessor; missing must
        // not be null.
        if (at == lines.size()) {
            *missing = w;
            return false;
        }
        // Step past the matched line so the next prefix must come from a later line.
        ++at;
    }
    return true;
}

// One apply object with a host that answers with a fixed job, and a record of what it showed.
struct TRun {
    // The apply is built on the data folder where its local copies (~htaccess.tmp, ~htpasswd.tmp)
    // are written. No pause before disconnecting keeps the tests fast.
    explicit TRun(const QString& dataFolder)
        : apply(dataFolder)
    {
        apply.pauseBeforeDisconnectMs = 0;
        // The hook the apply calls to get its job. It returns job as it stands at call time, so
        // tests set run.job after construction and before Apply. The count lets makesMissingFolder
        // check that one job serves the whole apply.
        apply.prepare = [this]() -> std::optional<TApplyJob> {
            ++prepared;
            return job;
        };
        // Records the URL the apply asks a logon script for, instead of writing one.
        apply.makeLogonScript = [this](const QByteArray& url) { logonUrls.append(url); };
        // The lambdas have no context object and capture this. They stay valid because the sender,
        // apply, is a member destroyed together with the TRun they capture.
        QObject::connect(&apply, &TFtpApply::lineAdded, [this](const QByteArray& l) { everyLine.append(l); });
        QObject::connect(&apply, &TFtpApply::statusChanged, [this](const QByteArray& s) { statuses.append(s); });
        QObject::connect(&apply, &TFtpApply::progressChanged, [this](const QByteArray& s) { progress.append(s); });
        QObject::connect(&apply, &TFtpApply::closed, [this] { ++closedCount; });
        QObject::connect(&apply, &TFtpApply::tryAgainEnabled, [this](bool on) { tryAgain = on; });
        QObject::connect(&apply, &TFtpApply::returnToStartRequested, [this] { ++returnRequests; });
    }
    // The apply's own bounded log, joined with newlines for failure messages.
    QString failureReport() const { return QString::fromUtf8(apply.log().join('\n')); }

    TFtpApply apply;
    TApplyJob job;
    int prepared = 0;
    QByteArrayList everyLine; // every line ever added, across nested applies
    QByteArrayList statuses;
    QByteArrayList progress;
    QByteArrayList logonUrls;
    int closedCount = 0;
    // Last value sent by tryAgainEnabled. The failure rows expect it true only when a
    // disconnection happened.
    bool tryAgain = false;
    int returnRequests = 0;
};

} // namespace

class TstFtpApply : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root; // the FTP root and the web server's document root
    QTemporaryDir m_data; // the program's data folder
    // Shared by every job through the pointer job.users and not owned by the jobs. It holds alice,
    // disabled bob, and user0 to user99.
    TUserList m_users;
    // Started once and shared on m_root. Tests that need special server behaviour start their own
    // TFtpServer on their own temporary root.
    std::unique_ptr<TFtpServer> m_ftp;
    std::unique_ptr<TApacheServer> m_web;

    // The trailing slash matters: tests append file names such as "~htaccess.tmp" directly.
    QString dataFolder() const { return m_data.path() + QLatin1Char('/'); }

    // A job for folder (relative to the FTP root) with the default access file for it.
    TApplyJob jobFor(const QByteArray& folder, quint16 port)
    {
        // Only the settings that BuildAccessText reads are filled here. The resource name is set
        // because jobRefusedByHost shows that an access file without it is refused.
        TSiteSettings site;
        site[TSiteSettings::FullHostPath] = QFile::encodeName(m_root.path()); // the FTP root, as the server sees it
        site[TSiteSettings::FtpPath] = folder;
        site[TSiteSettings::ResourceName] = "Members";
        TApplyJob job;
        job.host = "127.0.0.1";
        job.port = port;
        job.user = kFtpUser;
        job.password = kFtpPassword;
        job.path = folder;
        job.accessText = BuildAccessText(site);
        // Points at the member list; the job borrows it, so m_users must outlive every apply.
        job.users = &m_users;
        // Off by default, so a missing folder fails with 550. makesMissingFolder turns it on.
        job.makeDirIfNeeded = false;
        // Always plain http on the default port, built from the folder. publishes checks that this
        // exact value reaches makeLogonScript.
        job.url = "http://127.0.0.1/" + folder + "/";
        return job;
    }

    // Can be repeated: mkpath accepts an existing folder and the index is rewritten, so several
    // tests call it for the same names.
    void makeFolder(const QString& name)
    {
        const QString folder = m_root.filePath(name);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, kOpen));
        QVERIFY(writeFile(folder + QLatin1String("/index.html"), "<p>members</p>\n"));
    }

    // 401 without credentials, 200 for the enabled account, 401 for the disabled one.
    void checkProtected(const QByteArray& folder)
    {
        const QByteArray page = "/" + folder + "/index.html";
        // Without credentials the access file must demand authentication.
        QCOMPARE(m_web->get(page).status, 401);
        const int status = m_web->get(page, TBasicCredentials { "alice", "Wonder1and" }).status;
        // On failure, the status is shown together with the last 1500 characters of Apache's error
        // log.
        QVERIFY2(status == 200, qPrintable(QString::number(status) + QLatin1Char('\n') + m_web->errorLog().right(1500)));
        // A known user with a wrong password is refused.
        QCOMPARE(m_web->get(page, TBasicCredentials { "alice", "wrong" }).status, 401);
        // bob's correct password is refused too, because his account is disabled.
        QCOMPARE(m_web->get(page, TBasicCredentials { "bob", "bobspw" }).status, 401);
    }

private slots:
    void initTestCase()
    {
        // Both temporary folders must exist before their permissions are set.
        QVERIFY(m_root.isValid() && m_data.isValid());
        QVERIFY(QFile::setPermissions(m_root.path(), kOpen));
        m_users.Append(account("alice", "Wonder1and"));
        m_users.Append(account("bob", "bobspw", false));
        // The 100 extra accounts push the password file past 1000 bytes. publishes relies on this
        // for the thousands separator in its progress text.
        for (int i = 0; i < 100; ++i)
            m_users.Append(account("user" + QByteArray::number(i), "pw" + QByteArray::number(i)));
        // Both servers share m_root, so a file uploaded over FTP is exactly what Apache serves.
        m_ftp = std::make_unique<TFtpServer>(m_root.path(), kFtpUser, kFtpPassword);
        QString error;
        QVERIFY2(m_ftp->start(&error), qPrintable(error));
        m_web = std::make_unique<TApacheServer>(m_root.path());
        QVERIFY2(m_web->start(&error), qPrintable(error));
    }

    // Tracing is global, so it is switched off after each test to keep one test's trace settings
    // out of the next.
    void cleanup() { setTraceEnabled(false); }

    void fieldChecks_data()
    {
        QTest::addColumn<QByteArrayList>("fields"); // server, user, password, path, full host path
        QTest::addColumn<int>("field");
        QTest::addColumn<QByteArray>("message");
        // Only the first empty field is reported, and with every field empty the server name comes
        // first.
        QTest::newRow("all empty") << QByteArrayList { "", "", "", "", "" } << int(TSiteSettings::FtpServer)
                                   << QByteArray("Please enter the hostname or IP of your FTP server");
        // User is reported although password and full host path are empty too, which pins the
        // order server, user, password, path.
        QTest::newRow("user empty") << QByteArrayList { "h", "", "", "p", "" } << int(TSiteSettings::FtpUserName)
                                    << QByteArray("Please enter the username for your FTP account");
        QTest::newRow("password empty") << QByteArrayList { "h", "u", "", "p", "/x" } << int(TSiteSettings::FtpPassword)
                                        << QByteArray("Please enter the password for your FTP account");
        QTest::newRow("only path empty") << QByteArrayList { "h", "u", "w", "", "/x" } << int(TSiteSettings::FtpPath)
                                         << QByteArray("Please enter the remote FTP path to the folder you wish to protect");
        // Blanks count as text, so nothing is missing. -1 stands for "no problem expected".
        QTest::newRow("blanks count as text") << QByteArrayList { " ", " ", " ", " ", "" } << -1 << QByteArray();
        // The full host path is not among the required fields.
        QTest::newRow("full host path not required") << QByteArrayList { "h", "u", "w", "p", "" } << -1 << QByteArray();
    }
    void fieldChecks()
    {
        QFETCH(QByteArrayList, fields);
        QFETCH(int, field);
        QFETCH(QByteArray, message);
        TSiteSettings site;
        site[TSiteSettings::FtpServer] = fields[0];
        site[TSiteSettings::FtpUserName] = fields[1];
        site[TSiteSettings::FtpPassword] = fields[2];
        site[TSiteSettings::FtpPath] = fields[3];
        site[TSiteSettings::FullHostPath] = fields[4];
        const auto problem = CheckFtpFields(site);
        // A problem must be reported exactly when the row names a field.
        QCOMPARE(problem.has_value(), field >= 0);
        if (problem) {
            QCOMPARE(int(problem->field), field);
            QCOMPARE(QByteArray(problem->message), message);
        }
    }

    void portField_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("port");
        // Empty, zero and out-of-range values fall back to 21. 65536 is one past the largest TCP
        // port.
        QTest::newRow("empty") << QByteArray() << 21;
        QTest::newRow("number") << QByteArray("2121") << 2121;
        QTest::newRow("zero") << QByteArray("0") << 21;
        QTest::newRow("too large") << QByteArray("65536") << 21;
    }
    void portField()
    {
        QFETCH(QByteArray, field);
        QFETCH(int, port);
        QCOMPARE(int(FtpPortOf(field)), port);
    }

    // The main road: both files arrive, the folder is protected, the log, status texts, trace and
    // closing block are those of a successful apply, and the password shows nowhere.
    void publishes()
    {
        makeFolder(QStringLiteral("members"));
        // Enabled and then cleared, so traceLines later holds only this apply's steps.
        setTraceEnabled(true);
        clearTrace();
        TRun run(dataFolder());
        run.job = jobFor("members", m_ftp->port());
        // Asks the apply to request a logon script; the URL it passes is checked below.
        run.job.makeLogonScript = true;
        // The apply requests the return once and then resets this flag, which is checked at the
        // end of the test.
        run.apply.returnToStart = true;
        QVERIFY2(run.apply.Apply(), qPrintable(run.failureReport()));
        QVERIFY(run.apply.success());

        checkProtected("members");
        // Hidden is needed to list the dot files. The exact listing shows that no temporary name
        // is left behind.
        const QStringList folder = QDir(m_root.filePath(QStringLiteral("members"))).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(folder, (QStringList { QStringLiteral(".htaccess"), QStringLiteral(".htpasswd"), QStringLiteral("index.html") }));
        // The local copies stay in the data folder after the upload. They are the reference for
        // the byte-for-byte comparison.
        QVERIFY(QFileInfo::exists(dataFolder() + QLatin1String("~htaccess.tmp")));
        QVERIFY(QFileInfo::exists(dataFolder() + QLatin1String("~htpasswd.tmp")));

        const QByteArrayList log = run.apply.log();
        QByteArray missing;
        // Both files go up under temporary names, each checked by its size; then the password file is
        // put in place before the access file that names it.
        QVERIFY2(inOrder(log, { "Connecting to 127.0.0.1 ...", "220 ", "USER webmaster", "PASS", "230 ", "connect event",
                                "Logged in to FTP Server....", "CWD members", "250 ", "Success!", "TYPE I",
                                "STOR .htaccess.tmp", "transaction starting.", "226 ", "SIZE .htaccess.tmp", "213 ",
                                "Success!", "STOR .htpasswd.tmp", "226 ", "SIZE .htpasswd.tmp", "213 ", "Success!",
                                "RNFR .htpasswd.tmp", "RNTO .htpasswd", "Success!", "RNFR .htaccess.tmp", "RNTO .htaccess",
                                "Success!", "QUIT", "221 " },
                         &missing),
                 qPrintable(missing + "\n" + run.failureReport()));
        // inOrder allows lines in between, so this pins the first exact "STOR .htpasswd.tmp"
        // before the first "RNFR .htaccess.tmp".
        QVERIFY(log.indexOf("STOR .htpasswd.tmp") < log.indexOf("RNFR .htaccess.tmp"));
        // Binary uploads: the files arrive byte for byte, CR LF line ends included.
        QCOMPARE(readFile(m_root.filePath(QStringLiteral("members/.htaccess"))), readFile(dataFolder() + QLatin1String("~htaccess.tmp")));
        QCOMPARE(readFile(m_root.filePath(QStringLiteral("members/.htpasswd"))), readFile(dataFolder() + QLatin1String("~htpasswd.tmp")));
        // Each upload: its line, a dot per packet sent, and the end of the transfer.
        const auto transfers = std::count_if(log.begin(), log.end(), [](const QByteArray& l) {
            return l.startsWith("transaction starting..") && l.endsWith("...stopped.");
        });
        QCOMPARE(transfers, 2);
        // The last six lines are the closing block: blank, rule, success line, blank, return hint,
        // rule.
        QCOMPARE(log.mid(log.size() - 6),
                 (QByteArrayList { "", kRule, " Password protection has been applied.", "", " Click Next to go back to Step 1.", kRule }));
        QCOMPARE(run.statuses.first(), QByteArray("FTP Transaction in Progress..."));
        QCOMPARE(run.statuses.last(), QByteArray("Transaction sucessful."));
        QCOMPARE(run.progress.last(), QByteArray("Click next to edit user list."));
        // The password file of 102 accounts is over 1000 bytes: its count has a thousands separator.
        const QRegularExpression packetStatus(QStringLiteral("^Sent \\d,\\d{3} bytes, received 0\\.$"));
        QVERIFY2(std::any_of(run.progress.begin(), run.progress.end(),
                             [&](const QByteArray& p) { return packetStatus.match(QString::fromUtf8(p)).hasMatch(); }),
                 run.progress.join(" | ").constData());
        // The closing block is emitted once, and only a disconnection enables Try Again.
        QCOMPARE(run.closedCount, 1);
        QVERIFY(run.tryAgain);
        QCOMPARE(run.logonUrls, QByteArrayList { "http://127.0.0.1/members/" });
        // One return request, because returnToStart was set before the apply.
        QCOMPARE(run.returnRequests, 1);
        QVERIFY(!run.apply.returnToStart);

        // Lines starting with "FTPerror" are dropped so that only the step trace is compared, in
        // exact order.
        const QStringList trace = traceLines();
        QStringList steps;
        for (const QString& line : trace)
            if (!line.startsWith(QLatin1String("FTPerror")))
                steps.append(line);
        QCOMPARE(steps, (QStringList { QStringLiteral("all ftp data present."), QStringLiteral("switching to results page."),
                                       QStringLiteral("starting FTP connect"), QStringLiteral("Assuming logged in."),
                                       QStringLiteral("attempting changedir"), QStringLiteral("attempting htaccess upload"),
                                       QStringLiteral("attempting htpasswd upload"), QStringLiteral("MakeLogonScript=TRUE"),
                                       QStringLiteral("about to disconnect ftp"), QStringLiteral("after QUIT command/disconnect"),
                                       QStringLiteral("enabling btnnext") }));
        // The password must not appear in any shown line, including the PASS command.
        for (const QByteArray& line : run.everyLine)
            QVERIFY2(!line.contains(kFtpPassword), line.constData());
    }

    // Failures: each shows its texts in order; after login the connection is closed so that the
    // closing block (without the success line) is written once.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QByteArray>("finalStatus");
        QTest::addColumn<bool>("closingBlock");
        // Every row but one connects to the shared server on loopback.
        const QByteArray host = "127.0.0.1";
        // The server answers 530 to PASS. The connection was open, so a closing block is written
        // and the 530 reaches the ERROR line.
        QTest::newRow("refused password")
            << host << false << QByteArray("wrong") << QByteArray("members")
            << QByteArrayList { "PASS", "530 ", "Connection Failed!", "Disconnect: Not successful", "", kRule,
                                " Click Next to go back to Step 1.", kRule, "ERROR: 530 " }
            << QByteArray("Connection failed.") << true;
        // A name no resolver can answer (an empty label), so that the lookup fails without a query
        // leaving the machine.
        QTest::newRow("unresolvable host")
            << QByteArray("unresolvable..host") << false << QByteArray(kFtpPassword) << QByteArray("members")
            << QByteArrayList { "Connecting to unresolvable..host ...", "Invalid host: unresolvable..host",
                                "Please click Back and double-check your FTP server's address.", "ERROR: Null Remote Address" }
            << QByteArray("Connection failed.") << false;
        // closedPort uses a port that was listening only briefly (see the probe below), so the
        // connection is refused before any login.
        QTest::newRow("refused connection")
            << host << true << QByteArray(kFtpPassword) << QByteArray("members")
            << QByteArrayList { "Resolved 127.0.0.1 to 127.0.0.1", "Connection Failed!", "ERROR: Connection Failed" }
            << QByteArray("Connection failed.") << false;
        // A failed step keeps its status; the disconnection after it does not replace it.
        QTest::newRow("missing folder")
            << host << false << QByteArray(kFtpPassword) << QByteArray("nowhere")
            << QByteArrayList { "Logged in to FTP Server....", "CWD nowhere", "550 ", "Failed: change Dir!", "ERROR error: 550 ",
                                "QUIT", "Disconnect: Not successful", "", kRule, " Click Next to go back to Step 1.", kRule }
            << QByteArray("FTP Transaction Failed.") << true;
        // blocked holds a directory named .htaccess.tmp, so STOR under that name gets 550.
        QTest::newRow("refused access file upload")
            << host << false << QByteArray(kFtpPassword) << QByteArray("blocked")
            << QByteArrayList { "CWD blocked", "Success!", "STOR .htaccess.tmp", "550 ", "Failed: Upload!", "ERROR error: 550 ",
                                "QUIT", "Disconnect: Not successful", "", kRule, " Click Next to go back to Step 1.", kRule }
            << QByteArray("FTP Transaction Failed.") << true;
        // The access file has arrived when the password file is refused: it stays under its
        // temporary name, so the folder keeps its old protection.
        QTest::newRow("refused password file upload")
            << host << false << QByteArray(kFtpPassword) << QByteArray("blocked2")
            << QByteArrayList { "STOR .htaccess.tmp", "Success!", "STOR .htpasswd.tmp", "550 ", "Failed: Upload!",
                                "ERROR error: 550 ", "QUIT", "Disconnect: Not successful", kRule }
            << QByteArray("FTP Transaction Failed.") << true;
    }
    void failures()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, closedPort);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArray, finalStatus);
        QFETCH(bool, closingBlock);
        // All three folders are made for every row, so each row's folder exists.
        makeFolder(QStringLiteral("members"));
        makeFolder(QStringLiteral("blocked"));
        makeFolder(QStringLiteral("blocked2"));
        // Removes protection files an earlier test may have left, so the checks at the end see
        // only this run.
        QFile::remove(m_root.filePath(QStringLiteral("members/.htpasswd")));
        QFile::remove(m_root.filePath(QStringLiteral("members/.htaccess")));
        // A folder in the way of the upload's name: the server refuses the STOR.
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("blocked/.htaccess.tmp"))));
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("blocked2/.htpasswd.tmp"))));
        quint16 port = m_ftp->port();
        if (closedPort) {
            // The probe takes a free loopback port and closes it when it goes out of scope at the
            // end of this block. Connecting to that port afterwards is expected to be refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        TRun run(dataFolder());
        run.job = jobFor(folder, port);
        // Host and password come from the row and override the job's defaults.
        run.job.host = host;
        run.job.password = password;
        QVERIFY(!run.apply.Apply());
        QVERIFY(!run.apply.success());
        QByteArray missing;
        QVERIFY2(inOrder(run.apply.log(), lines, &missing), qPrintable(missing + "\n" + run.failureReport()));
        QVERIFY(!run.apply.log().contains(" Password protection has been applied."));
        QCOMPARE(run.statuses.last(), finalStatus);
        // closedCount is 1 exactly when the row expects a closing block.
        QCOMPARE(run.closedCount, closingBlock ? 1 : 0);
        QCOMPARE(run.tryAgain, closingBlock); // enabled only by a disconnection
        // Whatever the failure, no connection stays open.
        QVERIFY(!run.apply.ftp().Connected());
        // Neither file appears under its final name, not even in blocked2, where the access file
        // itself was uploaded.
        QVERIFY(!QFileInfo::exists(m_root.filePath(QString::fromUtf8(folder) + QLatin1String("/.htpasswd"))));
        QVERIFY(!QFileInfo::exists(m_root.filePath(QString::fromUtf8(folder) + QLatin1String("/.htaccess"))));
        // Apart from the missing folder, the status list holds "Connection failed." for connection
        // and login problems and "FTP Transaction Failed." for a step that failed after login.
        if (folder != "nowhere")
            QVERIFY(run.statuses.contains(closedPort || password == "wrong" || host != "127.0.0.1"
                                              ? QByteArray("Connection failed.")
                                              : QByteArray("FTP Transaction Failed.")));
    }

    // A missing folder with makeDirIfNeeded: one MKD, then the same connection goes on into it; the
    // log ends with the one closing block, after the uploads, saying what happened.
    void makesMissingFolder()
    {
        TRun run(dataFolder());
        // "fresh" does not exist on the server, so the first CWD fails and the folder must be
        // made.
        run.job = jobFor("fresh", m_ftp->port());
        run.job.makeDirIfNeeded = true;
        QVERIFY2(run.apply.Apply(), qPrintable(run.failureReport()));
        // Only one MKD among all shown lines, although CWD fresh appears twice.
        QCOMPARE(run.everyLine.count("MKD fresh"), 1);
        // One job serves the whole apply: the folder is made and entered on the same connection.
        QCOMPARE(run.prepared, 1);
        // The folder made by the FTP server gets open permissions and an index page so that the
        // web check can run.
        QVERIFY(QFile::setPermissions(m_root.filePath(QStringLiteral("fresh")), kOpen));
        QVERIFY(writeFile(m_root.filePath(QStringLiteral("fresh/index.html")), "<p>fresh</p>\n"));
        checkProtected("fresh");

        const QByteArrayList log = run.apply.log();
        QByteArray missing;
        QVERIFY2(inOrder(log, { "Connecting to 127.0.0.1 ...", "CWD fresh", "550 ", "Failed: change Dir!", "MKD fresh", "257 ",
                                "Created Dir: fresh", "CWD fresh", "250 ", "STOR .htaccess.tmp", "STOR .htpasswd.tmp",
                                "RNTO .htaccess", "QUIT" },
                         &missing),
                 qPrintable(missing + "\n" + run.failureReport()));
        QCOMPARE(log.mid(log.size() - 6),
                 (QByteArrayList { "", kRule, " Password protection has been applied.", "", " Click Next to go back to Step 1.", kRule }));
        // Two rules mean one closing block, even though the first CWD failed.
        QCOMPARE(log.count(kRule), 2);
        QCOMPARE(run.closedCount, 1);
        // The 550 from the first CWD is logged as a failed step but never as an ERROR line.
        QVERIFY(std::none_of(log.begin(), log.end(), [](const QByteArray& l) { return l.startsWith("ERROR"); }));
        QCOMPARE(run.statuses.last(), QByteArray("Transaction sucessful."));
        QVERIFY(run.apply.success());
        QVERIFY(!run.apply.ftp().Connected());
    }

    // Servers that answer 226 for a file they did not keep whole, or quote the password back: the
    // apply fails or masks, and the folder keeps what it had.
    void hostileServer_data()
    {
        QTest::addColumn<bool>("truncating");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<bool>("applied");
        // The server keeps only 59 bytes of a STOR but still answers 226. The following SIZE reply
        // reveals the short file and the apply fails.
        QTest::newRow("keeps 59 bytes")
            << true << QByteArray(kFtpPassword)
            << QByteArrayList { "STOR .htaccess.tmp", "226 ", "SIZE .htaccess.tmp", "213 59", "Failed: Upload!",
                                "ERROR error: Upload incomplete", "Disconnect: Not successful" }
            << false;
        // The server echoes the correct password in its 230 reply. The log shows it masked and the
        // apply succeeds.
        QTest::newRow("quotes the accepted password")
            << false << QByteArray(kFtpPassword)
            << QByteArrayList { "PASS", "230 Password ******** accepted.", " Password protection has been applied." } << true;
        // A wrong password is echoed in the 530 reply and must be masked both there and in the
        // ERROR line.
        QTest::newRow("quotes the refused password")
            << false << QByteArray("S3cret")
            << QByteArrayList { "PASS", "530 password ******** rejected", "ERROR: 530 password ******** rejected" } << false;
    }
    void hostileServer()
    {
        QFETCH(bool, truncating);
        QFETCH(QByteArray, password);
        QFETCH(QByteArrayList, lines);
        QFETCH(bool, applied);
        // Own root and own server, so these options never touch the shared server.
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("site")));
        // The folder's old access file, whose content must survive a failed apply.
        QVERIFY(writeFile(root.filePath(QStringLiteral("site/.htaccess")), "old access\n"));
        TFtpServer::Options options;
        // -1 keeps whole files. Quoting is set only on rows that do not truncate.
        options.keepStorBytes = truncating ? 59 : -1;
        options.quotePassword = !truncating;
        TFtpServer server(root.path(), kFtpUser, kFtpPassword, options);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        setTraceEnabled(true);
        clearTrace();
        TRun run(dataFolder());
        run.job = jobFor("site", server.port());
        run.job.password = password;
        QCOMPARE(run.apply.Apply(), applied);
        QCOMPARE(run.apply.success(), applied);
        QByteArray missing;
        QVERIFY2(inOrder(run.apply.log(), lines, &missing), qPrintable(missing + "\n" + run.failureReport()));
        // The closing block is written once, whether the apply succeeds or not.
        QCOMPARE(run.apply.log().count(kRule), 2);
        if (!applied)
            QCOMPARE(readFile(root.filePath(QStringLiteral("site/.htaccess"))), QByteArray("old access\n"));
        // The row's password is searched for in both the shown lines and the trace.
        for (const QByteArray& line : run.everyLine)
            QVERIFY2(!line.contains(password), line.constData());
        for (const QString& line : traceLines())
            QVERIFY2(!line.contains(QString::fromUtf8(password)), qPrintable(line));
    }

    // A server that talks without end: the log keeps its latest lines, within its bounds.
    void logKeepsBoundedTail()
    {
        // A scripted peer that greets with wide lines and is given the count 1000. The test
        // expects more than 1000 lines to be shown in all.
        bramik::test::TScriptedFtpPeer peer(bramik::test::TScriptedFtpPeer::Greeting::WideLines, 1000);
        QString error;
        QVERIFY2(peer.start(&error), qPrintable(error));
        TRun run(dataFolder());
        run.job = jobFor("site", peer.port());
        QVERIFY(!run.apply.Apply());
        const QByteArrayList log = run.apply.log();
        // Sums the bytes of the kept lines, without separators.
        qsizetype bytes = 0;
        for (const QByteArray& line : log)
            bytes += line.size();
        QVERIFY2(bytes <= TFtpApply::kMaxLogBytes, QByteArray::number(bytes).constData());
        QVERIFY(log.size() <= TFtpApply::kMaxLogLines);
        // Once lines were dropped, the first kept line is the cut marker.
        QCOMPARE(log.first(), QByteArray(TFtpApply::kLogCutLine));
        // Older lines are dropped first, so the final rule of the apply survives.
        QCOMPARE(log.last(), kRule); // the end of the apply is kept
        QVERIFY(run.everyLine.size() > 1000); // every line was shown as it came
    }

    // A job the host cannot make (here: an access file without a resource name) ends the apply
    // before any connection, with the reason in the log.
    void jobRefusedByHost()
    {
        TRun run(dataFolder());
        // This hook replaces the fixed job and calls BuildAccessText on settings without a
        // resource name. The test expects the apply's only log line to be an ERROR naming that
        // field.
        run.apply.prepare = []() -> std::optional<TApplyJob> {
            TSiteSettings site;
            site[TSiteSettings::FtpPath] = "members";
            BuildAccessText(site);
            return TApplyJob();
        };
        QVERIFY(!run.apply.Apply());
        // Exactly one log line, so nothing about connecting was logged.
        QCOMPARE(run.apply.log().size(), 1);
        QVERIFY2(run.apply.log().first().startsWith("ERROR: ") && run.apply.log().first().contains("\"Name of resource\""),
                 qPrintable(run.failureReport()));
        QCOMPARE(run.statuses.last(), QByteArray("FTP Transaction Failed."));
    }

    // A server that will not rename: the files go up directly and the log says so.
    void renameRefused()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("site")));
        // Only refuseRename is set; every other option keeps its default.
        TFtpServer server(root.path(), kFtpUser, kFtpPassword, { .refuseRename = true });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        TRun run(dataFolder());
        run.job = jobFor("site", server.port());
        QVERIFY2(run.apply.Apply(), qPrintable(run.failureReport()));
        QByteArray missing;
        // For each file, password file first: the rename is refused with 502, the file is stored
        // directly under its final name, and then the temporary copy is deleted.
        QVERIFY2(inOrder(run.apply.log(),
                         { "STOR .htaccess.tmp", "STOR .htpasswd.tmp", "RNFR .htpasswd.tmp", "502 ",
                           "The server refused to rename .htpasswd.tmp to .htpasswd; uploading .htpasswd directly.",
                           "STOR .htpasswd", "DELE .htpasswd.tmp", "RNFR .htaccess.tmp", "502 ",
                           "The server refused to rename .htaccess.tmp to .htaccess; uploading .htaccess directly.",
                           "STOR .htaccess", "DELE .htaccess.tmp", " Password protection has been applied." },
                         &missing),
                 qPrintable(missing + "\n" + run.failureReport()));
        // A refused rename is handled and is not reported as a failed step.
        QVERIFY(!run.apply.log().contains("Failed: rename!"));
        QCOMPARE(readFile(root.filePath(QStringLiteral("site/.htpasswd"))),
                 readFile(dataFolder() + QLatin1String("~htpasswd.tmp")));
        // Only the two final files remain; no temporary copy is left.
        QCOMPARE(QDir(root.filePath(QStringLiteral("site"))).entryList(QDir::Files | QDir::Hidden),
                 (QStringList { QStringLiteral(".htaccess"), QStringLiteral(".htpasswd") }));
    }

    // The connection drops in the middle of an upload: the files already in the folder stay whole.
    void droppedUploadKeepsOldFiles()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("site")));
        QVERIFY(writeFile(root.filePath(QStringLiteral("site/.htaccess")), "old access\n"));
        QVERIFY(writeFile(root.filePath(QStringLiteral("site/.htpasswd")), "old:passwords\n"));
        // The server drops a STOR after 10 bytes, while the access file is still under its
        // temporary name.
        TFtpServer server(root.path(), kFtpUser, kFtpPassword, { .dropStorAfter = 10 });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        TRun run(dataFolder());
        run.job = jobFor("site", server.port());
        QVERIFY(!run.apply.Apply());
        QByteArray missing;
        // The socket error code 100 is logged and carried into the ERROR line, followed by the
        // closing block.
        QVERIFY2(inOrder(run.apply.log(), { "STOR .htaccess.tmp", "transaction starting.", "Error: 100", "Failed: Upload!",
                                            "ERROR esockerror: 100", "Disconnect: Not successful", kRule },
                         &missing),
                 qPrintable(missing + "\n" + run.failureReport()));
        // Uploads go under temporary names, so the old files keep their contents.
        QCOMPARE(readFile(root.filePath(QStringLiteral("site/.htaccess"))), QByteArray("old access\n"));
        QCOMPARE(readFile(root.filePath(QStringLiteral("site/.htpasswd"))), QByteArray("old:passwords\n"));
        QCOMPARE(run.closedCount, 1);
        QVERIFY(!run.apply.success());
    }

    // Cancel while the apply waits for a server that never answers.
    void cancelDuringWait()
    {
        // Accepts connections but never sends a greeting, so the apply waits.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket*> peers;
        // Accepted sockets are kept so the connection stays open without an answer; they are
        // children of silent.
        connect(&silent, &QTcpServer::newConnection, this, [&] { peers.append(silent.nextPendingConnection()); });
        TRun run(dataFolder());
        run.job = jobFor("members", silent.serverPort());
        // Fires from the event loop after 200 ms. This can only happen if Apply keeps processing
        // events while it waits.
        QTimer::singleShot(200, &run.apply, [&run] { run.apply.Cancel(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!run.apply.Apply());
        // Cancel must end the wait well before the apply's timeout would.
        QVERIFY2(clock.elapsed() < TFtpApply::kTimeOutMs, QByteArray::number(clock.elapsed()).constData());
        QByteArray missing;
        QVERIFY2(inOrder(run.apply.log(), { "Connecting to 127.0.0.1 ...", "Cancelling FTP transaction...",
                                            "Disconnect: Not successful", "ERROR: Socket readln aborted" },
                         &missing),
                 qPrintable(missing + "\n" + run.failureReport()));
        // A cancelled wait during the connection ends with the connection-failure status.
        QCOMPARE(run.statuses.last(), QByteArray("Connection failed."));
    }

    // Temporary files that cannot be written end the apply before any connection, with the cause.
    void unwritableDataFolder()
    {
        // The data folder does not exist, so writing the local copies fails before any connection.
        TRun run(m_data.filePath(QStringLiteral("missing-folder/")));
        run.job = jobFor("members", m_ftp->port());
        QVERIFY(!run.apply.Apply());
        // A single ERROR line naming ~htaccess.tmp, the first copy to be written.
        QCOMPARE(run.apply.log().size(), 1);
        QVERIFY2(run.apply.log().first().startsWith("ERROR: ") && run.apply.log().first().contains("~htaccess.tmp"),
                 qPrintable(run.failureReport()));
        QCOMPARE(run.statuses.last(), QByteArray("FTP Transaction Failed."));
    }

    // A host that stops the apply before it starts (an empty field) leaves everything as it was.
    void stoppedByHost()
    {
        TRun run(dataFolder());
        // Returning no job tells the apply to stop without any output.
        run.apply.prepare = [] { return std::optional<TApplyJob>(); };
        // Removes a copy earlier tests left behind, so the check below proves that no copy is
        // written.
        QFile::remove(dataFolder() + QLatin1String("~htpasswd.tmp"));
        QVERIFY(!run.apply.Apply());
        // Not even an error line is written.
        QVERIFY(run.apply.log().isEmpty());
        QVERIFY(!QFileInfo::exists(dataFolder() + QLatin1String("~htpasswd.tmp")));
    }
};

QTEST_GUILESS_MAIN(TstFtpApply)
#include "tst_ftpapply.moc"
