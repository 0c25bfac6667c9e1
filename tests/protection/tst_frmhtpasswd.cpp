// The two htpasswd windows offscreen: the MD5 generation window's progress and status while the
// real tool runs, its failures handed back to the calling command, and the command-line window's
// report through the ask interface.
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "protection/HtpasswdTool.h"
#include "protection/ui/TfrmAutoMD5.h"
#include "protection/ui/TfrmWindowsEncrypt.h"
#include "support/ScriptedAsk.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace bramik;

namespace {
// The real htpasswd binary; the windows under test run it, and the checks below use it to read
// back what they wrote.
constexpr auto kRealTool = "/usr/bin/htpasswd";

// Accounts named u1, u2, ... with password "pw" + number; enabled as the flags say.
TUserList numbered(const QList<bool>& enabled)
{
    TUserList users;
    for (qsizetype i = 0; i < enabled.size(); ++i) {
        TUser user;
        user.setUserName("u" + QByteArray::number(i + 1));
        user.setPassword("pw" + QByteArray::number(i + 1));
        // Disabled accounts stay in the list, so counts and positions in the progress text still
        // include them.
        user.enabled = enabled[i];
        users.Append(user);
    }
    return users;
}

// Checks a password with the tool's -vb mode. The result is true only when the tool finishes
// within ten seconds, exits normally and returns code 0, so a wrong password, a missing file or a
// hang all give false. The Latin-1 conversion leaves the plain ASCII names and passwords used in
// this file unchanged.
bool verified(const QString& file, const QByteArray& user, const QByteArray& password)
{
    QProcess p;
    p.start(QLatin1String(kRealTool), {QStringLiteral("-vb"), file, QString::fromLatin1(user), QString::fromLatin1(password)});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes a shell script with the given body and makes it readable, writable and executable by its
// owner only. The result is false if opening, writing or setting permissions fails.
bool writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("#!/bin/sh\n" + body) > 0
           && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
}

class TestFrmHtpasswd : public QObject {
    Q_OBJECT

private slots:
    // Every test writes into this one temporary directory, so if it cannot be made the run stops
    // before any test.
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void autoMD5Window();
    void autoMD5Progress_data();
    void autoMD5Progress();
    void autoMD5Failure_data();
    void autoMD5Failure();
    void commandLineWindow_data();
    void commandLineWindow();

private:
    // Data rows reuse the same names, so each row overwrites the file an earlier row left behind.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestFrmHtpasswd::autoMD5Window()
{
    const TUserList users = numbered({true});
    // One enabled account, written into the temporary directory by the real tool within the usual
    // run limit.
    TfrmAutoMD5 window(users, path(QStringLiteral("w.htpasswd")), QLatin1String(kRealTool), kHtpasswdRunLimitMs);
    QCOMPARE(window.windowTitle(), QStringLiteral("MD5 Generation"));
    auto* status = window.findChild<QLabel*>(QStringLiteral("lblStatus"));
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    auto* prog = window.findChild<QProgressBar*>(QStringLiteral("prog"));
    QVERIFY(status && cancel && prog);
    QCOMPARE(status->text(), QStringLiteral("Idle."));
    QVERIFY(status->alignment() & Qt::AlignHCenter);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QVERIFY(cancel->isDefault());
    QCOMPARE(prog->maximum(), 100);
    // The window must not offer a maximise button.
    QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));

    // Cancel before the run does not leave the file unmade: the run still happens and closes the window.
    cancel->click();
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    // After the run for a single account, the status reads 1 of 1 and the bar is full.
    QCOMPARE(status->text(), QStringLiteral("Processed 1 of 1 users"));
    QCOMPARE(prog->value(), 100);
    // The written file opens with the account's own password.
    QVERIFY(verified(path(QStringLiteral("w.htpasswd")), "u1", "pw1"));
}

void TestFrmHtpasswd::autoMD5Progress_data()
{
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<QList<int>>("progress"); // the bar's values in order
    QTest::addColumn<QStringList>("statuses");

    // Only positions 1 and 3 are processed. The expected bar values fit (position - 1) * 100 /
    // (count - 1): 1 of 3 gives 0, and 2 of 4 gives 100 / 3, shown as 33.
    QTest::newRow("1 and 3 of 3") << QList<bool>{true, false, true} << QList<int>{0, 100}
                                  << QStringList{QStringLiteral("Processed 1 of 3 users"), QStringLiteral("Processed 3 of 3 users")};
    QTest::newRow("2 and 4 of 4") << QList<bool>{false, true, false, true} << QList<int>{33, 100}
                                  << QStringList{QStringLiteral("Processed 2 of 4 users"), QStringLiteral("Processed 4 of 4 users")};
}

void TestFrmHtpasswd::autoMD5Progress()
{
    QFETCH(QList<bool>, enabled);
    QFETCH(QList<int>, progress);
    QFETCH(QStringList, statuses);

    const TUserList users = numbered(enabled);
    const QString target = path(QStringLiteral("p.htpasswd"));
    TfrmAutoMD5 window(users, target, QLatin1String(kRealTool), kHtpasswdRunLimitMs);
    auto* status = window.findChild<QLabel*>(QStringLiteral("lblStatus"));
    auto* prog = window.findChild<QProgressBar*>(QStringLiteral("prog"));
    QList<int> values;
    QStringList texts;
    prog->reset(); // so that a first value of 0 shows as a change
    // Records each bar value together with the status text at that moment. Capturing by reference
    // is valid because exec() returns before this scope ends.
    connect(prog, &QProgressBar::valueChanged, this, [&](int v) {
        values.append(v);
        texts.append(status->text());
    });
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    // A successful run leaves no error on the window.
    QVERIFY(!window.error());
    QCOMPARE(values, progress);
    // The status is set right after the bar: the text seen with each value is the one before it.
    QCOMPARE(status->text(), statuses.last());
    QCOMPARE(texts.size(), statuses.size());
    // Each text is taken before its own status update, so texts[i] must equal statuses[i - 1]. The
    // first text, the one before any report, is not compared.
    QCOMPARE(texts.mid(1), statuses.mid(0, statuses.size() - 1));
    for (qsizetype i = 0; i < enabled.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        // Enabled accounts must open the file, and disabled ones must not.
        QCOMPARE(verified(target, "u" + n, "pw" + n), enabled[i]);
    }
}

