// bramik-cli publish run as a separate process against a real FTP server on 127.0.0.1: the exit code
// says whether both files arrived, the progress log goes to stdout, missing settings are named.
#include "support/FtpServer.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using bramik::test::TFtpServer;
using bramik::test::TTestFolders;

namespace {

// Outcome of one tool run; code stays -1 when the process timed out or did not exit normally, so
// it never equals an expected 0, 1 or 2.
struct TRun {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the binary at BRAMIK_CLI_PATH, waits up to 60 seconds, then collects exit code and both
// output streams.
TRun cli(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(BRAMIK_CLI_PATH), arguments);
    TRun run;
    if (!process.waitForFinished(60000)) {
        // On timeout the process is killed and reaped, and only err is filled, so a hang shows up
        // as a failure message rather than blocking the suite.
        process.kill();
        process.waitForFinished();
        run.err = "bramik-cli did not finish";
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Formats exit code, stdout and stderr for failure messages, so a failed check shows everything
// the tool printed.
QString report(const TRun& run) { return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(run.code).arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err)); }

} // namespace

class TstCliPublish : public QObject {
    Q_OBJECT

private:
    TTestFolders m_folders; // the tool's settings and data folder
    // Root folder served by the FTP server; the remote paths "members" and "made" resolve inside
    // it.
    QTemporaryDir m_root;
    // Created once in initTestCase, after m_root is known to be valid, and shared by every test.
    std::unique_ptr<TFtpServer> m_server;

