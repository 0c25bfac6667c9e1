// bramik-cli run as a separate process, the way scripts use it: exit codes, what it prints, and the
// exact bytes of the project, password and access files it leaves behind.
#include "accounts/Project.h"
#include "support/TestFolders.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QtEndian>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using bramik::test::TTestFolders;

namespace {

// Five 256-byte text slots take 1280 bytes, then comes the enabled byte at 1280 and an 8-byte time
// at 1288: 1288 + 8 = 1296.
constexpr qint64 kRecord = 1296; // one account or settings record in a project file
// So a freshly made project is 7 × 1296 = 9072 bytes.
constexpr qint64 kEmptyProject = 7 * kRecord; // the seven settings records
// The uid and gid the child switches to when the test runs as root. Files are chown'd to this id
// where a case needs the child to own them.
constexpr uid_t kNobody = 65534;

// The outcome of one child run, with out and err as raw bytes.
struct TRun {
    // Stays -1 when the child timed out, crashed or was killed.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// How the child process is started beyond its arguments.
struct TChildSetup {
    std::optional<rlim_t> fileSizeLimit {}; // RLIMIT_FSIZE in bytes; SIGXFSZ keeps its default action
    // Applied with umask() inside the child, so it decides the modes of the files the command
    // creates.
    std::optional<mode_t> umask {};
    bool asNobody = false; // when run by root: the child drops to uid/gid 65534, so permissions count
    QByteArray input {};   // written to standard input, which is then closed
    QString stdoutFile {}; // standard output goes here instead of a pipe
    // When set, the arguments are these shell words instead (for bytes QProcess cannot pass).
    QString shellWords {};
};

// Returns the file's bytes, or a marker text when the file cannot be opened, so a comparison fails
// and shows the path.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker starts with '<', which no project or output file here begins with.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read " + QFile::encodeName(path) + ">");
    return file.readAll();
}

// Keeps the setuid, setgid and sticky bits (07777) as well as the permission bits.
int modeOf(const QString& path)
{
    struct stat st {};
    // A path that stat cannot reach gives -1, which never equals an expected mode.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// One length-prefixed text slot of a project record.
QByteArray slotText(const QByteArray& record, int slot)
{
    // The first byte of each 256-byte slot holds the text's length (0 to 255), and the text
    // follows it. For example, slot 2 starts at 512 and its text at 513.
    const int length = static_cast<unsigned char>(record.at(slot * 256));
    return record.mid(slot * 256 + 1, length);
}

// Days since 1899-12-30 plus the fraction of the day, local time: how a project file stores
// creation times.
double dayNumber(const QDateTime& local)
{
    // The whole days come from daysTo, and the fraction is the milliseconds since midnight over
    // 86400000. For example, noon one day after the base date gives 1 + 43200000 / 86400000 = 1.5.
    return QDate(1899, 12, 30).daysTo(local.date()) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

// The symbols that '$' in a pattern may produce, escaped so they can sit inside a regex character
// class.
const QByteArray kSymbols = QRegularExpression::escape(QStringLiteral("~!@#$%^&*()_+-=")).toLatin1();

} // namespace

// Each slot runs its commands through run as separate child processes, with the XDG folders
// pointed inside a temporary tree that init makes and cleanup drops.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void init();
    void argumentsKeepTheirBytes();
    void cleanup();

    void accountsEndToEnd();
    void projectRecordLayout();
    void siteSettingsKeptInProject_data();
    void siteSettingsKeptInProject();
    void passwordFileHashes_data();
    void passwordFileHashes();
    void accessFile_data();
    void accessFile();
    void generatedPasswords_data();
    void generatedPasswords();
    void genpassPattern_data();
    void genpassPattern();
    void emptyPasswordPatternRefused();
    void fileModes_data();
    void fileModes();
    void errors_data();
    void errors();
    void newForceReplaces();
    void md5ThroughTool();
    void passwordFileLeavesOut_data();
    void passwordFileLeavesOut();
    void failedWriteLeavesFilesIntact_data();
    void failedWriteLeavesFilesIntact();
    void stdoutFailure_data();
    void stdoutFailure();
    void longTextsCut_data();
    void longTextsCut();
    void help_data();
    void help();
    void debugTrace_data();
    void debugTrace();
    void concurrentAddsKeepEveryAccount();
    void forceWritesAnyFile();
    void nextWriterRemovesLeftovers();
    void writesRespectTheFile_data();
    void writesRespectTheFile();
    void passwordFromStdin_data();
    void passwordFromStdin();
    void listKeepsOneAccountPerLine();
    void doubleDashEndsOptions();
    void permissions_data();
    void permissions();
    void fileNamesMustBeUtf8_data();
    void fileNamesMustBeUtf8();

private:
    TRun run(const QStringList& args, const TChildSetup& setup = {});
    // A copy of bramik-cli in the test's own folder, which nobody may enter and run; empty on failure.
    QString nobodysCopy() const;
    // Writes raw INI text where the child will look for it, because run points XDG_CONFIG_HOME at
    // configHome.
    void writeSettings(const QByteArray& ini);
    QString settingsPath() const { return m_folders->configHome() + QStringLiteral("/Bramik/Bramik 1.0.ini"); }
    // work() is the work folder itself, and work(name) is a path inside it.
    QString work(const QString& name = QString()) const { return m_work + (name.isEmpty() ? QString() : u'/' + name); }
    QString project() const { return work(QStringLiteral("site.bpj")); }
    // Data rows cannot know each row's temporary paths, so they write {project} and {work}, and
    // expand substitutes the real paths.
    QStringList expand(const QStringList& args) const;
    // list's output, with the created column checked against today and then dropped.
    QList<QByteArray> listWithoutDates();
    // Every regular file in the work folder with its content.
    std::map<QString, QByteArray> regularFiles() const;

    std::unique_ptr<TTestFolders> m_folders;
    QString m_work;
};

void TestCli::init()
{
    // QTest calls init and cleanup around every test function and data row, so each row starts
    // with an empty tree. m_work is also the child's working directory.
    m_folders = std::make_unique<TTestFolders>();
    m_work = m_folders->path(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(m_work));
}

// Releases the row's folders. The next init builds new ones.
void TestCli::cleanup() { m_folders.reset(); }

// Starts bramik-cli with the given arguments and setup, and collects its exit code, standard
// output and standard error.
TRun TestCli::run(const QStringList& args, const TChildSetup& setup)
{
    QProcess process;
    // The inherited environment, with XDG data and config homes moved into the test tree so the
    // child never touches the real user's settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_folders->dataHome());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folders->configHome());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_work);
    // A child-process modifier is installed only when the setup needs one. It runs in the child
    // after fork and before exec.
    if (setup.fileSizeLimit || setup.umask || setup.asNobody) {
        // Captures setup by value because the lambda runs in the forked child.
        process.setChildProcessModifier([setup] {
            if (setup.fileSizeLimit) {
                // The soft and hard limits are set to the same value.
                const rlimit limit { *setup.fileSizeLimit, *setup.fileSizeLimit };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (setup.umask)
                ::umask(*setup.umask);
            // Only when the test runs as root. Otherwise the child already runs as an ordinary
            // user.
            if (setup.asNobody && ::geteuid() == 0) {
                const gid_t none[] = { kNobody };
                // Supplementary groups first, then gid, then uid, because after setuid the process
                // can no longer change its groups. Exit code 125 marks a failed switch.
                if (::setgroups(1, none) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(125);
            }
        });
    }
    if (!setup.stdoutFile.isEmpty())
        process.setStandardOutputFile(setup.stdoutFile);
    // The path of the built binary, taken from the BRAMIK_CLI_PATH macro.
    QString program = QStringLiteral(BRAMIK_CLI_PATH);
    if (setup.asNobody && ::geteuid() == 0) {
        // The build may lie where nobody cannot go (a checkout under /root): nobody runs a copy
        // from the test's own folder, which it can enter.
        program = nobodysCopy();
        // An empty path means the copy could not be made, so the run is reported as failed without
        // starting anything.
        if (program.isEmpty())
            return { -1, {}, "<cannot copy " BRAMIK_CLI_PATH " for nobody>" };
    }
    // With shell words, sh -c runs exec "$0" followed by the words, where $0 is the program path.
    // The words reach the program as the shell parses them, including bytes made with printf.
    if (setup.shellWords.isEmpty())
        process.start(program, args);
    else
        process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + setup.shellWords, program });
    if (!setup.input.isEmpty())
        process.write(setup.input);
    // Standard input is always closed, so a command that reads it sees end of file instead of
    // waiting.
    process.closeWriteChannel();
    TRun result;
    // Allows 30 s per command. A child that has not finished by then is killed and reported with
    // code -1.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        result.err = "<did not finish: " + process.errorString().toUtf8() + ">";
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // A crash or kill gives code -1 and appends a marker to err.
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (process.exitStatus() != QProcess::NormalExit)
        result.err += "<crashed>";
    return result;
}

QString TestCli::nobodysCopy() const
{
    const QString folder = m_folders->path(QStringLiteral("bin"));
    const QString copy = folder + QStringLiteral("/bramik-cli");
    // The copy is made once per tree and reused by later runs in the same row.
    if (QFileInfo::exists(copy))
        return copy;
    if (!QDir().mkpath(folder) || !QFile::copy(QStringLiteral(BRAMIK_CLI_PATH), copy))
        return QString();
    // The test root, the bin folder and the binary all get mode 0755, so the switched user can
    // reach and run the copy.
    for (const QString& path : { m_folders->path(), folder, copy })
        if (::chmod(QFile::encodeName(path).constData(), 0755) != 0)
            return QString();
    return copy;
}

void TestCli::writeSettings(const QByteArray& ini)
{
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).absolutePath()));
    QFile file(settingsPath());
    // Truncate makes a shorter text replace an earlier one completely.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Comparing the written size catches a short write.
    QCOMPARE(file.write(ini), ini.size());
}

