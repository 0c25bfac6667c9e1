// Export to folder and the CSV export: the files they leave and what they ask.
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"
#include "protection/PasswordFile.h"
#include "publishing/Export.h"
#include "support/ScriptedAsk.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QLocale>
#include <QTest>

using namespace bramik;

namespace {
// The creation day is fixed, so the date column can be predicted, and the email is derived from
// the name.
TUser account(const QByteArray& name, const QByteArray& password, const QByteArray& realName, bool enabled = true)
{
    TUser user;
    user.setUserName(name);
    user.setPassword(password);
    user.setRealName(realName);
    user.setEmail(name + "@example.org");
    user.enabled = enabled;
    user.created = ToDayNumber(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    return user;
}

// Holds the CSV edge cases: a comma in alice's real name, quotes in bob's name with bob disabled,
// and a comma in carol's password.
TUserList fiveAccounts()
{
    TUserList users;
    users.Append(account("alice", "pw1", "Smith, Alice"));
    users.Append(account("bob", "pw2", "Bob \"the\" Builder", false));
    users.Append(account("carol", "pw,3", "Carol"));
    users.Append(account("dave", "pw4", "Dave"));
    users.Append(account("erin", "pw5", "Erin"));
    return users;
}

QStringList filesIn(const QString& folder)
{
    // Hidden files are included so that no leftover escapes the count; sorting by name keeps the
    // comparisons stable.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The editor text uses LF and has no final newline. kAccessFile is what the export writes: CRLF
// after every line, the last one included.
const QByteArray kEditor = "AuthUserFile /h/p/.htpasswd\nAuthName \"R\"\nAuthType Basic\nRequire valid-user\nOptions +Indexes";
const QByteArray kAccessFile =
    "AuthUserFile /h/p/.htpasswd\r\nAuthName \"R\"\r\nAuthType Basic\r\nRequire valid-user\r\nOptions +Indexes\r\n";
}

class TestExport : public QObject {
    Q_OBJECT
private slots:
    void csvField_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("Alice") << QByteArray("Alice");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // Quoting is triggered by a comma, LF or CR; a quote on its own is not.
        QTest::newRow("comma") << QByteArray("Smith, John") << QByteArray("\"Smith, John\"");
        QTest::newRow("quote without comma stays unquoted") << QByteArray("Bob \"B\" Lee") << QByteArray("Bob \"B\" Lee");
        // Worked example: Lee, "B" has a comma, so each quote is doubled and the whole field is
        // wrapped, giving "Lee, ""B""".
        QTest::newRow("comma and quote: quote doubled") << QByteArray("Lee, \"B\"") << QByteArray("\"Lee, \"\"B\"\"\"");
        QTest::newRow("LF") << QByteArray("two\nlines") << QByteArray("\"two\nlines\"");
        QTest::newRow("CR") << QByteArray("a\rb") << QByteArray("\"a\rb\"");
        // Bytes above 0x7F pass through unchanged.
        QTest::newRow("UTF-8 unchanged") << QByteArray("J\xc3\xbcrgen") << QByteArray("J\xc3\xbcrgen");
    }
    void csvField()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        QCOMPARE(CsvField(field), expected);
    }

