// MD5 password files through Debian's htpasswd: every line checked with the tool's own -vb, the
// failures a run can meet (tool missing, failing, hanging, leaving no file), finding the tool, and
// a private Apache httpd reading the result.
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "protection/AccessFile.h"
#include "protection/HtpasswdTool.h"
#include "base/SafeFileWriter.h"
#include "base/ShownText.h"
#include "support/ApacheServer.h"
#include "support/ScriptedAsk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace bramik;

namespace {
// The real htpasswd binary, used both to make files and to verify every line of them.
constexpr auto kRealTool = "/usr/bin/htpasswd";

// One row of account data. enabled defaults to true, so data rows may leave it out.
struct TAccount {
    QByteArray name;
    QByteArray password;
    bool enabled = true;
};
using TAccounts = QList<TAccount>;

// Keeps the given order, including disabled and duplicate entries, so positions in the data rows
// index straight into the list.
TUserList userList(const TAccounts& accounts)
{
    TUserList users;
    for (const TAccount& a : accounts) {
        TUser user;
        user.setUserName(a.name);
        user.setPassword(a.password);
        user.enabled = a.enabled;
        users.Append(user);
    }
    return users;
}

// Exit code of htpasswd -vb file user password: 0 when the file holds that password for that user.
int verify(const QString& file, const QByteArray& user, const QByteArray& password)
{
    // Returns -1 on a timeout or an abnormal exit such as a signal, so callers only compare the
    // result with 0. The UTF-8 conversion passes UTF-8 names and passwords through byte for byte.
    QProcess p;
    p.start(QLatin1String(kRealTool), {QStringLiteral("-vb"), file, QString::fromUtf8(user), QString::fromUtf8(password)});
    if (!p.waitForFinished(10000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool writeScript(const QString& path, const QByteArray& body)
{
    // Same helper as in the window tests: an owner-only executable shell script, or false on any
    // failed step.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("#!/bin/sh\n" + body) > 0
           && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
}

// Lets QTest data columns hold TAccounts.
Q_DECLARE_METATYPE(TAccounts)

class TestHtpasswdTool : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void makesFile_data();
    void makesFile();
    void failedRunKeepsTarget_data();
    void failedRunKeepsTarget();
    void runLimit();
    void findsTool();
    void locateForOptions_data();
    void locateForOptions();
    void apacheAcceptsFile();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestHtpasswdTool::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Every test here needs the real tool, so its absence fails the run up front instead of
    // failing each test on its own.
    if (!QFileInfo(QLatin1String(kRealTool)).isExecutable())
        QFAIL("htpasswd is missing: install apache2-utils (tools/install-deps.sh)");
}

void TestHtpasswdTool::makesFile_data()
{
    QTest::addColumn<TAccounts>("accounts");
    QTest::addColumn<QList<int>>("positions"); // progress reports, 1-based positions in the whole list

    QTest::newRow("one account") << TAccounts{{"alice", "secret1"}} << QList<int>{1};
    QTest::newRow("first disabled") << TAccounts{{"a", "1", false}, {"b", "2"}, {"c", "3"}} << QList<int>{2, 3};
    QTest::newRow("mixed") << TAccounts{{"a", "1"}, {"b", "2", false}, {"c", "3"}, {"d", "4", false}}
                           << QList<int>{1, 3};
    // Spaces, shell metacharacters, leading dashes, quotes and backslashes must each reach the
    // tool as one unchanged argument. All six accounts must be written.
    QTest::newRow("blanks and shell characters")
        << TAccounts{{"with space", "pass word"},
                     {"x;rm -rf ~", "`id`"},
                     {"$(id)", "$HOME && echo"},
                     {"-D", "-v"},
                     {"q'\"*", "a\"b'c|d>e"},
                     {"j\xc3\xbcrgen", "gr\xc3\xbcn \\n"}}
        << QList<int>{1, 2, 3, 4, 5, 6};
    // An empty password is still written, and it verifies.
    QTest::newRow("empty password") << TAccounts{{"dave", ""}, {"erin", "e"}} << QList<int>{1, 2};
    // Even with nothing to write, the target is rewritten, so the stale line disappears.
    QTest::newRow("none enabled, the file becomes empty") << TAccounts{{"a", "1", false}} << QList<int>{};
    // Left out as the Crypt file leaves them out: the web server would use only the first line of a
    // name, and a colon would end the name.
    QTest::newRow("same name twice, only the first") << TAccounts{{"bob", "first"}, {"bob", "second"}} << QList<int>{1};
    // Only enabled holders claim a name, so the second bob at position 2 is written.
    QTest::newRow("a disabled first holder leaves the name free")
        << TAccounts{{"bob", "first", false}, {"bob", "second"}} << QList<int>{2};
    QTest::newRow("colon and line break left out")
        << TAccounts{{"a:b", "1"}, {"evil\nroot", "2"}, {"carol", "3"}} << QList<int>{3};
}

void TestHtpasswdTool::makesFile()
{
    QFETCH(TAccounts, accounts);
    QFETCH(QList<int>, positions);

    const QString target = path(QStringLiteral("made.htpasswd"));
    // A stale line first, so the check below shows the file is replaced rather than appended to.
    WriteFileSafely(target, "stale:line\n", FileAccess::Shared);
    THtpasswdTool tool(QLatin1String(kRealTool), kHtpasswdRunLimitMs);
    QList<int> reported;
    // The callback gets a 1-based position in the whole list and the full count, disabled accounts
    // included.
    tool.progress = [&](int position, int count) {
        QCOMPARE(count, accounts.size());
        reported.append(position);
    };
    tool.MakePasswordFile(userList(accounts), target);
    QCOMPARE(reported, positions);

    // One line per account reported, in list order, each an Apache MD5 hash; no other account's
    // password opens the file.
    const QList<QByteArray> lines = ReadWholeFile(target).split('\n');
    // The file ends with a newline, so split gives one trailing empty part: two written lines give
    // three parts.
    QCOMPARE(lines.size(), positions.size() + 1);
    QCOMPARE(lines.last(), QByteArray());
    for (qsizetype i = 0; i < positions.size(); ++i) {
        // Positions are 1-based, so subtracting one indexes accounts.
        const QByteArray& name = accounts[positions[i] - 1].name;
        QVERIFY2(lines[i].startsWith(name + ":$apr1$"), lines[i].constData());
    }
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const TAccount& a = accounts[i];
        const int code = verify(target, a.name, a.password);
        // Accounts left out must fail -vb. In "same name twice", for example, bob with "second"
        // fails because only bob's first line is in the file.
        if (positions.contains(int(i) + 1))
            QVERIFY2(code == 0, a.name.constData());
        else
            QVERIFY2(code != 0, a.name.constData());
        // For each enabled account, a password with "x" appended must also fail, so the line does
        // not accept just any password.
        if (a.enabled)
            QVERIFY2(verify(target, a.name, a.password + "x") != 0, a.name.constData());
    }
}

void TestHtpasswdTool::failedRunKeepsTarget_data()
{
    QTest::addColumn<QString>("tool");      // a script body, or "missing"
    QTest::addColumn<TAccounts>("accounts");
    QTest::addColumn<QByteArray>("failing"); // the account the error names
    QTest::addColumn<QString>("cause");      // a piece of the message

    const TAccounts three{{"alice", "1"}, {"bob", "2"}, {"carol", "3"}};
    // A path under a folder that does not exist.
    QTest::newRow("tool missing") << QStringLiteral("missing") << three << QByteArray("alice")
                                  << QStringLiteral("is not an executable file");
    // An empty path: the error says no tool was found and names the first account.
    QTest::newRow("no tool found") << QString() << three << QByteArray("alice")
                                   << QStringLiteral("htpasswd tool was not found");
    QTest::newRow("fails for the second account")
        << QStringLiteral("case \"$3\" in bob) echo refused >&2; exit 1;; esac\nexec %1 \"$@\"\n").arg(QLatin1String(kRealTool))
        << three << QByteArray("bob") << QStringLiteral("ended with code 1 (refused)");
    // The tool exits 0 without writing anything; the maker must still detect that the file is
    // missing.
    QTest::newRow("ends well but writes nothing") << QStringLiteral("cat >/dev/null\nexit 0\n") << three
                                                  << QByteArray("alice") << QStringLiteral("left no password file");
    // A name that is not UTF-8 cannot reach the tool as an argument unchanged: refused, not altered.
    QTest::newRow("a name that is not UTF-8")
        << QString::fromLatin1(kRealTool) << TAccounts{{"alice", "1"}, {"M\xFCller", "2"}} << QByteArray("M\xFCller")
        << QStringLiteral("not UTF-8");
    QTest::newRow("a tool that alters the name")
        << QStringLiteral("exec %1 \"$1\" \"$2\" \"x$3\"\n").arg(QLatin1String(kRealTool)) << three << QByteArray("alice")
        << QStringLiteral("the tool wrote the user name as \"xalice\"");
}

void TestHtpasswdTool::failedRunKeepsTarget()
{
    QFETCH(QString, tool);
    QFETCH(TAccounts, accounts);
    QFETCH(QByteArray, failing);
    QFETCH(QString, cause);

    // "missing" becomes a path that does not exist, and an absolute path is used as it is. An
    // empty value stays empty. Any other value is a script body, written to a file named after the
    // data tag with spaces turned into dashes.
    QString toolPath = tool;
    if (tool == QLatin1String("missing")) {
        toolPath = path(QStringLiteral("no-such-folder/htpasswd"));
    } else if (!tool.isEmpty() && !tool.startsWith(QLatin1Char('/'))) {
        toolPath = path(QStringLiteral("stand-in-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        QVERIFY(writeScript(toolPath, tool.toUtf8()));
    }
    const QString target = path(QStringLiteral("kept.htpasswd"));
    const QByteArray previous = "previous:$apr1$kept\n";
    // Earlier content, which every kind of failure must keep.
    WriteFileSafely(target, previous, FileAccess::Shared);

    THtpasswdTool maker(toolPath, kHtpasswdRunLimitMs);
    try {
        maker.MakePasswordFile(userList(accounts), target);
        QFAIL("no error for a failed run");
    } catch (const THtpasswdError& e) {
        QCOMPARE(e.userName(), failing);
        const QString message = QString::fromUtf8(e.what());
        // Named as the window shows it (bytes that are not UTF-8 as Windows-1252).
        QVERIFY2(message.contains(QLatin1Char('"') + Shown(failing) + QLatin1Char('"')), e.what());
        QVERIFY2(message.contains(cause), e.what());
    }
    // The target is unchanged byte for byte.
    QCOMPARE(ReadWholeFile(target), previous);
}

void TestHtpasswdTool::runLimit()
{
    // 200 is raised to the default limit, while a value above the default is kept as it is.
    QCOMPARE(HtpasswdRunLimitMs(200), kHtpasswdRunLimitMs);
    QCOMPARE(HtpasswdRunLimitMs(kHtpasswdRunLimitMs + 5000), kHtpasswdRunLimitMs + 5000);

    // A tool that hangs is stopped at the limit, and the program goes on at once.
    const QString pidFile = path(QStringLiteral("hang.pid"));
    const QString script = path(QStringLiteral("hangs"));
    // The script records its own PID and then exec's sleep, which keeps that PID, so the file
    // names the very process that hangs.
    QVERIFY(writeScript(script, "echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 60\n"));
    const QString target = path(QStringLiteral("hang.htpasswd"));
    THtpasswdTool maker(script, 400);
    QElapsedTimer clock;
    clock.start();
    try {
        maker.MakePasswordFile(userList({{"alice", "1"}}), target);
        QFAIL("a hanging tool was not reported");
    } catch (const THtpasswdError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("did not finish within 400 ms and was stopped")),
                 e.what());
        QCOMPARE(e.userName(), QByteArray("alice"));
    }
    // The elapsed time must be at least the 400 ms limit and far below the 60-second sleep.
    QVERIFY2(clock.elapsed() >= 400 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // A stopped run leaves no target file.
    QVERIFY(!QFile::exists(target));
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    const pid_t hung = static_cast<pid_t>(pid.readAll().trimmed().toLongLong());
    QVERIFY(hung > 0);
    // Signal 0 only tests whether the process exists; -1 means it is no longer there.
    QCOMPARE(::kill(hung, 0), -1); // gone (killed and reaped)
}

void TestHtpasswdTool::findsTool()
{
    const QString folder = path(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(folder));
    const QString stand = folder + QLatin1String("/htpasswd");
    QVERIFY(writeScript(stand, "exit 0\n"));
    const QString plainFile = path(QStringLiteral("not-executable"));
    WriteFileSafely(plainFile, "x", FileAccess::Shared);

    // An executable named path is returned ahead of any folder.
    QCOMPARE(FindHtpasswd(QLatin1String(kRealTool), {folder}), QString::fromLatin1(kRealTool));
    // A named path that does not exist falls through to the folders in order. The empty folder
    // holds no tool, so the script in the second folder is chosen.
    QCOMPARE(FindHtpasswd(path(QStringLiteral("gone")), {path(QStringLiteral("empty")), folder}), stand);
    // A named file that is not executable falls through in the same way.
    QCOMPARE(FindHtpasswd(plainFile, {folder}), stand);
    // With nothing found anywhere, the result is an empty string.
    QCOMPARE(FindHtpasswd(QString(), {path(QStringLiteral("empty"))}), QString());
    QVERIFY(HtpasswdFolders().contains(QStringLiteral("/usr/sbin")));
    // With no folders given, the default search finds the real tool.
    QCOMPARE(FindHtpasswd(QString()), QString::fromLatin1(kRealTool)); // on this machine's PATH
}

void TestHtpasswdTool::locateForOptions_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("toolInFolder");
    QTest::addColumn<bool>("searched");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("warned");

    const QString tool = QString::fromLatin1(kRealTool);
    const QString found = path(QStringLiteral("optbin/htpasswd"));
    // A field that names an existing file starts no search: no status label, and the field is
    // unchanged.
    QTest::newRow("field names an existing file") << tool << true << false << tool << QString() << false;
    QTest::newRow("empty field, tool found") << QString() << true << true << found
                                             << QString::fromLatin1(kHtpasswdFoundStatus) << false;
    QTest::newRow("missing file in field, tool found") << path(QStringLiteral("gone.exe")) << true << true << found
                                                       << QString::fromLatin1(kHtpasswdFoundStatus) << false;
    // With no tool found, the field stays empty, a status is returned, and one warning is shown.
    QTest::newRow("not found") << QString() << false << true << QString()
                               << QString::fromLatin1(kHtpasswdNotFoundStatus) << true;
}

void TestHtpasswdTool::locateForOptions()
{
    QFETCH(QString, field);
    QFETCH(bool, toolInFolder);
    QFETCH(bool, searched);
    QFETCH(QString, fieldAfter);
    QFETCH(QString, status);
    QFETCH(bool, warned);

    const QString folder = path(QStringLiteral("optbin"));
    // The folder is cleared for each row, so a script left by an earlier row cannot be found.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    if (toolInFolder)
        QVERIFY(writeScript(folder + QLatin1String("/htpasswd"), "exit 0\n"));

    test::TScriptedAsk ask;
    // Only the row that warns gets a scripted answer.
    if (warned)
        ask.answer(MessageResult::Ok);
    QString location = field;
    // The location is rewritten in place, and a status label comes back only when a search took
    // place.
    const std::optional<QString> label = LocateHtpasswd(location, ask, {folder});
    QCOMPARE(label.has_value(), searched);
    if (searched)
        QCOMPARE(*label, status);
    QCOMPARE(location, fieldAfter);
    QCOMPARE(ask.asked().size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(ask.asked()[0].caption, QString::fromLatin1(kApacheNotFoundCaption));
        QCOMPARE(ask.asked()[0].flags, MessageFlags::Warning);
        QVERIFY(ask.asked()[0].text.startsWith(
            QLatin1String("Could not find Apache for windows in the registry. Are you sure you have it installed?\r\n\r\n")));
    }
}

void TestHtpasswdTool::apacheAcceptsFile()
{
    // Readable and traversable by everyone, so an httpd running as another user can reach the
    // files.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QFile::setPermissions(root.path(), open));
    const QString folder = root.filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, open));
    WriteFileSafely(folder + QLatin1String("/index.html"), "members only\n", FileAccess::Shared);