QStringList TestCli::expand(const QStringList& args) const
{
    QStringList out;
    for (QString a : args)
        out << a.replace(QStringLiteral("{project}"), project()).replace(QStringLiteral("{work}"), work());
    return out;
}

QList<QByteArray> TestCli::listWithoutDates()
{
    // Today's date is read before and after the run, so a list that runs across midnight still
    // matches one of them.
    const QDate before = QDate::currentDate();
    const TRun r = run({ QStringLiteral("list"), project() });
    const QDate after = QDate::currentDate();
    QList<QByteArray> rows;
    // A failed run, any stderr output, or stdout without a final newline turns the result into a
    // single marker row, which fails the caller's comparison.
    if (r.code != 0 || !r.err.isEmpty() || (!r.out.isEmpty() && !r.out.endsWith('\n'))) {
        qWarning("list failed: exit %d, stderr %s", r.code, r.err.constData());
        return { "<list failed>" };
    }
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.isEmpty())
            continue;
        // The created date is the last tab-separated column, and the part before that tab is kept.
        const qsizetype tab = line.lastIndexOf('\t');
        const QByteArray date = line.mid(tab + 1);
        // The dates are compared in ISO form, the way list prints them.
        if (date != before.toString(Qt::ISODate).toLatin1() && date != after.toString(Qt::ISODate).toLatin1())
            return { "<created is not today: " + line + ">" };
        rows << line.left(tab);
    }
    return rows;
}

// The whole life of a small project: accounts added every way the command allows, listed, turned
// into a password file, then the site settings set and the access file written.
void TestCli::accountsEndToEnd()
{
    // a is a lower-case letter, A an upper-case letter, # a digit and $ a symbol, and '-' is
    // copied. The regex below checks the generated password against this shape.
    writeSettings("[Passwords]\r\nRandomPassFormat=Aa-##$\r\n");
    const QString p = project();

    TRun r = run({ "new", p });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    // new writes only the seven settings records.
    QCOMPARE(QFileInfo(p).size(), kEmptyProject);
    QCOMPARE(listWithoutDates(), QList<QByteArray>());

    // add prints the password it stored, followed by a newline, even when the password was given
    // on the command line.
    r = run({ "add", p, "alice", "secret", "--name", "Alice Liddell", "--email", "alice@example.org", "--notes",
              "pays yearly" });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("secret\n"));
    QCOMPARE(QFileInfo(p).size(), kEmptyProject + kRecord);

    // The password "-" asks for one generated from RandomPassFormat.
    r = run({ "add", p, "bob", "-" });
    QCOMPARE(r.code, 0);
    const QRegularExpression generated(QStringLiteral("^[A-Z][a-z]-[0-9]{2}[%1]\n$").arg(QString::fromLatin1(kSymbols)));
    QVERIFY2(generated.match(QString::fromUtf8(r.out)).hasMatch(), r.out.constData());
    // bob's password is kept to build his expected list row and his twin account below.
    const QByteArray bobPassword = r.out.chopped(1);

    r = run({ "add", p, "carol", "secret", "--disabled" });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("secret\n"));

    r = run({ "add", p, "dave", "password123" });
    QCOMPARE(r.code, 0);
    // Four accounts: seven settings records plus four account records.
    QCOMPARE(QFileInfo(p).size(), kEmptyProject + 4 * kRecord);

    // The list columns are state, user, password, real name and e-mail. alice's notes are not
    // listed.
    const QList<QByteArray> accounts {
        "On\talice\tsecret\tAlice Liddell\talice@example.org",
        "On\tbob\t" + bobPassword + "\t\t",
        "Off\tcarol\tsecret\t\t",
        "On\tdave\tpassword123\t\t",
    };
    QCOMPARE(listWithoutDates(), accounts);

    // Hashes from Python's crypt module (glibc DES crypt): crypt.crypt('secret', 'Jq') and
    // crypt.crypt('password123', 'Jq'). Only enabled accounts are written; bob's password is random,
    // so his line is checked by shape and against an account given the same password below.
    const QString htpasswd = work(QStringLiteral(".htpasswd"));
    // Every hash here starts with the same Jq, so equal passwords give equal hashes.
    r = run({ "htpasswd", p, htpasswd });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    const QByteArray passwords = readFile(htpasswd);
    // carol is disabled and missing from the file. bob's hash is captured so it can be compared
    // with his twin's.
    const QRegularExpression shape(QStringLiteral("^alice:JqtOFvveuwOS\\.\r\nbob:(Jq[./0-9A-Za-z]{11})\r\n"
                                                  "dave:JqtpgwhnxZdTQ\r\n$"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(passwords));
    QVERIFY2(match.hasMatch(), passwords.constData());

    // The same password typed in must hash as the generated one did.
    const QString twin = work(QStringLiteral("twin.bpj"));
    // A second project with bob and the same password typed in. Its password file must hold
    // exactly the captured hash.
    QCOMPARE(run({ "new", twin }).code, 0);
    QCOMPARE(run({ "add", twin, "bob", QString::fromLatin1(bobPassword) }).code, 0);
    QCOMPARE(run({ "htpasswd", twin, work(QStringLiteral("twin.htpasswd")) }).code, 0);
    QCOMPARE(readFile(work(QStringLiteral("twin.htpasswd"))), "bob:" + match.captured(1).toLatin1() + "\r\n");

    // full-host-path and ftp-path are joined into the AuthUserFile path, and the doubled slash
    // where they meet becomes one.
    QCOMPARE(run({ "set", p, "full-host-path", "/home/example/" }).code, 0);
    QCOMPARE(run({ "set", p, "ftp-path", "/httpdocs/members" }).code, 0);
    r = run({ "set", p, "resource-name", "Members only" });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray());
    // The settings records already exist, so set rewrites one in place and the size stays the
    // same.
    QCOMPARE(QFileInfo(p).size(), kEmptyProject + 4 * kRecord);
    QCOMPARE(listWithoutDates(), accounts); // setting site values keeps every account

    const QString htaccess = work(QStringLiteral(".htaccess"));
    r = run({ "htaccess", p, htaccess });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(readFile(htaccess), QByteArray("AuthUserFile /home/example/httpdocs/members/.htpasswd\r\n"
                                            "AuthName \"Members only\"\r\n"
                                            "AuthType Basic\r\n"
                                            "Require valid-user\r\n"));

    // A password file rewritten after the settings changed is still the same.
    QCOMPARE(run({ "htpasswd", p, htpasswd }).code, 0);
    QCOMPARE(readFile(htpasswd), passwords);
}

// The account's record as the file format lays it out: five 256-byte text slots, the enabled byte
// at 1280 and the creation time as a little-endian double at 1288; accounts come before the
// settings records.
void TestCli::projectRecordLayout()
{
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    // Day numbers taken before and after the add bound the creation time that the record must
    // hold.
    const double before = dayNumber(QDateTime::currentDateTime());
    QCOMPARE(run({ "add", p, "erin", "pw1", "--name", "Erin", "--email", "erin@example.org", "--notes",
                   QString(300, u'n'), "--disabled" })
                 .code,
             0);
    const double after = dayNumber(QDateTime::currentDateTime());

    const QByteArray file = readFile(p);
    QCOMPARE(file.size(), kEmptyProject + kRecord);
    // Accounts come before the settings records, so the only account is the first record.
    const QByteArray record = file.left(kRecord);
    QCOMPARE(slotText(record, 0), QByteArray("erin"));
    QCOMPARE(slotText(record, 1), QByteArray("pw1"));
    QCOMPARE(slotText(record, 2), QByteArray("Erin"));
    QCOMPARE(slotText(record, 3), QByteArray("erin@example.org"));
    QCOMPARE(slotText(record, 4), QByteArray(255, 'n')); // notes are cut like every text
    // --disabled stores 0 in the enabled byte.
    QCOMPARE(int(record.at(1280)), 0);
    const double created = qFromLittleEndian<double>(record.constData() + 1288);
    // One second as a fraction of a day, as slack at both ends of the interval.
    const double second = 1.0 / 86400;
    QVERIFY2(created >= before - second && created <= after + second,
             qPrintable(QStringLiteral("%1 not in [%2, %3]").arg(created, 0, 'f', 8).arg(before, 0, 'f', 8).arg(after, 0, 'f', 8)));

    // The rest are the seven settings records, all with reserved names.
    for (qint64 at = kRecord; at < file.size(); at += kRecord)
        QVERIFY(slotText(file.mid(at, kRecord), 0).startsWith('%'));
}