    QString project() const { return m_folders.path(QStringLiteral("site.bpj")); }
    // Runs "set" for one field. A failing QVERIFY2 here returns only from this helper, so the test
    // is marked failed but the caller goes on.
    void set(const char* field, const QString& value)
    {
        const TRun run = cli({ QStringLiteral("set"), project(), QLatin1String(field), value });
        QVERIFY2(run.code == 0, qPrintable(report(run)));
    }

private slots:
    // Runs once: the server accepts user "deploy" with "Pub-pw-9", the values the publish rows use
    // for a successful login.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // "members" exists beforehand, while "made" does not, so only the "missing folder made"
        // row needs the tool to create the remote folder.
        QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("members")));
        m_server = std::make_unique<TFtpServer>(m_root.path(), "deploy", "Pub-pw-9");
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
    }

    // Before each test: a fresh project holding one user, alice, and no members/.htpasswd, so a
    // file left by an earlier row cannot satisfy the check on stored content.
    void init()
    {
        QFile::remove(project());
        QVERIFY(cli({ QStringLiteral("new"), project() }).code == 0);
        QVERIFY(cli({ QStringLiteral("add"), project(), QStringLiteral("alice"), QStringLiteral("pw1") }).code == 0);
        QFile::remove(m_root.filePath(QStringLiteral("members/.htpasswd")));
    }

    // Each missing FTP setting is named, in the order the fields are checked, and nothing is sent.
    void missingSettings_data()
    {
        QTest::addColumn<QStringList>("given"); // fields set, in order server, user, password, path
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no server") << QStringList {}
                                   << QByteArray("Please enter the hostname or IP of your FTP server (bramik-cli set PROJECT ftp-server VALUE)");
        QTest::newRow("no user") << QStringList { QStringLiteral("ftp-server") }
                                 << QByteArray("Please enter the username for your FTP account");
        QTest::newRow("no path") << QStringList { QStringLiteral("ftp-server"), QStringLiteral("ftp-user"), QStringLiteral("ftp-password") }
                                 << QByteArray("Please enter the remote FTP path to the folder you wish to protect");
    }
    void missingSettings()
    {
        QFETCH(QStringList, given);
        QFETCH(QByteArray, message);
        // Every given field gets the dummy "x"; it is never used, because publish stops at the
        // first missing field.
        for (const QString& field : given)
            set(field.toLatin1().constData(), QStringLiteral("x"));
        const TRun run = cli({ QStringLiteral("publish"), project() });
        // Exit 1 marks a settings problem, unlike exit 2 for a bad option in badPort.
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(message), qPrintable(report(run)));
        // Empty stdout shows that no connection was logged before the check failed.
        QVERIFY(run.out.isEmpty());
    }

    void publish_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("logLine");
        // logLine is the row-specific proof: the applied message, "227 " as the passive-mode
        // reply, "ERROR: 530 " as the rejected login, or the created-folder line.
        QTest::newRow("active") << QStringList {} << QByteArray("Pub-pw-9") << QByteArray("members") << 0
                                << QByteArray(" Password protection has been applied.");
        QTest::newRow("passive") << QStringList { QStringLiteral("--passive") } << QByteArray("Pub-pw-9")
                                 << QByteArray("members") << 0 << QByteArray("227 ");
        QTest::newRow("wrong password") << QStringList {} << QByteArray("nope") << QByteArray("members") << 1
                                        << QByteArray("ERROR: 530 ");
        QTest::newRow("missing folder made") << QStringList {} << QByteArray("Pub-pw-9") << QByteArray("made") << 0
                                             << QByteArray("Created Dir: made");
    }
    void publish()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, path);
        QFETCH(int, code);
        QFETCH(QByteArray, logLine);
        set("resource-name", QStringLiteral("Members"));
        set("ftp-server", QStringLiteral("127.0.0.1"));
        set("ftp-user", QStringLiteral("deploy"));
        set("ftp-password", QString::fromUtf8(password));
        set("ftp-path", QString::fromUtf8(path));
        // Options first, then "--" and the project: the form scripts use for arbitrary file names.
        const TRun run = cli(QStringList { QStringLiteral("publish"), QStringLiteral("--port"), QString::number(m_server->port()) }
                             + options + QStringList { QStringLiteral("--"), project() });
        QVERIFY2(run.code == code, qPrintable(report(run)));
        QVERIFY2(run.out.contains(logLine), qPrintable(report(run)));
        QVERIFY2(run.out.contains("Connecting to 127.0.0.1 ..."), qPrintable(report(run)));
        // The password must never be echoed into the log, whether or not login succeeds.
        QVERIFY(!run.out.contains(password));
        // Reads the uploaded .htpasswd under the served root, or an empty array when it never
        // arrived.
        const QByteArray stored = [&] {
            QFile f(m_root.filePath(QString::fromUtf8(path) + QLatin1String("/.htpasswd")));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        // alice's entry is stored exactly when the row expects success; for the wrong password
        // nothing is written.
        QCOMPARE(stored.startsWith("alice:"), code == 0);
        // One closing block, at the end, saying "applied" only when both files went into place.
        const QByteArray rule(49, '=');
        // Two rule lines frame the closing block, failure or not; a second block would raise the
        // count.
        QCOMPARE(run.out.count(rule), 2);
        const qsizetype applied = run.out.indexOf(" Password protection has been applied.");
        QCOMPARE(applied >= 0, code == 0);
        if (code == 0) {
            // The applied message must come after the last rename of .htaccess, so it is printed
            // only once the access file is in place.
            QVERIFY2(applied > run.out.lastIndexOf("RNTO .htaccess"), qPrintable(report(run)));
            QVERIFY2(!run.out.contains("ERROR"), qPrintable(report(run)));
        }
    }

    // An access file without a resource name would stop Apache serving the folder: nothing is sent,
    // and the error names the field.
    void emptyResourceName()
    {
        // Removed first, so the final check proves this run wrote no access file.
        QFile::remove(m_root.filePath(QStringLiteral("members/.htaccess")));
        set("ftp-server", QStringLiteral("127.0.0.1"));
        set("ftp-user", QStringLiteral("deploy"));
        set("ftp-password", QStringLiteral("Pub-pw-9"));
        set("ftp-path", QStringLiteral("members"));
        set("resource-name", QString());
        // Here the project comes before the options and no "--" is used, unlike in publish.
        const TRun run = cli({ QStringLiteral("publish"), project(), QStringLiteral("--port"), QString::number(m_server->port()) });
        QCOMPARE(run.code, 1);
        // The message may appear on either stream, so both are searched together.
        QVERIFY2((run.out + run.err).contains("\"Name of resource\" is empty"), qPrintable(report(run)));
        QVERIFY2(!run.out.contains("Connecting to"), qPrintable(report(run)));
        QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("members/.htaccess"))));
    }

    void badPort()
    {
        // 99999 is out of range; exit 2 is expected even though no FTP settings are set, so the
        // port is rejected before any settings check.
        const TRun run = cli({ QStringLiteral("publish"), project(), QStringLiteral("--port"), QStringLiteral("99999") });
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains("--port needs a number from 1 to 65535"), qPrintable(report(run)));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstCliPublish)
#include "tst_cli_publish.moc"