    const TUserList users = userList({{"alice", "secret1"}, {"bob", "hunter22", false}, {"with space", "p w;$x"}});
    THtpasswdTool maker(QLatin1String(kRealTool), kHtpasswdRunLimitMs);
    // bob is disabled, so his line is left out of the file.
    maker.MakePasswordFile(users, folder + QLatin1String("/.htpasswd"));
    TSiteSettings site;
    // The access file is built for the /private/ folder under the temporary root.
    site[TSiteSettings::FullHostPath] = QFile::encodeName(root.path());
    site[TSiteSettings::FtpPath] = "/private/";
    site[TSiteSettings::ResourceName] = "MD5 area";
    BuildAccessFile(site, folder + QLatin1String("/.htaccess"));

    test::TApacheServer server(root.path());
    QString error;
    if (!server.start(&error)) {
        // If httpd cannot start, the test is skipped for a non-root user and fails for root.
        if (::geteuid() != 0)
            QSKIP(qPrintable(QStringLiteral("httpd could not start as a non-root user: ") + error));
        QFAIL(qPrintable(error));
    }
    struct Case {
        std::optional<test::TBasicCredentials> credentials;
        int status;
    };
    // No credentials and a wrong password get 401. Disabled bob also gets 401, because his line is
    // missing. The right password, and the name with a space and shell characters, get 200.
    const QList<Case> cases{{std::nullopt, 401},
                            {test::TBasicCredentials{"alice", "secret1"}, 200},
                            {test::TBasicCredentials{"alice", "secret2"}, 401},
                            {test::TBasicCredentials{"bob", "hunter22"}, 401},
                            {test::TBasicCredentials{"with space", "p w;$x"}, 200}};
    for (const Case& c : cases) {
        const test::THttpReply reply = server.get("/private/index.html", c.credentials);
        QVERIFY2(reply.error.isEmpty(), qPrintable(reply.error));
        // On a mismatch, the message shows the user, the status and the last 1500 characters of
        // the server's error log.
        QVERIFY2(reply.status == c.status,
                 qPrintable(QStringLiteral("%1: %2\n%3")
                                .arg(c.credentials ? QString::fromUtf8(c.credentials->user) : QStringLiteral("nobody"))
                                .arg(reply.status)
                                .arg(server.errorLog().right(1500))));
    }
}

QTEST_GUILESS_MAIN(TestHtpasswdTool)
#include "tst_htpasswdtool.moc"