void TestCli::siteSettingsKeptInProject_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("key"); // the reserved record name the value is stored under

    // Each CLI field name is stored under a reserved record name that starts with %.
    QTest::newRow("resource-name") << "resource-name" << QByteArray("%passwordText");
    QTest::newRow("url") << "url" << QByteArray("%resourceURL");
    QTest::newRow("ftp-server") << "ftp-server" << QByteArray("%ftpHostname");
    QTest::newRow("ftp-user") << "ftp-user" << QByteArray("%ftpUsername");
    QTest::newRow("ftp-path") << "ftp-path" << QByteArray("%ftpDirToProtect");
    QTest::newRow("full-host-path") << "full-host-path" << QByteArray("%fullHost");
}

// Each field lands in its own settings record, and a later save of the project (here through
// another field) keeps it.
void TestCli::siteSettingsKeptInProject()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, key);
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "frank", "pw" }).code, 0);
    // The non-ASCII tail shows that the value is stored as its UTF-8 bytes.
    const QByteArray value = "value of " + field.toUtf8() + " \xc3\xa9";
    TRun r = run({ "set", p, field, QString::fromUtf8(value) });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    // Setting another field rewrites the project, so the first value must survive a save it did
    // not cause.
    QCOMPARE(run({ "set", p, "ftp-password", "hidden" }).code, 0);

    const QByteArray file = readFile(p);
    QCOMPARE(file.size(), kEmptyProject + kRecord);
    QMap<QByteArray, QByteArray> stored;
    // Skips the first record (frank's) and maps each settings record's name slot to its value
    // slot.
    for (qint64 at = kRecord; at < file.size(); at += kRecord) {
        const QByteArray record = file.mid(at, kRecord);
        stored.insert(slotText(record, 0), slotText(record, 1));
    }
    // Still exactly seven: set replaces a settings record and never adds one.
    QCOMPARE(stored.size(), 7);
    QCOMPARE(stored.value(key), value);
    // The FTP password is not kept as typed.
    QVERIFY(stored.contains("%ftpPassword"));
    QVERIFY(!stored.value("%ftpPassword").isEmpty());
    QVERIFY(!stored.value("%ftpPassword").contains("hidden"));
    QCOMPARE(listWithoutDates(), QList<QByteArray>({ "On\tfrank\tpw\t\t" }));
}

void TestCli::passwordFileHashes_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("hash");

    // Each hash is Python's crypt.crypt(password, 'Jq') (glibc's DES crypt), run once by hand.
    QTest::newRow("plain") << "secret" << QByteArray("JqtOFvveuwOS.");
    QTest::newRow("one character") << "x" << QByteArray("Jq1IXzHmtQ90g");
    QTest::newRow("space and punctuation") << "Hello World!" << QByteArray("Jq.qTQU/vN3XY");
    // Only the first 8 bytes of a password count, so password123 hashes like any password that
    // starts with "password".
    QTest::newRow("only 8 characters count") << "password123" << QByteArray("JqtpgwhnxZdTQ");
    QTest::newRow("UTF-8 bytes") << QString::fromUtf8("p\xc3\xa4ssw\xc3\xb6rd") << QByteArray("JqfXW296X106w");
    // crypt(3) would give JqQ7vIFy3N7KM; the password file keeps an empty password's hash empty.
    QTest::newRow("empty") << "" << QByteArray();
}

void TestCli::passwordFileHashes()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, hash);
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    // gina gets the row's password, hal the same password but disabled, and ivy a fixed one. The
    // file must hold gina and ivy only, in that order.
    QCOMPARE(run({ "add", p, "gina", password }).code, 0);
    QCOMPARE(run({ "add", p, "hal", password, "--disabled" }).code, 0);
    QCOMPARE(run({ "add", p, "ivy", "secret" }).code, 0);
    const QString out = work(QStringLiteral("htpasswd"));
    const TRun r = run({ "htpasswd", p, out });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray());
    // An empty password gives "gina:" with nothing after the colon.
    QCOMPARE(readFile(out), "gina:" + hash + "\r\nivy:JqtOFvveuwOS.\r\n");
}

void TestCli::accessFile_data()
{
    QTest::addColumn<QStringList>("settings"); // field, value, field, value, ...
    QTest::addColumn<QByteArray>("expected");

    const QByteArray tail = "AuthType Basic\r\nRequire valid-user\r\n";
    // With nothing set, the path is just /.htpasswd and the realm is an empty quoted string.
    QTest::newRow("nothing set") << QStringList() << "AuthUserFile /.htpasswd\r\nAuthName \"\"\r\n" + tail;
    // Missing slashes are added: /var/www and private give /var/www/private/.htpasswd.
    QTest::newRow("slashes added between and after")
        << QStringList { "full-host-path", "/var/www", "ftp-path", "private", "resource-name", "Staff" }
        << "AuthUserFile /var/www/private/.htpasswd\r\nAuthName \"Staff\"\r\n" + tail;
    // A trailing and a leading slash where the two paths meet become one.
    QTest::newRow("doubled slashes joined")
        << QStringList { "full-host-path", "/home/site/", "ftp-path", "/docs/", "resource-name", "Docs area" }
        << "AuthUserFile /home/site/docs/.htpasswd\r\nAuthName \"Docs area\"\r\n" + tail;
    // A doubled slash inside a single setting is merged too.
    QTest::newRow("doubled slash inside a path")
        << QStringList { "full-host-path", "/home//site", "ftp-path", "/a/b" }
        << "AuthUserFile /home/site/a/b/.htpasswd\r\nAuthName \"\"\r\n" + tail;
    QTest::newRow("only the host path")
        << QStringList { "full-host-path", "/srv/www/", "resource-name", "R" }
        << "AuthUserFile /srv/www/.htpasswd\r\nAuthName \"R\"\r\n" + tail;
    // The realm is written as UTF-8 bytes.
    QTest::newRow("UTF-8 resource name")
        << QStringList { "full-host-path", "/h/", "ftp-path", "/p/", "resource-name", QString::fromUtf8("Caf\xc3\xa9") }
        << "AuthUserFile /h/p/.htpasswd\r\nAuthName \"Caf\xc3\xa9\"\r\n" + tail;
}

void TestCli::accessFile()
{
    QFETCH(QStringList, settings);
    QFETCH(QByteArray, expected);
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    // settings is read as field/value pairs.
    for (qsizetype i = 0; i + 1 < settings.size(); i += 2)
        QCOMPARE(run({ "set", p, settings[i], settings[i + 1] }).code, 0);
    const QString out = work(QStringLiteral("access"));
    const TRun r = run({ "htaccess", p, out });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(readFile(out), expected);
    // Writing the access file does not change the project.
    const QByteArray project = readFile(p);
    // Writing the access file again must leave the project file unchanged.
    QCOMPARE(run({ "htaccess", p, out }).code, 0);
    QCOMPARE(readFile(p), project);
}

void TestCli::generatedPasswords_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("pattern"); // what the printed password must match

    const QString symbols = QString::fromLatin1(kSymbols);
    // The default format aaAa$a# gives two lower-case letters, an upper-case letter, a lower-case
    // letter, a symbol, a lower-case letter and a digit.
    QTest::newRow("no settings file: the default pattern")
        << QByteArray() << QStringLiteral("[a-z]{2}[A-Z][a-z][%1][a-z][0-9]").arg(symbols);
    // b stands for a letter of either case.
    QTest::newRow("letters and digits") << QByteArray("[Passwords]\r\nRandomPassFormat=AAbb####\r\n")
                                        << QStringLiteral("[A-Z]{2}[A-Za-z]{2}[0-9]{4}");
    // Other sections in the file do not disturb the lookup, and characters that are not pattern
    // letters are copied.
    QTest::newRow("literals kept, in a file with other sections")
        << QByteArray("[General]\r\nuseMD5pass=0\r\n\r\n[Passwords]\r\nRandomPassFormat=key:$$ x#\r\n\r\n[Web Server]\r\n"
                      "webServerPort=8080\r\n")
        << QStringLiteral("key:[%1]{2} x[0-9]").arg(symbols);
    // A settings file with LF line ends is read too. '.' in the pattern is copied, so the regex
    // escapes it.
    QTest::newRow("LF line ends") << QByteArray("[Passwords]\nRandomPassFormat=a.A\n")
                                  << QStringLiteral("[a-z]\\.[A-Z]");
}

void TestCli::generatedPasswords()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, pattern);
    // An empty row writes no settings file, so the defaults apply.
    if (!settings.isEmpty())
        writeSettings(settings);
    // anchoredPattern makes the whole password match, not just a part of it.
    const QRegularExpression shape(QRegularExpression::anchoredPattern(pattern));
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);

    TRun r = run({ "add", p, "jo", "-" });
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.endsWith('\n'));
    const QByteArray password = r.out.chopped(1);
    QVERIFY2(shape.match(QString::fromUtf8(password)).hasMatch(), password.constData());
    // The listed password must be the same bytes that add printed.
    QCOMPARE(listWithoutDates(), QList<QByteArray>({ "On\tjo\t" + password + "\t\t" }));

    // genpass without a pattern reads the same setting.
    r = run({ "genpass" });
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.endsWith('\n'));
    QVERIFY2(shape.match(QString::fromUtf8(r.out.chopped(1))).hasMatch(), r.out.constData());
}

