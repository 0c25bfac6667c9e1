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
// Two fresh folders under one test folder: program holds the template and data receives the page.
// Members are initialized in declaration order, so base exists before program and data use it.
struct TFolders {
    test::TTestFolders base;
    QString program = base.path(QStringLiteral("program")) + QLatin1Char('/');
    QString data = base.path(QStringLiteral("data")) + QLatin1Char('/');
    TFolders()
    {
        QDir().mkpath(program);
        QDir().mkpath(data);
    }
    // Writes the template under the fixed name the generator reads from the program folder.
    void writeTemplate(const QByteArray& text) const
    {
        WriteFileSafely(program + QStringLiteral("bramiklogontemplate.php"), text, FileAccess::Shared);
    }
    // Where the filled page lands, and the path GenerateLogonScript returns on success.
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
        // The address goes in as hexadecimal digits ("h/p" is 682f70).
        const QByteArray twoMarks = "<?php\n$a = '%%URL%%';\n// %%URL%%\n";
        // The expected digits are computed from the address without its scheme.
        const QByteArray members = QByteArray("www.example.com/members/").toHex();
        QTest::newRow("https URL") << twoMarks << QByteArray("https://www.example.com/members/")
                                   << "<?php\r\n$a = '" + members + "';\r\n// " + members + "\r\n";
        QTest::newRow("http URL") << twoMarks << QByteArray("http://h/p")
                                  << QByteArray("<?php\r\n$a = '682f70';\r\n// 682f70\r\n");
        QTest::newRow("no scheme") << twoMarks << QByteArray("h/p") << QByteArray("<?php\r\n$a = '682f70';\r\n// 682f70\r\n");
        QTest::newRow("scheme in the middle goes too") << QByteArray("%%URL%%") << QByteArray("h/x?to=http://y")
                                                       << QByteArray("h/x?to=y").toHex() + "\r\n";
        // Only the uppercase marker is replaced, and "h" becomes 68. A template without a final
        // line break gains a trailing CR LF.
        QTest::newRow("marker case counts") << QByteArray("%%url%% %%URL%%") << QByteArray("https://h")
                                            << QByteArray("%%url%% 68\r\n");
        // A quote, "?>" and a double quote all become hex digits, so the literal around the marker
        // cannot be closed.
        QTest::newRow("quote and closing tag stay digits") << QByteArray("'%%URL%%'") << QByteArray("h/'?>\"")
                                                           << QByteArray("'682f273f3e22'\r\n");
        // A template without a marker that already uses CR LF is copied byte for byte.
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
        // On success the page path is returned and the page holds exactly the expected bytes.
        QCOMPARE(GenerateLogonScript(folders.program, folders.data, url), folders.page());
        QCOMPARE(ReadWholeFile(folders.page()), expected);
    }

    void commandShowsThePathOrTheError()
    {
        TFolders folders;
        test::TScriptedAsk ask;
        ask.answer(MessageResult::Ok);
        // No template exists yet, so generation fails. The command shows one error box and writes
        // no page.
        GenerateLogonScriptCommand(ask, folders.program, folders.data, "https://h/m/");
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].kind, QStringLiteral("message"));
        QCOMPARE(ask.asked()[0].caption, QStringLiteral("Error"));
        QCOMPARE(ask.asked()[0].text, QStringLiteral("There was an error making the logon script."));
        QCOMPARE(ask.asked()[0].flags, MessageFlags::Error);
        QVERIFY(!QFile::exists(folders.page()));
        // Failure is reported by the text "error" instead of a path.
        QCOMPARE(GenerateLogonScript(folders.program, folders.data, "h"), QStringLiteral("error"));

        folders.writeTemplate("%%URL%%");
        ask.clear();
        ask.answer(QVariant()); // what the operator does with the box does not matter
        GenerateLogonScriptCommand(ask, folders.program, folders.data, "https://h/m/");
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].kind, QStringLiteral("input"));
        QCOMPARE(ask.asked()[0].caption, QStringLiteral("Logon file has been made"));
        QCOMPARE(ask.asked()[0].text, QStringLiteral("The file is in the following location: "));
        // The input box offers the page path as its default text, so the user can copy it.
        QCOMPARE(ask.asked()[0].defaultText, folders.page());
        QCOMPARE(ReadWholeFile(folders.page()), QByteArray("h/m/").toHex() + "\r\n");
    }

    // A URL with a line break is refused like every other site setting, by the button and by the
    // apply's step, and no page is written.
    void lineBreakInUrlRefused_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("LF") << QByteArray("http://h/a\nb");
        QTest::newRow("CR") << QByteArray("http://h/a\rb");
        QTest::newRow("CR LF at the end") << QByteArray("http://h/a\r\n");
    }
    void lineBreakInUrlRefused()
    {
        QFETCH(QByteArray, url);
        TFolders folders;
        folders.writeTemplate("%%URL%%");
        // A line break makes generation fail before any page is written.
        QCOMPARE(GenerateLogonScript(folders.program, folders.data, url), QStringLiteral("error"));
        QVERIFY(!QFile::exists(folders.page()));
        TSettings settings;
        settings.makeLogonScript = true;
        // The apply's step refuses the address without writing a page.
        MakeLogonScriptStep(settings, folders.program, folders.data, url);
        QVERIFY(!QFile::exists(folders.page()));

        test::TScriptedAsk ask;
        ask.answer(MessageResult::Ok);
        GenerateLogonScriptCommand(ask, folders.program, folders.data, url);
        QCOMPARE(ask.asked().size(), 1);
        // The command names the field and warns, instead of showing the generic error box.
        QCOMPARE(ask.asked()[0].text,
                 QStringLiteral("The field \"URL of Resource\" holds a line break. Please enter it on one line."));
        QCOMPARE(ask.asked()[0].flags, MessageFlags::Warning);
        QVERIFY(!QFile::exists(folders.page()));
    }

    void unwritableDataFolderIsAnError()
    {
        TFolders folders;
        folders.writeTemplate("%%URL%%");
        // The data folder "gone/" does not exist, so writing the page fails.
        QCOMPARE(GenerateLogonScript(folders.program, folders.base.path(QStringLiteral("gone/")), "h"),
                 QStringLiteral("error"));
    }

    void applyStepFollowsTheSetting()
    {
        TFolders folders;
        folders.writeTemplate("%%URL%%");
        TSettings settings;
        settings.makeLogonScript = false;
        // With the setting off the step writes nothing.
        MakeLogonScriptStep(settings, folders.program, folders.data, "http://h");
        QVERIFY(!QFile::exists(folders.page()));
        settings.makeLogonScript = true;
        MakeLogonScriptStep(settings, folders.program, folders.data, "http://h");
        QCOMPARE(ReadWholeFile(folders.page()), QByteArray("68\r\n"));
    }

    // The shipped template, filled, is PHP that parses and shows the address as a link, exactly as
    // typed: no address can end the literal that holds it and run code of its own (the page would
    // write the file "injected" beside itself).
    void shippedTemplateRunsInPhp_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("address"); // as the page must show it, before HTML escaping
        // If this ran, it would write a file named injected beside the page. Its absence after the
        // run proves the address stayed data.
        const QByteArray code = "file_put_contents(__DIR__ . '/injected', 'x');";
        QTest::newRow("https URL") << QByteArray("https://www.example.com/members/") << QByteArray("www.example.com/members/");
        // A line break followed by text shaped like a constant name and a closing parenthesis,
        // then code and a comment.
        QTest::newRow("marker line") << "http://h/a\nBRAMIK_PROTECTED_RESOURCE_ADDRESS);" + code + "//"
                                     << "h/a\nBRAMIK_PROTECTED_RESOURCE_ADDRESS);" + code + "//";
        QTest::newRow("LF") << "http://h/a\n" + code << "h/a\n" + code;
        QTest::newRow("CR") << "http://h/a\rBRAMIK_PROTECTED_RESOURCE_ADDRESS);" + code
                            << "h/a\rBRAMIK_PROTECTED_RESOURCE_ADDRESS);" + code;
        QTest::newRow("quote") << "http://h/a');" + code + "//'\"" << "h/a');" + code + "//'\"";
        QTest::newRow("closing tag") << "http://h/a?><?php " + code + " ?>" << "h/a?><?php " + code + " ?>";
    }
    void shippedTemplateRunsInPhp()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, address);
        // Skipped where no php executable is on the path.
        const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
        if (php.isEmpty())
            QSKIP("php is not installed");
        // The shipped template is found through this environment variable; the test fails when it
        // is unset.
        const QString programDir = qEnvironmentVariable("BRAMIK_PROGRAM_DIR");
        QVERIFY2(!programDir.isEmpty(), "BRAMIK_PROGRAM_DIR is not set");
        TFolders folders;
        // Filled directly: GenerateLogonScript refuses line breaks before the page is made.
        const QByteArray templateText = ReadWholeFile(programDir + QLatin1String("/bramiklogontemplate.php"));
        WriteFileSafely(folders.page(), FillLogonTemplate(templateText, url), FileAccess::Shared);

        QProcess lint;
        // "-l" only checks the syntax; exit code 0 means the page parses.
        lint.start(php, { QStringLiteral("-l"), folders.page() });
        QVERIFY(lint.waitForFinished(30000));
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardOutput().constData());

        QProcess run;
        // The page lives in the data folder, so an injected file would land there.
        run.setWorkingDirectory(folders.data);
        // Errors go to stderr, so any warning or notice fails the test.
        run.start(php, { QStringLiteral("-d"), QStringLiteral("display_errors=stderr"), folders.page() });
        QVERIFY(run.waitForFinished(30000));
        const QByteArray errors = run.readAllStandardError();
        QVERIFY2(run.exitCode() == 0 && errors.isEmpty(), errors.constData());
        QVERIFY(!QFile::exists(folders.data + QStringLiteral("injected")));
        const QByteArray html = run.readAllStandardOutput();
        QByteArray escaped = address;
        // & is replaced first, so the entities added afterwards are not escaped again.
        escaped.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;").replace("'", "&#039;");
        QVERIFY2(html.contains("href=\"http://" + escaped + "\""), html.constData());
        QVERIFY(html.contains("<form"));
        QVERIFY(html.contains("name=\"password\""));
        // For an address on one line, the normal generator also succeeds on the shipped template
        // and returns the same page path.
        if (!url.contains('\n') && !url.contains('\r'))
            QCOMPARE(GenerateLogonScript(programDir + QLatin1Char('/'), folders.data, url), folders.page());
    }
};

QTEST_GUILESS_MAIN(TestLogonScript)
#include "tst_logonscript.moc"
