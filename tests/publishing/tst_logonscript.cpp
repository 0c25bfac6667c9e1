// The logon page: the template filled with the resource's address, the command's boxes, and the
// shipped template as PHP reads it.
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "publishing/LogonScript.h"
#include "support/ScriptedAsk.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace bramik;

namespace {
struct TFolders {
    test::TTestFolders base;
    QString program = base.path(QStringLiteral("program")) + QLatin1Char('/');
    QString data = base.path(QStringLiteral("data")) + QLatin1Char('/');
    TFolders()
    {
        QDir().mkpath(program);
        QDir().mkpath(data);
    }
    void writeTemplate(const QByteArray& text) const
    {
        WriteFileSafely(program + QStringLiteral("bramiklogontemplate.php"), text, FileAccess::Shared);
    }
    QString page() const { return data + QStringLiteral("bramiklogon.php"); }
};
}

class TestLogonScript : public QObject {
    Q_OBJECT
private slots:
    void generate_data()
    {
        QTest::addColumn<QByteArray>("templateText");
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray twoMarks = "<?php\n$a = '%%URL%%';\n// %%URL%%\n";
        QTest::newRow("https URL") << twoMarks << QByteArray("https://www.example.com/members/")
                                   << QByteArray("<?php\r\n$a = 'www.example.com/members/';\r\n// www.example.com/members/\r\n");
        QTest::newRow("http URL") << twoMarks << QByteArray("http://h/p")
                                  << QByteArray("<?php\r\n$a = 'h/p';\r\n// h/p\r\n");
        QTest::newRow("no scheme") << twoMarks << QByteArray("h/p") << QByteArray("<?php\r\n$a = 'h/p';\r\n// h/p\r\n");
        QTest::newRow("scheme in the middle goes too") << QByteArray("%%URL%%") << QByteArray("h/x?to=http://y")
                                                       << QByteArray("h/x?to=y\r\n");
        QTest::newRow("marker case counts") << QByteArray("%%url%% %%URL%%") << QByteArray("https://h")
                                            << QByteArray("%%url%% h\r\n");
        QTest::newRow("no marker: copied unchanged")
            << QByteArray("<?php\r\necho 'hello';\r\n") << QByteArray("https://h") << QByteArray("<?php\r\necho 'hello';\r\n");
    }
    void generate()
    {
        QFETCH(QByteArray, templateText);
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, expected);
        TFolders folders;
        folders.writeTemplate(templateText);
        QCOMPARE(GenerateLogonScript(folders.program, folders.data, url), folders.page());
        QCOMPARE(ReadWholeFile(folders.page()), expected);
    }

    void commandShowsThePathOrTheError()
    {
        TFolders folders;
        test::TScriptedAsk ask;
        ask.answer(MessageResult::Ok);
        GenerateLogonScriptCommand(ask, folders.program, folders.data, "https://h/m/");
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].kind, QStringLiteral("message"));
        QCOMPARE(ask.asked()[0].caption, QStringLiteral("Error"));
        QCOMPARE(ask.asked()[0].text, QStringLiteral("There was an error making the logon script."));
        QCOMPARE(ask.asked()[0].flags, MessageFlags::Error);
        QVERIFY(!QFile::exists(folders.page()));
        QCOMPARE(GenerateLogonScript(folders.program, folders.data, "h"), QStringLiteral("error"));

        folders.writeTemplate("%%URL%%");
        ask.clear();
        ask.answer(QVariant()); // what the operator does with the box does not matter
        GenerateLogonScriptCommand(ask, folders.program, folders.data, "https://h/m/");
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].kind, QStringLiteral("input"));
        QCOMPARE(ask.asked()[0].caption, QStringLiteral("Logon file has been made"));
        QCOMPARE(ask.asked()[0].text, QStringLiteral("The file is in the following location: "));
        QCOMPARE(ask.asked()[0].defaultText, folders.page());
        QCOMPARE(ReadWholeFile(folders.page()), QByteArray("h/m/\r\n"));
    }

    void unwritableDataFolderIsAnError()
    {
        TFolders folders;
        folders.writeTemplate("%%URL%%");
        QCOMPARE(GenerateLogonScript(folders.program, folders.base.path(QStringLiteral("gone/")), "h"),
                 QStringLiteral("error"));
    }

    void applyStepFollowsTheSetting()
    {
        TFolders folders;
        folders.writeTemplate("%%URL%%");
        TSettings settings;
        settings.makeLogonScript = false;
        MakeLogonScriptStep(settings, folders.program, folders.data, "http://h");
        QVERIFY(!QFile::exists(folders.page()));
        settings.makeLogonScript = true;
        MakeLogonScriptStep(settings, folders.program, folders.data, "http://h");
        QCOMPARE(ReadWholeFile(folders.page()), QByteArray("h\r\n"));
    }

    // The shipped template, filled, is PHP that parses and shows the address as a link. The address
    // cannot break out of its string, whatever it holds.
    void shippedTemplateRunsInPhp_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("link");
        QTest::newRow("https URL") << QByteArray("https://www.example.com/members/")
                                   << QByteArray("href=\"http://www.example.com/members/\"");
        QTest::newRow("quotes and markup") << QByteArray("http://h/a'b\"<x>")
                                           << QByteArray("href=\"http://h/a&#039;b&quot;&lt;x&gt;\"");
    }
    void shippedTemplateRunsInPhp()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, link);
        const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
        if (php.isEmpty())
            QSKIP("php is not installed");
        const QString programDir = qEnvironmentVariable("BRAMIK_PROGRAM_DIR");
        QVERIFY2(!programDir.isEmpty(), "BRAMIK_PROGRAM_DIR is not set");
        TFolders folders;
        const QString page = GenerateLogonScript(programDir + QLatin1Char('/'), folders.data, url);
        QCOMPARE(page, folders.page());

        QProcess lint;
        lint.start(php, { QStringLiteral("-l"), page });
        QVERIFY(lint.waitForFinished(30000));
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardOutput().constData());

        QProcess run;
        run.start(php, { QStringLiteral("-d"), QStringLiteral("display_errors=stderr"), page });
        QVERIFY(run.waitForFinished(30000));
        const QByteArray errors = run.readAllStandardError();
        QVERIFY2(run.exitCode() == 0 && errors.isEmpty(), errors.constData());
        const QByteArray html = run.readAllStandardOutput();
        QVERIFY2(html.contains(link), html.constData());
        QVERIFY(html.contains("<form"));
        QVERIFY(html.contains("name=\"password\""));
    }
};

QTEST_GUILESS_MAIN(TestLogonScript)
#include "tst_logonscript.moc"