void TestCli::genpassPattern_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("pattern");

    const QString symbols = QString::fromLatin1(kSymbols);
    // One character of each class: lower, upper, either case, digit and symbol.
    QTest::newRow("every class") << "aAb#$" << QStringLiteral("[a-z][A-Z][A-Za-z][0-9][%1]").arg(symbols);
    QTest::newRow("long") << QString(40, u'#') << QStringLiteral("[0-9]{40}");
    QTest::newRow("literals only") << "x-y_z" << QStringLiteral("x-y_z");
    // A multi-byte literal is kept whole.
    QTest::newRow("UTF-8 literal") << QString::fromUtf8("\xc3\xa9#") << QString::fromUtf8("\xc3\xa9[0-9]");
}

void TestCli::genpassPattern()
{
    QFETCH(QString, argument);
    QFETCH(QString, pattern);
    // A setting of its own must not be used when a pattern is given.
    writeSettings("[Passwords]\r\nRandomPassFormat=ZZZ\r\n");
    const TRun r = run({ "genpass", argument });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    QVERIFY(r.out.endsWith('\n'));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(QString::fromUtf8(r.out.chopped(1))).hasMatch(),
             r.out.constData());
}

void TestCli::emptyPasswordPatternRefused()
{
    writeSettings("[Passwords]\r\nRandomPassFormat=\r\n");
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    const QByteArray before = readFile(p);
    // With an empty pattern, "-" is refused with code 1, the error names the setting, and the
    // project is left unchanged.
    const TRun r = run({ "add", p, "kim", "-" });
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.contains("RandomPassFormat"), r.err.constData());
    QCOMPARE(readFile(p), before);
}

void TestCli::fileModes_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("shared"); // the mode of a new password or access file
    // The project is owner-only whatever the umask; the files the web server reads are 0644 less
    // the umask, as any new file the user makes.
    QTest::newRow("umask 000") << 0 << 0644;
    QTest::newRow("umask 022") << 022 << 0644;
    // 0644 with a mask of 077 gives 0600: group and other lose their read bit.
    QTest::newRow("umask 077") << 077 << 0600;
}

void TestCli::fileModes()
{
    QFETCH(int, umask);
    QFETCH(int, shared);
    // Only the umask is set; every other field keeps its default.
    const TChildSetup setup { .umask = mode_t(umask) };
    const QString p = project();
    QCOMPARE(run({ "new", p }, setup).code, 0);
    // The project stays 0600 after new and after add, whatever the umask.
    QCOMPARE(modeOf(p), 0600);
    QCOMPARE(run({ "add", p, "lee", "pw" }, setup).code, 0);
    QCOMPARE(modeOf(p), 0600);
    QCOMPARE(run({ "htpasswd", p, work(QStringLiteral(".htpasswd")) }, setup).code, 0);
    QCOMPARE(run({ "htaccess", p, work(QStringLiteral(".htaccess")) }, setup).code, 0);
    QCOMPARE(modeOf(work(QStringLiteral(".htpasswd"))), shared);
    QCOMPARE(modeOf(work(QStringLiteral(".htaccess"))), shared);

    // No command writes settings or data: neither folder is made.
    QVERIFY(!QFileInfo::exists(m_folders->configHome()));
    QVERIFY(!QFileInfo::exists(m_folders->dataHome()));
}

void TestCli::errors_data()
{
    QTest::addColumn<QStringList>("args"); // {project} and {work} stand for the paths
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // stderr holds this, after the same expansion

    const QString wrongCount = QStringLiteral("wrong number of arguments");
    // Code 1 rows are failures found at run time, and their message names the file involved.
    QTest::newRow("list: missing project") << QStringList { "list", "{work}/gone.bpj" } << 1 << "{work}/gone.bpj";
    QTest::newRow("add: missing project")
        << QStringList { "add", "{work}/gone.bpj", "u", "pw" } << 1 << "{work}/gone.bpj";
    QTest::newRow("set: missing project")
        << QStringList { "set", "{work}/gone.bpj", "url", "x" } << 1 << "{work}/gone.bpj";
    QTest::newRow("htpasswd: missing project")
        << QStringList { "htpasswd", "{work}/gone.bpj", "{work}/out" } << 1 << "{work}/gone.bpj";
    QTest::newRow("htaccess: missing project")
        << QStringList { "htaccess", "{work}/gone.bpj", "{work}/out" } << 1 << "{work}/gone.bpj";
    QTest::newRow("htpasswd: output folder missing")
        << QStringList { "htpasswd", "{project}", "{work}/none/.htpasswd" } << 1 << "{work}/none/.htpasswd";
    QTest::newRow("htaccess: output folder missing")
        << QStringList { "htaccess", "{project}", "{work}/none/.htaccess" } << 1 << "{work}/none/.htaccess";
    QTest::newRow("new: folder missing") << QStringList { "new", "{work}/none/p.bpj" } << 1 << "{work}/none/p.bpj";
    QTest::newRow("new: file exists") << QStringList { "new", "{project}" } << 1 << "{project}";

    // Code 2 rows are usage errors. For these, errors() also expects the usage text on stderr.
    QTest::newRow("unknown command") << QStringList { "remove", "{project}" } << 2 << "unknown command remove";
    QTest::newRow("unknown field") << QStringList { "set", "{project}", "colour", "red" } << 2 << "unknown field colour";
    QTest::newRow("unknown option") << QStringList { "add", "{project}", "u", "pw", "--admin" } << 2 << "--admin";
    QTest::newRow("option without value") << QStringList { "add", "{project}", "u", "pw", "--name" } << 2 << "--name";
    QTest::newRow("new: no path") << QStringList { "new" } << 2 << wrongCount;
    QTest::newRow("add: no password") << QStringList { "add", "{project}", "u" } << 2 << wrongCount;
    QTest::newRow("add: one too many") << QStringList { "add", "{project}", "u", "pw", "extra" } << 2 << wrongCount;
    QTest::newRow("set: no value") << QStringList { "set", "{project}", "url" } << 2 << wrongCount;
    QTest::newRow("list: two projects") << QStringList { "list", "{project}", "{project}" } << 2 << wrongCount;
    QTest::newRow("htpasswd: no output") << QStringList { "htpasswd", "{project}" } << 2 << wrongCount;
    QTest::newRow("htaccess: no output") << QStringList { "htaccess", "{project}" } << 2 << wrongCount;
    QTest::newRow("genpass: two patterns") << QStringList { "genpass", "a", "b" } << 2 << wrongCount;

    // User names that are empty, start with %, hold a line break or hold a colon are usage errors.
    // Names starting with % are kept for the settings records.
    QTest::newRow("user: empty") << QStringList { "add", "{project}", "", "pw" } << 2 << "empty";
    QTest::newRow("user: reserved") << QStringList { "add", "{project}", "%fullHost", "pw" } << 2 << "reserved";
    QTest::newRow("user: reserved, any name") << QStringList { "add", "{project}", "%x", "pw" } << 2 << "reserved";
    QTest::newRow("user: LF") << QStringList { "add", "{project}", "a\nb", "pw" } << 2 << "line break";
    QTest::newRow("user: CR") << QStringList { "add", "{project}", "a\rb", "pw" } << 2 << "line break";
    QTest::newRow("user: trailing LF") << QStringList { "add", "{project}", "ab\n", "pw" } << 2 << "line break";
    QTest::newRow("user: colon") << QStringList { "add", "{project}", "a:b", "pw" } << 2 << "cannot contain \":\"";
    // max is added before every row, so this name is taken. A name clash is code 1, not a usage
    // error.
    QTest::newRow("user: taken") << QStringList { "add", "{project}", "max", "pw" } << 1
                                 << "The user name \"max\" is taken by another account";

    // Files that are not projects, and outputs that are the project: refused, nothing written.
    const QString notRegular = QStringLiteral("{work}/fifo: not a regular file");
    // fifo is created before every row. Any command given it as a project refuses it without
    // reading.
    QTest::newRow("list: FIFO as project") << QStringList { "list", "{work}/fifo" } << 1 << notRegular;
    QTest::newRow("add: FIFO as project") << QStringList { "add", "{work}/fifo", "u", "pw" } << 1 << notRegular;
    QTest::newRow("set: FIFO as project") << QStringList { "set", "{work}/fifo", "url", "x" } << 1 << notRegular;
    QTest::newRow("htpasswd: FIFO as project") << QStringList { "htpasswd", "{work}/fifo", "{work}/out" } << 1 << notRegular;
    QTest::newRow("new --force: FIFO") << QStringList { "new", "{work}/fifo", "--force" } << 1 << notRegular;
    // A device is refused the same way as a FIFO.
    QTest::newRow("add: a device as project") << QStringList { "add", "/dev/null", "u", "pw" } << 1 << "/dev/null: not a regular file";
    const QString itself = QStringLiteral("is the project file itself");
    QTest::newRow("htpasswd: output is the project") << QStringList { "htpasswd", "{project}", "{project}" } << 1 << itself;
    QTest::newRow("htaccess: output is the project") << QStringList { "htaccess", "{project}", "{project}" } << 1 << itself;
    // link.bpj is a symlink and hard.bpj a hard link to the project, both made in errors(). Either
    // way of reaching the project is recognised as the same file.
    QTest::newRow("htpasswd: output links to the project")
        << QStringList { "htpasswd", "{project}", "{work}/link.bpj" } << 1 << itself;
    QTest::newRow("htaccess: output is a hard link of the project")
        << QStringList { "htaccess", "{project}", "{work}/hard.bpj" } << 1 << itself;
    QTest::newRow("htaccess: project given by its link") << QStringList { "htaccess", "{work}/link.bpj", "{project}" } << 1
                                                         << itself;
    const QString notProject = QStringLiteral("not a project file");
    // notes.txt holds a line of text, and records.bin holds one zeroed record with no settings
    // records. Without --force, neither is taken as a project.
    QTest::newRow("add: a text file") << QStringList { "add", "{work}/notes.txt", "u", "pw" } << 1 << notProject;
    QTest::newRow("set: a text file") << QStringList { "set", "{work}/notes.txt", "url", "x" } << 1 << notProject;
    QTest::newRow("add: whole records, no settings record")
        << QStringList { "add", "{work}/records.bin", "u", "pw" } << 1 << notProject;

    // A value with a line break would span lines in the access file, so CR or LF anywhere in it is
    // a usage error.
    QTest::newRow("set: LF in a value") << QStringList { "set", "{project}", "resource-name", "Members\"\nRequire all granted\n#" }
                                        << 2 << "line break";
    QTest::newRow("set: CR in a value") << QStringList { "set", "{project}", "ftp-path", "/p\r" } << 2 << "line break";
    QTest::newRow("genpass: empty pattern") << QStringList { "genpass", "" } << 2 << "must not be empty";
    // Giving a password and --password-stdin together is a usage error.
    QTest::newRow("add: --password-stdin and a password")
        << QStringList { "add", "{project}", "u", "pw", "--password-stdin" } << 2 << "--password-stdin";
    // Leaving out the password needs --password-stdin; otherwise the argument count is wrong.
    QTest::newRow("add: neither password nor --password-stdin") << QStringList { "add", "{project}", "u", "--name", "x" }
                                                                << 2 << wrongCount;
}