void TestFrmHtpasswd::autoMD5Failure_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no tool anywhere the settings name
    QTest::addColumn<QString>("cause");

    // The first row must report the exit code and the second a missing output file, even though
    // that tool exits 0.
    QTest::newRow("tool fails") << QByteArray("exit 1\n") << QStringLiteral("ended with code 1");
    QTest::newRow("tool writes nothing") << QByteArray("exit 0\n") << QStringLiteral("left no password file");
}

void TestFrmHtpasswd::autoMD5Failure()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, cause);

    const QString tool = path(QStringLiteral("stand-in"));
    QVERIFY(writeScript(tool, script));
    // These settings select the MD5 route and name the script as the tool to run.
    TSettings settings;
    settings.useMD5pass = true;
    settings.apacheMD5exe = QFile::encodeName(tool);
    const QString target = path(QStringLiteral("f.htpasswd"));
    // Earlier content, which the failed run must leave exactly as it was.
    WriteFileSafely(target, "kept\n", FileAccess::Shared);

    // What the password file writer does with useMD5pass: the error reaches the calling command.
    TAutoMD5 maker(settings, nullptr);
    try {
        // The first account is disabled, so the first run is for u2, and the error must name u2.
        WritePasswordFile(numbered({false, true}), target, true, &maker);
        QFAIL("the failed run was not reported");
    } catch (const THtpasswdError& e) {
        QCOMPARE(e.userName(), QByteArray("u2"));
        QVERIFY2(QString::fromUtf8(e.what()).contains(cause), e.what());
    }
    // The earlier file survives the failure byte for byte.
    QCOMPARE(ReadWholeFile(target), QByteArray("kept\n"));
}

void TestFrmHtpasswd::commandLineWindow_data()
{
    QTest::addColumn<bool>("toolUnderRoot");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("flags");

    QTest::newRow("made") << true << QStringLiteral("Password file created") << MessageFlags::Information;
    QTest::newRow("no tool under the root") << false << QStringLiteral("Password file not created") << MessageFlags::Error;
}

void TestFrmHtpasswd::commandLineWindow()
{
    QFETCH(bool, toolUnderRoot);
    QFETCH(QString, caption);
    QFETCH(int, flags);

    // The bool argument is formatted as 1 or 0, giving each row its own root and output file. This
    // way the row without the tool cannot see the link made by the other row.
    const QString root = path(QStringLiteral("apache-%1").arg(toolUnderRoot));
    QVERIFY(QDir().mkpath(root + QLatin1String("/bin")));
    // Only the "made" row links the real tool at root/bin/htpasswd; the other row leaves bin
    // empty.
    if (toolUnderRoot)
        QVERIFY(QFile::link(QLatin1String(kRealTool), root + QLatin1String("/bin/htpasswd")));
    const QString output = path(QStringLiteral("out %1.txt").arg(toolUnderRoot));

    const TUserList users = numbered({true, false, true});
    TSettings settings;
    // The scripted ask answers the one expected message with Ok and records what was asked.
    test::TScriptedAsk ask;
    ask.answer(MessageResult::Ok);
    TfrmWindowsEncrypt window(users, settings, ask);
    QCOMPARE(window.windowTitle(), QStringLiteral("Apache for Windows - Command Line Encryption"));
    auto* rootField = window.findChild<QLineEdit*>(QStringLiteral("edtApacheRoot"));
    auto* toolField = window.findChild<QLineEdit*>(QStringLiteral("Edit3"));
    auto* outputField = window.findChild<QLineEdit*>(QStringLiteral("edtOutputFile"));
    QVERIFY(rootField && toolField && outputField);
    // The tool path field is read-only, and the root field starts at /usr/.
    QVERIFY(!toolField->isEnabled());
    QCOMPARE(rootField->text(), QStringLiteral("/usr/"));
    rootField->setText(root);
    outputField->setText(output);
    // The window is shown so that the mouse click reaches a visible button.
    window.show();

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnGo")), Qt::LeftButton);
    // Exactly one message appears, whether or not the file is made.
    QCOMPARE(ask.asked().size(), 1);
    QCOMPARE(ask.asked()[0].caption, caption);
    QCOMPARE(ask.asked()[0].flags, flags);
    if (toolUnderRoot) {
        QCOMPARE(ask.asked()[0].text, output + QStringLiteral(" was generated successfully."));
        QVERIFY(verified(output, "u1", "pw1"));
        QVERIFY(verified(output, "u3", "pw3"));
        // u2 is disabled, so its password must not open the output.
        QVERIFY(!verified(output, "u2", "pw2"));
        QCOMPARE(window.findChild<QProgressBar*>(QStringLiteral("prog"))->value(), 100);
    } else {
        // Without a tool, the message names the first enabled account in quotes, and no output
        // file is created.
        QVERIFY2(ask.asked()[0].text.contains(QLatin1String("\"u1\"")), qPrintable(ask.asked()[0].text));
        QVERIFY(!QFile::exists(output));
    }
}

QTEST_MAIN(TestFrmHtpasswd)
#include "tst_frmhtpasswd.moc"