    void csvTextFollowsTheShownRowsAndColumns_data()
    {
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<std::vector<AccountColumn>>("columns");
        QTest::addColumn<QByteArray>("expected");
        // The date uses the current locale's short format, as CsvText must.
        const QByteArray date = QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat).toUtf8();
        // The rows show InitialColumnOrder: On/Off, name, password, real name, email, created.
        // There is no header line, and each row ends with CRLF.
        QTest::newRow("all rows, initial columns")
            << std::vector<int>{ 0, 1, 2, 3, 4 } << InitialColumnOrder()
            << "On,alice,pw1,\"Smith, Alice\",alice@example.org," + date + "\r\n"
               "Off,bob,pw2,Bob \"the\" Builder,bob@example.org," + date + "\r\n"
               "On,carol,\"pw,3\",Carol,carol@example.org," + date + "\r\n"
               "On,dave,pw4,Dave,dave@example.org," + date + "\r\n"
               "On,erin,pw5,Erin,erin@example.org," + date + "\r\n";
        // Rows are indexes into the list, written in the order given: 3 (dave) then 1 (bob).
        QTest::newRow("filter shows two of five, in the shown order")
            << std::vector<int>{ 3, 1 } << InitialColumnOrder()
            << "On,dave,pw4,Dave,dave@example.org," + date + "\r\nOff,bob,pw2,Bob \"the\" Builder,bob@example.org," + date
                   + "\r\n";
        // The columns are written in the order given, whatever it is.
        QTest::newRow("columns dragged into another order")
            << std::vector<int>{ 0 }
            << std::vector<AccountColumn>{ ColUsername, ColCreated, ColAccount, ColRealName, ColEmail, ColPassword }
            << "alice," + date + ",On,\"Smith, Alice\",alice@example.org,pw1\r\n";
    }
    void csvTextFollowsTheShownRowsAndColumns()
    {
        QFETCH(std::vector<int>, rows);
        QFETCH(std::vector<AccountColumn>, columns);
        QFETCH(QByteArray, expected);
        QCOMPARE(CsvText(fiveAccounts(), rows, columns), expected);
    }

    void csvCommand()
    {
        test::TTestFolders folders;
        const TUserList users = fiveAccounts();
        test::TScriptedAsk ask;

        // Cancelled: nothing written, nothing more asked.
        ask.answer(QVariant());
        QVERIFY(!ExportAccountsToCsv(ask, users, { 0, 1 }, InitialColumnOrder()));
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].kind, QStringLiteral("save"));
        QCOMPARE(ask.asked()[0].text, QStringLiteral("CSV File (*.CSV)"));

        // A name without extension gets ".csv"; the box names the full file.
        ask.clear();
        const QString written = folders.path(QStringLiteral("accounts.csv"));
        // The extension is appended as lowercase ".csv" even though the filter shows "*.CSV". The
        // Ok answer is for the Success box.
        ask.answer(folders.path(QStringLiteral("accounts")));
        ask.answer(MessageResult::Ok);
        QVERIFY(ExportAccountsToCsv(ask, users, { 3, 1 }, InitialColumnOrder()));
        QCOMPARE(ask.asked().size(), 2);
        QCOMPARE(ask.asked()[1].caption, QStringLiteral("Success"));
        QCOMPARE(ask.asked()[1].flags, MessageFlags::Information);
        QCOMPARE(ask.asked()[1].text, QStringLiteral("File saved to ") + written + QLatin1Char('.'));
        QCOMPARE(ReadWholeFile(written), CsvText(users, { 3, 1 }, InitialColumnOrder()));
        // Neither group nor others may read the file, since it holds passwords.
        QCOMPARE(QFile::permissions(written) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

        // A folder that is not there: the error names the file, no "Success".
        ask.clear();
        // The missing folder is not created, so the save fails.
        const QString lost = folders.path(QStringLiteral("gone/accounts.csv"));
        ask.answer(lost);
        ask.answer(MessageResult::Ok);
        QVERIFY(!ExportAccountsToCsv(ask, users, { 0 }, InitialColumnOrder()));
        QCOMPARE(ask.asked().size(), 2);
        QCOMPARE(ask.asked()[1].flags, MessageFlags::Error);
        QVERIFY2(ask.asked()[1].text.contains(lost), qPrintable(ask.asked()[1].text));

        // No rows shown: no file, no file dialog, and no claim that a file was saved.
        ask.clear();
        // Only a message answer is queued; with no rows there is no save dialog.
        ask.answer(MessageResult::Ok);
        QVERIFY(!ExportAccountsToCsv(ask, users, {}, InitialColumnOrder()));
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].kind, QStringLiteral("message"));
        QVERIFY(!ask.asked()[0].text.contains(QStringLiteral("saved")));
    }

    // Whatever name is typed in the dialog, its folder receives exactly the two files.
    void exportToFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("a made-up name") << QStringLiteral("whatever.txt");
        QTest::newRow("no extension") << QStringLiteral("x");
        QTest::newRow("one of the two names") << QStringLiteral("~htpasswd.tmp");
        QTest::newRow("name with spaces") << QStringLiteral("my export file");
    }
    void exportToFolder()
    {
        QFETCH(QString, typed);
        test::TTestFolders folders;
        const QString target = folders.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(target));
        const TUserList users = fiveAccounts();
        test::TScriptedAsk ask;
        // Only the folder of the typed path counts. Even typing "~htpasswd.tmp" yields the same
        // two files.
        ask.answer(target + QLatin1Char('/') + typed);
        QVERIFY(ExportFilesToFolder(ask, kEditor, users, false));
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].caption, QStringLiteral("Browse to destination folder and click Save"));
        // Exactly these two files and nothing left over.
        QCOMPARE(filesIn(target), (QStringList{ "~htaccess.tmp", "~htpasswd.tmp" }));
        // The export converts LF to CRLF and ends the last line.
        QCOMPARE(ReadWholeFile(target + QStringLiteral("/~htaccess.tmp")), kAccessFile);
        QCOMPARE(ReadWholeFile(target + QStringLiteral("/~htpasswd.tmp")), PasswordFileText(users));
    }

    void exportCancelledWritesNothing()
    {
        test::TTestFolders folders;
        test::TScriptedAsk ask;
        ask.answer(QVariant());
        // The cancel must happen before anything is created in the start folder.
        QVERIFY(!ExportFilesToFolder(ask, kEditor, fiveAccounts(), false, nullptr, folders.path()));
        QVERIFY(!QFile::exists(folders.path(QStringLiteral("~htaccess.tmp"))));
        QVERIFY(!QFile::exists(folders.path(QStringLiteral("~htpasswd.tmp"))));
    }

    // A file that cannot be replaced (a folder stands in its place): the error names it and no
    // temporary or half-written file is left beside it.
    void exportFailureNamesTheFile_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::newRow("access file") << QStringLiteral("~htaccess.tmp");
        QTest::newRow("password file") << QStringLiteral("~htpasswd.tmp");
    }
    void exportFailureNamesTheFile()
    {
        QFETCH(QString, blocked);
        test::TTestFolders folders;
        const QString target = folders.path(QStringLiteral("out"));
        // A folder with a child sits at the file's name, so the file can neither be written nor
        // removed.
        QVERIFY(QDir().mkpath(target + QLatin1Char('/') + blocked + QStringLiteral("/inside")));
        test::TScriptedAsk ask;
        ask.answer(target + QStringLiteral("/name"));
        ask.answer(MessageResult::Ok);
        QVERIFY(!ExportFilesToFolder(ask, kEditor, fiveAccounts(), false));
        QCOMPARE(ask.asked().size(), 2);
        QCOMPARE(ask.asked()[1].flags, MessageFlags::Error);
        QVERIFY2(ask.asked()[1].text.contains(target + QLatin1Char('/') + blocked), qPrintable(ask.asked()[1].text));
        const QStringList left = filesIn(target);
        // The access file is written first. If it is blocked, the password file is never
        // attempted. If the password file is blocked, the access file stays but no temporary file
        // does.
        QCOMPARE(left, blocked == QLatin1String("~htaccess.tmp") ? QStringList() : QStringList{ "~htaccess.tmp" });
    }

    void lineBreakNamesAreWarnedAboutFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("written without them") << MessageResult::Ok;
        QTest::newRow("cancelled: nothing written") << MessageResult::Cancel;
    }
    void lineBreakNamesAreWarnedAboutFirst()
    {
        QFETCH(int, answer);
        test::TTestFolders folders;
        TUserList users = fiveAccounts();
        // An enabled account with a line break in its name, which the password file must leave
        // out.
        users.Append(account("evil\nname", "pw", "X"));
        test::TScriptedAsk ask;
        ask.answer(folders.path(QStringLiteral("f")));
        ask.answer(answer);
        QCOMPARE(ExportFilesToFolder(ask, kEditor, users, false), answer == MessageResult::Ok);
        QCOMPARE(ask.asked().size(), 2);
        QCOMPARE(ask.asked()[1].flags, MessageFlags::Warning | 1);
        // The name is shown with the break as a backslash and n, so the warning stays on one line.
        QVERIFY2(ask.asked()[1].text.contains(QStringLiteral("evil\\nname")), qPrintable(ask.asked()[1].text));
        if (answer == MessageResult::Cancel) {
            // The warning comes before anything is written, so cancelling leaves the folder empty.
            QCOMPARE(filesIn(folders.path()), QStringList());
            return;
        }
        const QByteArray passwords = ReadWholeFile(folders.path(QStringLiteral("~htpasswd.tmp")));
        QVERIFY(!passwords.contains("evil"));
        // The result is exactly the file for the five accounts without the bad one.
        QCOMPARE(passwords, PasswordFileText(fiveAccounts()));
    }

    void md5WithoutTheToolIsAnError()
    {
        test::TTestFolders folders;
        test::TScriptedAsk ask;
        ask.answer(folders.path(QStringLiteral("f")));
        ask.answer(MessageResult::Ok);
        // Asking for MD5 with no maker is reported as an error, and no password file appears.
        QVERIFY(!ExportFilesToFolder(ask, kEditor, fiveAccounts(), true, nullptr));
        QCOMPARE(ask.asked().size(), 2);
        QCOMPARE(ask.asked()[1].flags, MessageFlags::Error);
        QVERIFY(!QFile::exists(folders.path(QStringLiteral("~htpasswd.tmp"))));
    }
};

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