// Every failure exits with its code, says why on stderr naming the file involved, prints nothing
// on stdout and leaves the project as it was.
void TestCli::errors()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString p = project();
    // Fixtures that rows may refer to: a project holding max, a FIFO, a symlink and a hard link to
    // the project, a text file and a one-record file.
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "max", "pw" }).code, 0);
    QCOMPARE(::mkfifo(QFile::encodeName(work(QStringLiteral("fifo"))).constData(), 0600), 0);
    QVERIFY(QFile::link(p, work(QStringLiteral("link.bpj"))));
    QCOMPARE(::link(QFile::encodeName(p).constData(), QFile::encodeName(work(QStringLiteral("hard.bpj"))).constData()), 0);
    QFile notes(work(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("export PATH=$HOME/bin:$PATH\n");
    notes.close();
    QFile records(work(QStringLiteral("records.bin")));
    QVERIFY(records.open(QIODevice::WriteOnly));
    records.write(QByteArray(kRecord, '\0'));
    records.close();
    // The snapshots are taken after the fixtures exist, so the run under test must change nothing
    // at all.
    const QByteArray before = readFile(p);
    const std::map<QString, QByteArray> files = regularFiles();
    // System is included so that the FIFO is listed too.
    const QStringList entries = QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);

    const TRun r = run(expand(args));
    QCOMPARE(r.code, code);
    // No failure prints anything on stdout.
    QCOMPARE(r.out, QByteArray());
    const QByteArray expectedMessage = expand({ message }).first().toUtf8();
    QVERIFY2(r.err.contains(expectedMessage), r.err.constData());
    if (code == 2)
        QVERIFY2(r.err.contains("usage: bramik-cli"), r.err.constData());
    QCOMPARE(readFile(p), before);
    QCOMPARE(regularFiles(), files);
    QCOMPARE(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System), entries);
    // The symlink must still be a symlink and not replaced by a regular file.
    QVERIFY(QFileInfo(work(QStringLiteral("link.bpj"))).isSymLink());
    // A failed command makes neither the settings nor the data folder.
    QVERIFY(!QFileInfo::exists(m_folders->configHome()));
    QVERIFY(!QFileInfo::exists(m_folders->dataHome()));
}

std::map<QString, QByteArray> TestCli::regularFiles() const
{
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
        struct stat st {};
        // lstat does not follow links, so the symlink and the FIFO are left out and the hard link
        // counts under its own name.
        if (::lstat(QFile::encodeName(work(name)).constData(), &st) == 0 && S_ISREG(st.st_mode))
            files[name] = readFile(work(name));
    }
    return files;
}

void TestCli::newForceReplaces()
{
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "ned", "pw" }).code, 0);
    QCOMPARE(run({ "set", p, "resource-name", "Old" }).code, 0);
    // --force over an existing project starts it empty, with no accounts and no site settings.
    const TRun r = run({ "new", p, "--force" });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(QFileInfo(p).size(), kEmptyProject);
    QCOMPARE(listWithoutDates(), QList<QByteArray>());
    QCOMPARE(run({ "htaccess", p, work(QStringLiteral("a")) }).code, 0);
    // The earlier resource name is gone.
    QVERIFY(readFile(work(QStringLiteral("a"))).contains("AuthName \"\"\r\n"));
}

void TestCli::passwordFileLeavesOut_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("crypt") << QByteArray();
    QTest::newRow("MD5 through the tool") << QByteArray("[General]\r\nuseMD5pass=1\r\n");
}

// A project that holds a name twice or one with a colon (made before such names were refused) is
// written with the first of each name only; stderr names the others once, before the file is made.
void TestCli::passwordFileLeavesOut()
{
    QFETCH(QByteArray, settings);
    const QString p = project();
    {
        // Built through the library directly, because the command line refuses duplicate names and
        // names with a colon.
        bramik::TProject project;
        for (const auto& [name, password] : { std::pair { "bob", "first" }, { "amy", "a" }, { "bob", "second" },
                                              { "a:b", "c" } }) {
            bramik::TUser u;
            u.setUserName(name);
            u.setPassword(password);
            u.enabled = true;
            project.users.Append(u);
        }
        // Saved inside the block, before the child reads the file.
        project.SaveProject(p);
    }
    if (!settings.isEmpty())
        writeSettings(settings);
    const QString out = work(QStringLiteral("htpasswd"));
    const TRun r = run({ "htpasswd", p, out });
    QVERIFY2(r.code == 0, r.err.constData());
    // One warning block that names each left-out account once, with its reason.
    QCOMPARE(r.err, QByteArray("bramik-cli: These accounts will be left out of the password file, so they cannot log in:\n"
                               "bramik-cli:   bob (an earlier account has the same name)\n"
                               "bramik-cli:   a:b (the name holds \":\")\n"));
    // bob, then amy, then an empty piece after the final LF: exactly three parts.
    const QList<QByteArray> lines = readFile(out).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith("bob:") && lines[1].startsWith("amy:") && lines[2].isEmpty(), readFile(out).constData());
    // In MD5 mode the line is checked with the htpasswd tool rather than by its value.
    if (!settings.isEmpty()) {
        QProcess check;
        check.start(QStringLiteral("/usr/bin/htpasswd"), { QStringLiteral("-vb"), out, QStringLiteral("bob"), QStringLiteral("first") });
        QVERIFY(check.waitForFinished(10000));
        QCOMPARE(check.exitCode(), 0);
    } else {
        // Splitting on LF leaves the CR at the end of the line.
        QCOMPARE(lines[0], QByteArray("bob:JqQs9HOazbS1c\r")); // crypt("first", "Jq") by Python, run once by hand
    }
}

void TestCli::md5ThroughTool()
{
    const QString p = project();
    const QString out = work(QStringLiteral(".htpasswd"));
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "olga", "secret" }).code, 0);
    // The disabled account has a space in its name and $ and ; in its password, and quinn's
    // password has both kinds of quote.
    QCOMPARE(run({ "add", p, "pat rick", "p w;$x", "--disabled" }).code, 0);
    QCOMPARE(run({ "add", p, "quinn", "a'b\"c" }).code, 0);

    // Apache's htpasswd, found on the PATH, makes MD5 lines that it verifies itself.
    writeSettings("[General]\r\nuseMD5pass=1\r\n");
    TRun r = run({ "htpasswd", p, out });
    QVERIFY2(r.code == 0, r.err.constData());
    const QByteArray md5File = readFile(out);
    // Lines start with $apr1$, and the disabled account is missing from the file.
    QVERIFY2(md5File.startsWith("olga:$apr1$") && md5File.contains("\nquinn:$apr1$") && !md5File.contains("pat"),
             md5File.constData());
    // htpasswd -vb checks a user's password against the file and exits with 0 on a match.
    const auto verified = [&](const QString& user, const QString& password) {
        QProcess check;
        check.start(QStringLiteral("/usr/bin/htpasswd"), { QStringLiteral("-vb"), out, user, password });
        return check.waitForFinished(10000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
    };
    QVERIFY(verified(QStringLiteral("olga"), QStringLiteral("secret")));
    QVERIFY(verified(QStringLiteral("quinn"), QStringLiteral("a'b\"c")));
    // A wrong password must fail, which shows the checks above are not trivially true.
    QVERIFY(!verified(QStringLiteral("quinn"), QStringLiteral("a'b")));

    // A tool that fails: the command fails naming the account and the file made before stays.
    const QString failing = work(QStringLiteral("failing-htpasswd"));
    QFile script(failing);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 1\n");
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // apacheMD5exe points the command at a script that always exits with 1.
    writeSettings("[General]\r\nuseMD5pass=1\r\napacheMD5exe=" + QFile::encodeName(failing) + "\r\n");
    r = run({ "htpasswd", p, out });
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray());
    // The error quotes the first account and the tool's exit code.
    QVERIFY2(r.err.contains("\"olga\"") && r.err.contains("code 1"), r.err.constData());
    QCOMPARE(readFile(out), md5File);
    // When the tool fails, a new output file is not created either.
    r = run({ "htpasswd", p, work(QStringLiteral("new.htpasswd")) });
    QCOMPARE(r.code, 1);
    QVERIFY(!QFileInfo::exists(work(QStringLiteral("new.htpasswd"))));

    // Back in crypt mode, the same file is rewritten with crypt hashes again.
    writeSettings("[General]\r\nuseMD5pass=0\r\n");
    QCOMPARE(run({ "htpasswd", p, out }).code, 0);
    QVERIFY(readFile(out).startsWith("olga:JqtOFvveuwOS.\r\nquinn:"));
}

void TestCli::failedWriteLeavesFilesIntact_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("target"); // the file the command replaces, under {work}
    QTest::addColumn<qint64>("limit"); // file size limit for the command, in bytes

    // The project holds one account (8 records) and a password and access file exist already.
    const qint64 project = kEmptyProject + kRecord;
    // The limit equals the current project size, so the added record cannot be written.
    QTest::newRow("add: the file grows past the limit")
        << QStringList { "add", "{project}", "pat", "pw" } << "site.bpj" << project;
    // set writes a file of the same size, so a limit one byte smaller makes the last byte fail.
    QTest::newRow("set: rewritten at the same size") << QStringList { "set", "{project}", "url", "http://x/" }
                                                     << "site.bpj" << project - 1;
    // new --force writes 9072 bytes under a limit of 9071.
    QTest::newRow("new --force") << QStringList { "new", "{project}", "--force" } << "site.bpj" << kEmptyProject - 1;
    // 10 bytes is less than either existing output file.
    QTest::newRow("htpasswd") << QStringList { "htpasswd", "{project}", "{work}/.htpasswd" } << ".htpasswd" << qint64(10);
    QTest::newRow("htaccess") << QStringList { "htaccess", "{project}", "{work}/.htaccess" } << ".htaccess" << qint64(10);
}

// A write that fails part-way (here: the file size limit, with SIGXFSZ left at its default action
// that would end the process) is reported as "File too large", keeps every old file byte for byte
// and leaves no temporary file behind; the same command without the limit then succeeds.
void TestCli::failedWriteLeavesFilesIntact()
{
    QFETCH(QStringList, args);
    QFETCH(QString, target);
    QFETCH(qint64, limit);
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "quinn", "secret" }).code, 0);
    QCOMPARE(run({ "set", p, "full-host-path", "/home/q/" }).code, 0);
    QCOMPARE(run({ "htpasswd", p, work(QStringLiteral(".htpasswd")) }).code, 0);
    QCOMPARE(run({ "htaccess", p, work(QStringLiteral(".htaccess")) }).code, 0);
    const QByteArray oldProject = readFile(p);
    const QByteArray oldTarget = readFile(work(target));
    const QStringList entries = QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // The limit applies to this run only.
    TRun r = run(expand(args), TChildSetup { .fileSizeLimit = rlim_t(limit) });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QFile::encodeName(work(target)) + ": File too large"), r.err.constData());
    QCOMPARE(readFile(p), oldProject);
    QCOMPARE(readFile(work(target)), oldTarget);
    // The same folder entries as before means no temporary file was left behind.
    QCOMPARE(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);

    // Without the limit the same command succeeds and still leaves only those entries.
    r = run(expand(args));
    QCOMPARE(r.code, 0);
    QCOMPARE(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
}

void TestCli::stdoutFailure_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("add with a generated password") << QStringList { "add", "{project}", "uma", "-" };
    QTest::newRow("add with a typed password") << QStringList { "add", "{project}", "uma", "pw" };
    QTest::newRow("list") << QStringList { "list", "{project}" };
    QTest::newRow("genpass") << QStringList { "genpass", "aaaa" };
    QTest::newRow("help") << QStringList { "--help" };
}

// What a command prints is its result: when it cannot be written (here: a full device) the
// command fails, and add, whose generated password would be lost, adds nothing.
void TestCli::stdoutFailure()
{
    QFETCH(QStringList, args);
    // Writes to /dev/full always fail with "no space", which stands in for a stdout that cannot be
    // written.
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        QSKIP("needs /dev/full");
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "tom", "pw" }).code, 0);
    const QByteArray before = readFile(p);
    // Standard output goes to the full device, so writing or flushing the result fails.
    const TRun r = run(expand(args), TChildSetup { .stdoutFile = QStringLiteral("/dev/full") });
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("standard output"), r.err.constData());
    // The project keeps its bytes, so even add with a typed password added nothing.
    QCOMPARE(readFile(p), before);
}

void TestCli::longTextsCut_data()
{
    QTest::addColumn<int>("column"); // 1 user, 2 password, 3 real name, 4 e-mail
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("kept");

    const QByteArray e = "\xc3\xa9"; // é: 2 bytes
    const QByteArray euro = "\xe2\x82\xac"; // €: 3 bytes
    const QByteArray smile = "\xf0\x9f\x98\x80"; // 4 bytes
    QTest::newRow("name: 255 bytes kept") << 3 << QByteArray(255, 'n') << QByteArray(255, 'n');
    QTest::newRow("name: 300 bytes") << 3 << QByteArray(300, 'n') << QByteArray(255, 'n');
    // 254 + 2 = 256 is over the limit, so é is dropped and 254 bytes are kept.
    QTest::newRow("name: 2-byte character across the cut")
        << 3 << QByteArray(254, 'n') + e << QByteArray(254, 'n');
    // 253 + 2 = 255: é fits and the "zz" after it is cut.
    QTest::newRow("name: 2-byte character just fits")
        << 3 << QByteArray(253, 'n') + e + "zz" << QByteArray(253, 'n') + e;
    QTest::newRow("e-mail: 3-byte character across the cut")
        << 4 << QByteArray(253, 'm') + euro << QByteArray(253, 'm');
    QTest::newRow("e-mail: 4-byte character across the cut")
        << 4 << QByteArray(254, 'm') + smile << QByteArray(254, 'm');
    // 200 two-byte characters: 127 × 2 = 254, and a 128th would need 256.
    QTest::newRow("e-mail: all 2-byte characters") << 4 << e.repeated(200) << e.repeated(127);
    QTest::newRow("user: 300 bytes") << 1 << QByteArray(300, 'u') << QByteArray(255, 'u');
    QTest::newRow("password: 300 bytes") << 2 << QByteArray(300, 'p') << QByteArray(255, 'p');
    QTest::newRow("password: 2-byte character across the cut")
        << 2 << QByteArray(254, 'p') + e << QByteArray(254, 'p');
}

void TestCli::longTextsCut()
{
    QFETCH(int, column);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, kept);
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    const QString value = QString::fromUtf8(text);
    // The row's column gets the long value, and the other columns get short fixed values.
    QStringList args { "add", p, column == 1 ? value : "rae", column == 2 ? value : "pw" };
    if (column == 3)
        args << "--name" << value;
    if (column == 4)
        args << "--email" << value;
    const TRun r = run(args);
    QCOMPARE(r.code, 0);
    // add prints the password as stored, that is, already cut.
    QCOMPARE(r.out, (column == 2 ? kept : QByteArray("pw")) + '\n'); // the password as stored

    const QList<QByteArray> rows = listWithoutDates();
    QCOMPARE(rows.size(), 1);
    const QList<QByteArray> columns = rows.first().split('\t');
    QCOMPARE(columns.size(), 5);
    // Column 0 is On or Off, so columns 1 to 4 line up with the row's column number.
    QCOMPARE(columns[column], kept);
}

void TestCli::help_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("onStdout");
    QTest::addColumn<QByteArray>("start");

    const QByteArray overall = "usage: bramik-cli COMMAND";
    QTest::newRow("--help") << QStringList { "--help" } << 0 << true << overall;
    QTest::newRow("-h") << QStringList { "-h" } << 0 << true << overall;
    QTest::newRow("--debug --help") << QStringList { "--debug", "--help" } << 0 << true << overall;
    // No arguments is a usage error: code 2, with the overall help on stderr.
    QTest::newRow("no arguments") << QStringList() << 2 << false << overall;
    QTest::newRow("add --help") << QStringList { "add", "--help" } << 0 << true
                                << QByteArray("usage: bramik-cli add PROJECT USER PASSWORD [--name TEXT] [--email TEXT] "
                                              "[--notes TEXT] [--disabled] [--force]\n");
    // --help after a command's arguments is treated as an option of that command and rejected, and
    // the message shows that command's own usage.
    QTest::newRow("help after a command's arguments is an unknown option")
        << QStringList { "htaccess", "{project}", "{work}/out", "--help" } << 2 << false
        << QByteArray("bramik-cli: unknown option --help\nusage: bramik-cli htaccess PROJECT OUTFILE\n");
}

void TestCli::help()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(bool, onStdout);
    QFETCH(QByteArray, start);
    const TRun r = run(expand(args));
    QCOMPARE(r.code, code);
    // The stream the help is not on must stay empty.
    const QByteArray text = onStdout ? r.out : r.err;
    QCOMPARE(onStdout ? r.err : r.out, QByteArray());
    QVERIFY2(text.startsWith(start), text.constData());
    // The overall help lists every command on its own line, indented by two spaces.
    if (start.endsWith("COMMAND")) {
        for (const char* command : { "new PROJECT [--force]", "add PROJECT USER PASSWORD", "set PROJECT FIELD VALUE",
                                     "list PROJECT", "htpasswd PROJECT OUTFILE", "htaccess PROJECT OUTFILE",
                                     "genpass [PATTERN]" })
            QVERIFY2(text.contains(QByteArray("\n  ") + command), command);
    }
    // No output file was written, not even by the htaccess row.
    QVERIFY(!QFileInfo::exists(work(QStringLiteral("out"))));
}

void TestCli::argumentsKeepTheirBytes()
{
    QCOMPARE(run(expand({ "new", "{project}" })).code, 0);
    // A Latin-1 name (not UTF-8) and a password that looks like an option are stored as given.
    const TRun added = run({}, TChildSetup { .shellWords = QStringLiteral("add site.bpj \"$(printf 'caf\\351')\" -h") });
    QCOMPARE(added.code, 0);
    QCOMPARE(added.out, QByteArray("-h\n"));
    const TRun listed = run(expand({ "list", "{project}" }));
    QCOMPARE(listed.code, 0);
    // list prints the stored bytes exactly as they are.
    QVERIFY2(listed.out.startsWith(QByteArray("On\tcaf\xE9\t-h\t")), listed.out.constData());
}

void TestCli::debugTrace_data()
{
    QTest::addColumn<QString>("flag");
    QTest::newRow("--debug") << "--debug";
    QTest::newRow("bare word") << "debug";
    // The switch is recognised anywhere inside the first argument's text.
    QTest::newRow("inside a word") << "--withdebugging";
}

// The switch turns the trace on and is not taken for the command.
void TestCli::debugTrace()
{
    QFETCH(QString, flag);
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "sam", "pw" }).code, 0);
    const TRun plain = run({ "list", p });
    QCOMPARE(plain.code, 0);
    QCOMPARE(plain.err, QByteArray());

    const TRun traced = run({ flag, "list", p });
    QCOMPARE(traced.code, 0);
    // Tracing changes only stderr.
    QCOMPARE(traced.out, plain.out);
    QVERIFY2(traced.err.contains("trace: Reading " + QFile::encodeName(p)), traced.err.constData());

    // A command that settles the data folder before it reads the project keeps the trace on.
    const TRun served = run({ flag, "serve", p });
    QCOMPARE(served.code, 1); // the shipped key keeps the server off
    QVERIFY2(served.err.contains("trace: Reading " + QFile::encodeName(p)), served.err.constData());

    // Only the first argument switches it.
    const TRun late = run({ "list", p, flag });
    // In any other position the switch is just an extra argument, which is a usage error with no
    // trace.
    QCOMPARE(late.code, 2);
    QVERIFY(!late.err.contains("trace:"));
}

// Eight processes adding 50 accounts each to one project at the same time: every add waits its
// turn, so all 400 accounts are there, each once.
void TestCli::concurrentAddsKeepEveryAccount()
{
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    constexpr int kProcesses = 8, kAdds = 50;
    std::vector<std::unique_ptr<QProcess>> loops;
    for (int w = 0; w < kProcesses; ++w) {
        auto loop = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folders->configHome());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_folders->dataHome());
        loop->setProcessEnvironment(env);
        // Each shell loop runs 50 adds with names wN_1 to wN_50 and reports any failure on stderr.
        // $0 is the binary, $1 the project and $2 the loop number.
        loop->start(QStringLiteral("/bin/sh"),
                    { QStringLiteral("-c"),
                      QStringLiteral("i=0; while [ $i -lt %1 ]; do i=$((i+1)); \"$0\" add \"$1\" \"w$2_$i\" pw >/dev/null "
                                     "|| echo \"add w$2_$i failed\" >&2; done")
                          .arg(kAdds),
                      QStringLiteral(BRAMIK_CLI_PATH), p, QString::number(w) });
        loops.push_back(std::move(loop));
    }
    for (auto& loop : loops) {
        // Allows 100 s for all 50 adds of one loop.
        QVERIFY(loop->waitForFinished(100000));
        QCOMPARE(loop->exitCode(), 0);
        const QByteArray err = loop->readAllStandardError();
        QVERIFY2(err.isEmpty(), err.constData());
    }
    const QList<QByteArray> rows = listWithoutDates();
    // 8 × 50 = 400 rows and 400 distinct names mean no add was lost or doubled.
    QCOMPARE(rows.size(), kProcesses * kAdds);
    QSet<QByteArray> names;
    for (const QByteArray& row : rows)
        names.insert(row.split('\t').value(1));
    QCOMPARE(names.size(), kProcesses * kAdds);
    QVERIFY(names.contains("w0_1") && names.contains("w7_50"));
}

// --force lets add write any regular file; an empty file needs no --force (it is an empty project).
void TestCli::forceWritesAnyFile()
{
    const QString notes = work(QStringLiteral("notes.txt"));
    QFile file(notes);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a project\n");
    file.close();
    QCOMPARE(run({ "add", notes, "ann", "pw", "--force" }).code, 0);
    QCOMPARE(run({ "set", notes, "url", "http://x/", "--force" }).code, 0);
    // After the forced add the file is a project, so later commands need no --force.
    QCOMPARE(run({ "add", notes, "art", "pw" }).code, 0); // a project now

    const QString empty = work(QStringLiteral("empty.bpj"));
    // Opening the file for writing creates it empty.
    QVERIFY(QFile(empty).open(QIODevice::WriteOnly));
    QCOMPARE(run({ "add", empty, "bea", "pw" }).code, 0);
    QCOMPARE(QFileInfo(empty).size(), kEmptyProject + kRecord);
}

// A save killed half-way leaves ".NAME.tmpXXXX" holding every password in clear; the next add to
// that project removes it, and leaves another project's leftover alone.
void TestCli::nextWriterRemovesLeftovers()
{
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    // Leftovers named in the .NAME.tmpXXXX form, one for this project and one for another project.
    for (const char* name : { ".site.bpj.tmp1x9k2", ".other.bpj.tmp1x9k2" }) {
        QFile leftover(work(QString::fromLatin1(name)));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("alice\x04secret");
    }
    QCOMPARE(run({ "list", p }).code, 0); // readers do not touch them
    QVERIFY(QFileInfo::exists(work(QStringLiteral(".site.bpj.tmp1x9k2"))));
    QCOMPARE(run({ "add", p, "cy", "pw" }).code, 0);
    // Only this project's leftover is gone; the other project's leftover remains.
    QCOMPARE(QDir(work()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({ ".other.bpj.tmp1x9k2", "site.bpj" }));
}

void TestCli::writesRespectTheFile_data()
{
    QTest::addColumn<QStringList>("args"); // the command that replaces {work}/target
    QTest::addColumn<QString>("kind");     // "link" to real/target, or a mode and group "660:33"
    QTest::addColumn<int>("mode");

    // Behind a link the target is a copy of the 0600 project, and keeps that mode.
    QTest::newRow("project behind a link") << QStringList { "add", "{work}/target", "u", "pw" } << "link" << 0600;
    QTest::newRow("password file behind a link") << QStringList { "htpasswd", "{project}", "{work}/target" } << "link" << 0600;
    QTest::newRow("shared 0660 project keeps mode and group")
        << QStringList { "add", "{work}/target", "u", "pw" } << "660:33" << 0660;
    QTest::newRow("set keeps them too") << QStringList { "set", "{work}/target", "url", "u" } << "660:33" << 0660;
    QTest::newRow("0640 www-data password file keeps mode and group")
        << QStringList { "htpasswd", "{project}", "{work}/target" } << "640:33" << 0640;
    QTest::newRow("0640 www-data access file keeps mode and group")
        << QStringList { "htaccess", "{project}", "{work}/target" } << "640:33" << 0640;
}

void TestCli::writesRespectTheFile()
{
    QFETCH(QStringList, args);
    QFETCH(QString, kind);
    QFETCH(int, mode);
    // The rows that give the file another group need root.
    if (::geteuid() != 0 && kind != "link")
        QSKIP("giving a file the www-data group needs root");
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "dee", "pw" }).code, 0);
    const QString target = work(QStringLiteral("target"));
    QString real = target;
    if (kind == "link") {
        QVERIFY(QDir().mkpath(work(QStringLiteral("real"))));
        real = work(QStringLiteral("real/target"));
        QVERIFY(QFile::copy(p, real));
        // A relative link target, resolved from the work folder where the link lives.
        QVERIFY(QFile::link(QStringLiteral("real/target"), target));
    } else {
        QVERIFY(QFile::copy(p, target));
        // The mode part is read as octal: "660" gives 0660.
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(kind.section(u':', 0, 0).toInt(nullptr, 8))), 0);
        // A uid of -1 leaves the owner unchanged, and only the group is set.
        QCOMPARE(::chown(QFile::encodeName(target).constData(), uid_t(-1), gid_t(kind.section(u':', 1).toInt())), 0);
    }
    const QByteArray before = readFile(real);
    // A umask of 077 would strip group bits from a newly created file, so ending with 0660 or 0640
    // shows the old file's mode was carried over.
    const TRun r = run(expand(args), TChildSetup { .umask = 077 });
    QCOMPARE(r.code, 0);
    QVERIFY(readFile(real) != before);
    // A link stays a link, and the write reaches its target.
    QCOMPARE(QFileInfo(target).isSymLink(), kind == "link");
    QCOMPARE(modeOf(real), mode);
    if (kind != "link") {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_gid), kind.section(u':', 1).toInt());
    }
    // No ".tmp" file is left in the work folder.
    QVERIFY(QDir(work()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());
}

void TestCli::passwordFromStdin_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("stored"); // empty with code 1: refused
    QTest::newRow("LF") << QByteArray("s3cret\n") << QByteArray("s3cret");
    QTest::newRow("CR LF") << QByteArray("s3cret\r\n") << QByteArray("s3cret");
    QTest::newRow("no line end") << QByteArray("s3cret") << QByteArray("s3cret");
    // Only the first line is used, and its inner blanks and tab are kept.
    QTest::newRow("only the first line, spaces kept") << QByteArray(" a b\tc \nsecond\n") << QByteArray(" a b\tc ");
    QTest::newRow("starts like an option") << QByteArray("--name\n") << QByteArray("--name");
    // An empty first line gives an empty password, not a refusal.
    QTest::newRow("empty line: empty password") << QByteArray("\n") << QByteArray();
}

// The password never stands on the command line, where every local user can read it.
void TestCli::passwordFromStdin()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, stored);
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    // --password-stdin may come before other options.
    const TRun r = run({ "add", p, "eve", "--password-stdin", "--name", "Eve" }, TChildSetup { .input = input });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, stored + '\n');
    const QList<QByteArray> rows = listWithoutDates();
    QCOMPARE(rows.size(), 1);
    // list shows a tab as the two characters \t, so the expected value is escaped the same way.
    QCOMPARE(rows.first().split('\t').value(2), stored.replace("\t", "\\t"));
}

void TestCli::listKeepsOneAccountPerLine()
{
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "a\\b\tc", "p\tw", "--name", "two\nlines", "--email", "cr\r@x" }).code, 0);
    QCOMPARE(run({ "add", p, "plain", "pw" }).code, 0);
    const QList<QByteArray> rows = listWithoutDates();
    // A backslash becomes \\, and tab, LF and CR become \t, \n and \r, so each account stays on
    // one line with five columns.
    QCOMPARE(rows, QList<QByteArray>({ "On\ta\\\\b\\tc\tp\\tw\ttwo\\nlines\tcr\\r@x", "On\tplain\tpw\t\t" }));
}

void TestCli::doubleDashEndsOptions()
{
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    // Options may come before the positional arguments. After --, every word is positional, so
    // --user is the user name and --disabled the password.
    TRun r = run({ "add", "--name", "Dash", "--", p, "--user", "--disabled" });
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("--disabled\n"));
    QCOMPARE(run({ "set", p, "resource-name", "--", "--realm" }).code, 0);
    r = run({ "genpass", "--", "--a#" });
    QCOMPARE(r.code, 0);
    // "--a#" gives the copied "--", a lower-case letter and a digit.
    QVERIFY2(QRegularExpression(QStringLiteral("^--[a-z][0-9]\n$")).match(QString::fromLatin1(r.out)).hasMatch(), r.out.constData());
    // --disabled was taken as the password, so the account is On.
    QCOMPARE(listWithoutDates(), QList<QByteArray>({ "On\t--user\t--disabled\tDash\t" }));
    QCOMPARE(run({ "htaccess", p, work(QStringLiteral("a")) }).code, 0);
    QVERIFY(readFile(work(QStringLiteral("a"))).contains("AuthName \"--realm\"\r\n"));
}

void TestCli::permissions_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // on stderr; empty: none

    // The settings folder cannot be made: read-only commands still work and make nothing.
    for (const char* command : { "list", "genpass", "htpasswd", "htaccess" }) {
        QStringList args { command };
        if (args[0] != "genpass")
            args << "{project}";
        // The ht commands also get an output path.
        if (args[0].startsWith(QLatin1String("ht")))
            args << "{work}/out";
        QTest::newRow(qPrintable(QStringLiteral("%1, settings folder not writable").arg(command)))
            << "config-read-only" << args << 0 << QString();
    }
    // A settings file that exists but cannot be read is an error, not a silent fall-back to the
    // default.
    QTest::newRow("genpass, settings file not readable")
        << "settings-unreadable" << QStringList { "genpass" } << 1 << "{settings}: Permission denied";
    QTest::newRow("add, project not writable")
        << "project-read-only" << QStringList { "add", "{project}", "u", "pw" } << 1 << "{project}: Permission denied";
    QTest::newRow("htpasswd, output not writable")
        << "output-read-only" << QStringList { "htpasswd", "{project}", "{work}/out" } << 1 << "{work}/out: Permission denied";
}

// Run as an ordinary user (nobody, when the test runs as root), so that file permissions count.
void TestCli::permissions()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const QString p = project();
    QCOMPARE(run({ "new", p }).code, 0);
    QCOMPARE(run({ "add", p, "fay", "pw" }).code, 0);
    const bool root = ::geteuid() == 0;
    // Under root the paths are given to nobody, so that only the mode bits set below stand in the
    // way.
    auto own = [&](const QString& path) {
        if (root)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
    };
    // The test root must be traversable by the child's user.
    QCOMPARE(::chmod(QFile::encodeName(m_folders->path()).constData(), 0755), 0);
    own(work());
    own(p);
    QVERIFY(QDir().mkpath(m_folders->configHome()));
    if (setup == "config-read-only") {
        // Mode 0555 and owned by root when the test is root, so the child cannot create anything
        // in it.
        QCOMPARE(::chmod(QFile::encodeName(m_folders->configHome()).constData(), 0555), 0);
    } else if (setup == "settings-unreadable") {
        writeSettings("[Passwords]\r\nRandomPassFormat=##\r\n");
        own(m_folders->configHome());
        own(QFileInfo(settingsPath()).absolutePath());
        // Mode 0 on a file the child owns, so opening it fails with "Permission denied".
        QCOMPARE(::chmod(QFile::encodeName(settingsPath()).constData(), 0), 0);
    } else if (setup == "project-read-only") {
        // Mode 0400: the owner can read the project but not write it.
        QCOMPARE(::chmod(QFile::encodeName(p).constData(), 0400), 0);
    } else if (setup == "output-read-only") {
        QFile out(work(QStringLiteral("out")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("old");
        out.close();
        own(out.fileName());
        QCOMPARE(::chmod(QFile::encodeName(out.fileName()).constData(), 0444), 0);
    }
    const QByteArray before = readFile(p);
    // The child must create nothing under the config home.
    const QStringList configBefore = QDir(m_folders->configHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const TRun r = run(expand(args), TChildSetup { .asNobody = true });
    QCOMPARE(r.code, code);
    if (message.isEmpty()) {
        QCOMPARE(r.err, QByteArray());
        // With no error, the read-only commands print something, while the ht commands write a
        // file instead.
        QVERIFY(!r.out.isEmpty() || args[0].startsWith(QLatin1String("ht")));
    } else {
        const QByteArray expected = expand({ message }).first().replace(QStringLiteral("{settings}"), settingsPath()).toUtf8();
        QVERIFY2(r.err.contains(expected), r.err.constData());
    }
    QCOMPARE(readFile(p), before);
    QCOMPARE(QDir(m_folders->configHome()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), configBefore);
    if (setup == "output-read-only")
        QCOMPARE(readFile(work(QStringLiteral("out"))), QByteArray("old"));
    if (setup == "config-read-only" && args[0].startsWith(QLatin1String("ht")))
        QVERIFY(QFileInfo::exists(work(QStringLiteral("out"))));
}

void TestCli::fileNamesMustBeUtf8_data()
{
    QTest::addColumn<QString>("words"); // shell words after the program; $N is the Latin-1 byte é
    QTest::newRow("new") << "new \"caf$N.bpj\"";
    QTest::newRow("add") << "add \"caf$N.bpj\" u pw";
    QTest::newRow("list") << "list \"caf$N.bpj\"";
    QTest::newRow("htpasswd output") << "htpasswd site.bpj \"out$N\"";
}

// Decoding would turn the byte into U+FFFD, and two different names into one file: refused.
void TestCli::fileNamesMustBeUtf8()
{
    QFETCH(QString, words);
    QCOMPARE(run({ "new", project() }).code, 0);
    // A project whose name is what the non-UTF-8 name would decode to must not be touched.
    const QString decoded = work(QStringLiteral("caf\uFFFD.bpj"));
    QCOMPARE(run({ "new", decoded }).code, 0);
    const QByteArray before = readFile(decoded);
    const QStringList entries = QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Each $N becomes a printf command substitution that produces the single byte.
    const TRun r = run({}, TChildSetup { .shellWords = QString(words).replace(QStringLiteral("$N"), QStringLiteral("$(printf '\\351')")) });
    // A file name that is not valid UTF-8 is a usage error, code 2, with the reason on stderr.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("is not valid UTF-8"), r.err.constData());
    QCOMPARE(readFile(decoded), before);
    QCOMPARE(QDir(work()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
}

// Runs the test slots without creating a GUI application object.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
