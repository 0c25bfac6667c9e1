// The options dialog against a real settings file: every control's way into the file, OK and
// Cancel, the checks before OK, the digit-only fields, the example addresses and the help pages.
#include "base/SettingsStore.h"
#include "shell/TfrmOptions.h"
#include "protection/HtpasswdTool.h"
#include "support/FileSizeLimit.h"
#include "support/ScriptedAsk.h"
#include "support/TestFolders.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

using namespace bramik;

namespace {
// Builds the program folder from the BRAMIK_PROGRAM_DIR environment variable and adds a trailing
// slash, so help paths such as "help/settingsgeneral.html" can be appended directly. If the
// variable is unset, this yields "/".
QString programFolder() { return qEnvironmentVariable("BRAMIK_PROGRAM_DIR") + QLatin1Char('/'); }

// A settings file, the settings read from it and a dialog on them.
struct TSetup {
    // Declared before ini because ini takes its path from it. Members are initialised in
    // declaration order, so moving this field below ini would call path() on an object not yet
    // constructed.
    test::TTestFolders folders;
    QString ini = folders.path(QStringLiteral("settings.ini"));
    // The store, fileValue and fileText all use the same path. Each check therefore sees what the
    // dialog wrote to disk.
    TIniSettingsStore store{ ini };
    TSettings settings;
    // Scripted message box. A test queues answers with answer() before the click that brings up a
    // message, and asked() lists each message shown, in order, with its text, caption and flags.
    test::TScriptedAsk ask;
    // Stays null until open() runs. find() dereferences it, so find may only be called after
    // open().
    std::unique_ptr<TfrmOptions> dialog;

    TSetup()
    {
        // Loads the new file, replaces the key and saves. Every test then starts from a file
        // holding a key that raises no question on OK. Without this, any OK click in the other
        // tests would first meet the weak-key question and find no scripted answer.
        settings.load(store);
        settings.webAuthKey = "Strong-test-key-42"; // the shipped key would bring up its question
        settings.save(store);
    }
    TfrmOptions& open()
    {
        // Each call replaces the previous dialog. The address passed here is the one the example
        // URLs in examplesFollowPortAndKey are expected to contain.
        dialog = std::make_unique<TfrmOptions>(settings, store, ask, QStringLiteral("192.168.1.5"), programFolder());
        return *dialog;
    }
    // Returns null when no child of that type and name exists. Callers that dereference the result
    // at once rely on the name being right.
    template <typename T> T* find(const QString& name) const { return dialog->findChild<T*>(name); }
    std::optional<QString> fileValue(const QString& section, const QString& name) const
    {
        // Opens a new store on the file for every read, so the answer reflects the file at call
        // time. A missing key gives an empty optional, which the Cancel check compares like any
        // other value.
        return TIniSettingsStore(ini).read(section, name);
    }
    QByteArray fileText() const
    {
        QFile file(ini);
        // A file that cannot be opened gives an empty array rather than an error, so before/after
        // comparisons still run.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Uses a real mouse click so the button's own click handling runs, as it would for an
    // operator.
    void click(const QString& button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
};

// The names of the settings whose values differ between a and b.
QStringList differingValues(const TSettings& a, const TSettings& b)
{
    QStringList names;
    // Walks the settings' table of members. Each entry holds a pointer-to-member inside a variant.
    for (const TSettings::Value& value : TSettings::values()) {
        // The generic lambda is instantiated for each member type, so one == comparison works for
        // strings, numbers and flags alike. For example, if only smtpServer differs, the list
        // holds just that entry's name.
        const bool same = std::visit([&](auto member) { return a.*member == b.*member; }, value.member);
        if (!same)
            names.append(QLatin1String(value.name));
    }
    return names;
}

// Puts value into the control named name as the operator would leave it.
bool setControl(TfrmOptions& dialog, const QString& name, const QVariant& value)
{
    // Tries check box, line edit, text memo and combo box in that order and stops at the first
    // match. An unknown name returns false, which roundTrip reports with the control's name.
    if (auto* box = dialog.findChild<QCheckBox*>(name)) {
        box->setChecked(value.toBool());
        return true;
    }
    if (auto* field = dialog.findChild<QLineEdit*>(name)) {
        field->setText(value.toString());
        return true;
    }
    if (auto* memo = dialog.findChild<QPlainTextEdit*>(name)) {
        memo->setPlainText(value.toString());
        return true;
    }
    if (auto* list = dialog.findChild<QComboBox*>(name)) {
        // Sets the combo's edit text rather than picking an item, so the value need not be one of
        // the list's entries.
        list->setEditText(value.toString());
        return true;
    }
    return false;
}
}

// Each test function builds its own TSetup, so no file, settings or dialog state carries over
// between functions or data rows.
class TestFrmOptions : public QObject {
    Q_OBJECT
private slots:
    // One row per control: the value left in it, and the text the settings file holds after OK.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("stored");
        // The control name doubles as the row name, which must be unique. That is why the second
        // txtMD5waittime row is added by hand with its own name.
        const auto row = [](const char* control, const QVariant& value, const char* section, const char* setting,
                            const char* stored) {
            QTest::newRow(control) << QString::fromLatin1(control) << value << QString::fromLatin1(section)
                                   << QString::fromLatin1(setting) << QString::fromUtf8(stored);
        };
        // Page 0
        row("chkConfirmOnExit", false, "General", "confirmOnExit", "0");
        row("chkCheckUpdates", false, "General", "checkForUpdates", "0");
        row("chkMakeDir", false, "General", "makeDirIfNeeded", "0");
        row("chkNewAccountsOn", false, "General", "newAccountsOn", "0");
        row("chkMinimizeToTray", false, "General", "minimizeToTray", "0");
        row("chkMakeLogonScript", true, "General", "makeLogonScript", "1");
        row("txtApacheLocation", QStringLiteral("/opt/apache/bin/htpasswd"), "General", "apacheMD5exe",
            "/opt/apache/bin/htpasswd");
        row("txtMD5waittime", QStringLiteral("450"), "General", "MD5waittime", "450");
        // Emptying the wait-time field is expected to store 300, not an empty value.
        QTest::newRow("empty wait time") << QStringLiteral("txtMD5waittime") << QVariant(QString()) << QStringLiteral("General")
                                         << QStringLiteral("MD5waittime") << QStringLiteral("300");
        // Page 1
        row("edSMTPserver", QStringLiteral("mail.example.org"), "Email", "smtpServer", "mail.example.org");
        row("edSMTPport", QStringLiteral("587"), "Email", "smtpPort", "587");
        row("edSMTPusername", QStringLiteral("mailer"), "Email", "smtpUsername", "mailer");
        row("edSMTPpassword", QStringLiteral("s3cret"), "Email", "smtpPassword", "s3cret");
        // The expected text is built from UTF-8 bytes, so it compares equal to the non-ASCII name
        // typed into the field.
        row("edMyEmailName", QStringLiteral("J\u00fcrgen"), "Email", "myEmailName", "J\xc3\xbcrgen");
        row("edMyEmail", QStringLiteral("me@example.org"), "Email", "myEmail", "me@example.org");
        // Page 2, the hidden tabs included
        row("edDefaultEmailSubject", QStringLiteral("Welcome"), "Email", "defaultEmailSub", "Welcome");
        // The memo receives a bare newline, but the file is expected to hold CR LF between the two
        // lines.
        row("memDefaultEmailBody", QStringLiteral("Hi %USERNAME%\nBye"), "Email", "defaultEmailBody",
            "Hi %USERNAME%\r\nBye");
        row("txtSubjForgottenPass", QStringLiteral("Lost"), "Email", "defaultEmailSubPassword", "Lost");
        row("txtEmailBodyForgottenPass", QStringLiteral("pw %PASSWORD%"), "Email", "defaultEmailBodyPassword",
            "pw %PASSWORD%");
        row("txtSubjPaymentReminder", QStringLiteral("Pay"), "Email", "defaultEmailSubPaymentReminder", "Pay");
        row("txtEmailBodyPaymentReminder", QStringLiteral("Please pay"), "Email", "defaultEmailBodyPaymentReminder",
            "Please pay");
        row("txtSubjPaymentComplete", QStringLiteral("Paid"), "Email", "defaultEmailSubPaymentComplete", "Paid");
        row("txtEmailBodyPaymentComplete", QStringLiteral("Thanks"), "Email", "defaultEmailBodyPaymentComplete", "Thanks");
        // Page 3
        row("cboPasswordFormat", QStringLiteral("Ab#$zz"), "Passwords", "RandomPassFormat", "Ab#$zz");
        row("chkAlwaysMakePass", false, "Passwords", "alwaysMakePass", "0");
        // Page 4, the hidden check boxes included
        row("chkEnableWebServ", true, "Web Server", "enableWebServer", "1");
        row("edtWSPort", QStringLiteral("8080"), "Web Server", "webServerPort", "8080");
        row("txtWebAuthKey", QStringLiteral("k3y"), "Web Server", "webAuthKey", "k3y");
        row("chkEnablePasswordMailing", true, "Web Server", "enableWSsendpass", "1");
        row("edtForgotPassSubj", QStringLiteral("Your pw"), "Web Server", "sendPassEmailSubj", "Your pw");
        row("memPassMailText", QStringLiteral("Pw: %PASSWORD%"), "Web Server", "sendPassEmailText", "Pw: %PASSWORD%");
        row("chkWSautoaccount", true, "Web Server", "enableAutoAccountCreation", "1");
        row("chkWSACautoupload", true, "Web Server", "autoUploadAfterAccountCreation", "1");
    }
    void roundTrip()
    {
        QFETCH(QString, control);
        QFETCH(QVariant, value);
        QFETCH(QString, section);
        QFETCH(QString, setting);
        QFETCH(QString, stored);

        // Cancel: neither the file nor the settings in memory change.
        {
            // Cancel half. The whole file is kept to catch a rewrite of any key, the single value
            // to catch this key changing, and a copy of the settings to catch the dialog writing
            // into memory before Cancel.
            TSetup setup;
            const QByteArray before = setup.fileText();
            const std::optional<QString> old = setup.fileValue(section, setting);
            const TSettings inMemory = setup.settings;
            TfrmOptions& dialog = setup.open();
            QVERIFY2(setControl(dialog, control, value), qPrintable(control));
            setup.click(QStringLiteral("btnCancel"));
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QCOMPARE(setup.fileText(), before);
            QCOMPARE(setup.fileValue(section, setting), old);
            QCOMPARE(differingValues(setup.settings, inMemory), QStringList());
            // Cancel must raise no message. No answer is queued, so any question would appear
            // here.
            QVERIFY(setup.ask.asked().isEmpty());
        }
        // OK: the value reaches the file.
        {
            // A new setup, so whatever the Cancel half did cannot affect this half.
            TSetup setup;
            TfrmOptions& dialog = setup.open();
            QVERIFY(setControl(dialog, control, value));
            setup.click(QStringLiteral("btnOK"));
            // A message here would mean a check before OK objected to this row's value.
            QVERIFY(setup.ask.asked().isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(setup.fileValue(section, setting), std::optional<QString>(stored));
        }
    }

    // OK with the server on and a key that would leave it open: the dialog says why and offers a
    // strong key. Taking it keeps the dialog open on the new key; declining stores the weak key.
    void weakRemoteKeyOffersAStrongOne_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("serverOn");
        // A zero answer marks rows where OK must pass silently: the server is off, or the key is
        // the operator's own.
        QTest::addColumn<int>("answer"); // 0: no question expected
        QTest::newRow("empty, take") << QString() << true << int(MessageResult::Yes);
        QTest::newRow("shipped, take") << QStringLiteral("7C2B") << true << int(MessageResult::Yes);
        QTest::newRow("shipped, decline") << QStringLiteral("7C2B") << true << int(MessageResult::No);
        QTest::newRow("shipped, server off") << QStringLiteral("7C2B") << false << 0;
        QTest::newRow("own key") << QStringLiteral("mine-123") << true << 0;
    }
    void weakRemoteKeyOffersAStrongOne()
    {
        QFETCH(QString, key);
        QFETCH(bool, serverOn);
        QFETCH(int, answer);
        TSetup setup;
        TfrmOptions& dialog = setup.open();
        setup.find<QCheckBox>(QStringLiteral("chkEnableWebServ"))->setChecked(serverOn);
        auto* field = setup.find<QLineEdit>(QStringLiteral("txtWebAuthKey"));
        field->setText(key);
        // An answer is queued only when a question is expected. An unexpected question shows up as
        // a non-empty asked() below.
        if (answer)
            setup.ask.answer(answer);
        setup.click(QStringLiteral("btnOK"));
        if (!answer) {
            QVERIFY(setup.ask.asked().isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(setup.fileValue(QStringLiteral("Web Server"), QStringLiteral("webAuthKey")), std::optional<QString>(key));
            return;
        }
        QCOMPARE(setup.ask.asked().size(), 1);
        const test::TAsked asked = setup.ask.asked().first();
        // An empty key is described with the word "empty"; any other key reaching this branch
        // appears in quotes.
        QVERIFY2(asked.text.contains(key.isEmpty() ? QStringLiteral("empty") : QStringLiteral("\"7C2B\"")),
                 qPrintable(asked.text));
        QVERIFY(asked.text.endsWith(QStringLiteral("Generate a strong random key now?")));
        // The flags must match exactly: the warning flag combined with the button value the dialog
        // passes.
        QCOMPARE(asked.flags, MessageFlags::Warning | 4);
        // Declining lets OK accept, and the weak key is written as typed.
        if (answer == MessageResult::No) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(setup.fileValue(QStringLiteral("Web Server"), QStringLiteral("webAuthKey")), std::optional<QString>(key));
            return;
        }
        // Still open, on the server page, with a new key of letters and digits that nothing stored yet.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Taking the offer keeps the dialog open on the server page with a new 24-character key of
        // ASCII letters and digits. The file still holds the setup key, because nothing is saved
        // until the next OK.
        QCOMPARE(dialog.currentPage(), int(TfrmOptions::ServerPage));
        const QString generated = field->text();
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{24}$")).match(generated).hasMatch(), qPrintable(generated));
        QCOMPARE(setup.fileValue(QStringLiteral("Web Server"), QStringLiteral("webAuthKey")),
                 std::optional<QString>(QStringLiteral("Strong-test-key-42")));
        // The second OK sees a key that raises no question, so the count stays at one and the
        // generated key is written.
        setup.click(QStringLiteral("btnOK"));
        QCOMPARE(setup.ask.asked().size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(setup.fileValue(QStringLiteral("Web Server"), QStringLiteral("webAuthKey")), std::optional<QString>(generated));
    }

    // OK without touching anything writes back exactly what the settings held, hidden tabs included.
    void okWithoutEditsKeepsEveryValue()
    {
        TSetup setup;
        // Values on hidden tabs, a body with CR LF and two numeric fields are saved first, so the
        // dialog opens on them. An untouched OK must write each one back unchanged.
        setup.settings.defaultEmailSubPaymentReminder = "Reminder subject";
        setup.settings.defaultEmailBodyPaymentComplete = "Complete\r\nbody";
        setup.settings.enableAutoAccountCreation = true;
        setup.settings.smtpPort = 2525;
        setup.settings.MD5waittime = 123;
        setup.settings.save(setup.store);
        TfrmOptions& dialog = setup.open();
        setup.click(QStringLiteral("btnOK"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Reads the file back into a separate object, so the checks see the file and not the
        // setup's settings in memory.
        TSettings reread;
        reread.load(TIniSettingsStore(setup.ini));
        QCOMPARE(reread.defaultEmailSubPaymentReminder, QByteArray("Reminder subject"));
        QCOMPARE(reread.defaultEmailBodyPaymentComplete, QByteArray("Complete\r\nbody"));
        // Never set in this test, so it is expected to equal kDefaultEmailBody after passing
        // through the memo.
        QCOMPARE(reread.defaultEmailBody, QByteArray(kDefaultEmailBody));
        QVERIFY(reread.enableAutoAccountCreation);
        QCOMPARE(reread.smtpPort, 2525);
        QCOMPARE(reread.MD5waittime, 123);
        // Likewise expected to come back as "aaAa$a#" after passing through the untouched combo
        // box.
        QCOMPARE(reread.RandomPassFormat, QByteArray("aaAa$a#"));
    }

    void digitOnlyFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("SMTP port") << QStringLiteral("edSMTPport");
        QTest::newRow("server port") << QStringLiteral("edtWSPort");
        QTest::newRow("wait time") << QStringLiteral("txtMD5waittime");
    }
    void digitOnlyFields()
    {
        QFETCH(QString, field);
        TSetup setup;
        setup.open();
        auto* edit = setup.find<QLineEdit>(field);
        QVERIFY(edit);
        edit->clear();
        // Each keystroke is filtered on its own. Of "8a0-b 8x", only 8, 0 and 8 are kept, giving
        // "808".
        QTest::keyClicks(edit, QStringLiteral("8a0-b 8x"));
        QCOMPARE(edit->text(), QStringLiteral("808"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("80"));
        // With everything selected, an insert would replace the whole text. The mixed paste is
        // refused as a whole, not stripped to "12", so "80" stays.
        edit->selectAll();
        edit->insert(QStringLiteral("12ab")); // pasting letters is refused too
        QCOMPARE(edit->text(), QStringLiteral("80"));
        // Only the ASCII digits 0 to 9 are taken. A character that Unicode classes as a digit in
        // another script is refused.
        edit->insert(QStringLiteral("\u0663")); // a digit of another script is no decimal digit here
        QCOMPARE(edit->text(), QStringLiteral("80"));
    }

    // A port field that is empty or outside 1 to 65535: refused naming the field, nothing stored.
    void badPortIsRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Shared message parts. The field's text goes between prefix and suffix, so "0" gives "The
        // SMTP server's \"Port\" field holds 0, which is not a port: use a number from 1 to
        // 65535."
        const QString smtp = QStringLiteral("The SMTP server's \"Port\" field holds ");
        const QString server = QStringLiteral("The field \"Enable Server on port\" holds ");
        const QString range = QStringLiteral(", which is not a port: use a number from 1 to 65535.");
        // An empty field is expected to give a different message, about an integer value, instead
        // of the range message.
        QTest::newRow("SMTP port empty") << QStringLiteral("edSMTPport") << int(TfrmOptions::EmailServerPage) << QString()
                                         << QStringLiteral("'' is not a valid integer value");
        QTest::newRow("server port empty") << QStringLiteral("edtWSPort") << int(TfrmOptions::ServerPage) << QString()
                                           << QStringLiteral("'' is not a valid integer value");
        QTest::newRow("SMTP port 0") << QStringLiteral("edSMTPport") << int(TfrmOptions::EmailServerPage)
                                     << QStringLiteral("0") << smtp + QStringLiteral("0") + range;
        // One above the largest port number, 65535.
        QTest::newRow("server port 65536") << QStringLiteral("edtWSPort") << int(TfrmOptions::ServerPage)
                                           << QStringLiteral("65536") << server + QStringLiteral("65536") + range;
        QTest::newRow("server port 70000") << QStringLiteral("edtWSPort") << int(TfrmOptions::ServerPage)
                                           << QStringLiteral("70000") << server + QStringLiteral("70000") + range;
    }
    void badPortIsRefused()
    {
        QFETCH(QString, field);
        QFETCH(int, page);
        QFETCH(QString, text);
        QFETCH(QString, message);
        TSetup setup;
        const QByteArray before = setup.fileText();
        TfrmOptions& dialog = setup.open();
        // A second, valid field is changed as well, to show that a refused OK takes none of the
        // typed values, not just the bad one.
        setup.find<QLineEdit>(QStringLiteral("edSMTPserver"))->setText(QStringLiteral("changed"));
        setup.find<QLineEdit>(field)->setText(text);
        setup.ask.answer(MessageResult::Ok);
        setup.click(QStringLiteral("btnOK"));
        QCOMPARE(setup.ask.asked().size(), 1);
        QCOMPARE(setup.ask.asked()[0].text, message);
        QCOMPARE(setup.ask.asked()[0].flags, MessageFlags::Error);
        // Result 0, the value of QDialog::Rejected, means OK did not accept.
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(dialog.currentPage(), page);
        // The dialog switches to the page holding the bad field and focuses it, so the operator
        // lands on the value to correct.
        QCOMPARE(dialog.focusWidget(), setup.find<QLineEdit>(field));
        QCOMPARE(setup.fileText(), before);
        // The changed server name never reached memory; it keeps the empty value it had before the
        // dialog opened.
        QCOMPARE(setup.settings.smtpServer, QByteArray());
    }

    // OK whose save fails (a full disk): the settings in memory keep their values, so neither a
    // Cancel nor the next save that succeeds takes what was typed.
    void failedSaveChangesNothingInMemory()
    {
        TSetup setup;
        const TSettings before = setup.settings;
        const QByteArray fileBefore = setup.fileText();
        TfrmOptions& dialog = setup.open();
        setup.find<QLineEdit>(QStringLiteral("edSMTPserver"))->setText(QStringLiteral("typed.example.org"));
        setup.find<QLineEdit>(QStringLiteral("edtWSPort"))->setText(QStringLiteral("8080"));
        setup.ask.answer(MessageResult::Ok);
        // Runs only the OK click under a small file size limit, so the save cannot complete. The
        // limit is lifted again afterwards.
        test::WithFileSizeLimit(64, [&] { setup.click(QStringLiteral("btnOK")); });
        QCOMPARE(setup.ask.asked().size(), 1);
        // The failed save is reported as one message captioned "Error".
        QCOMPARE(setup.ask.asked()[0].caption, QStringLiteral("Error"));
        // Either state is accepted: the dialog is still shown, or it never reached an accepted
        // result.
        QVERIFY(dialog.isVisible() || dialog.result() == 0);
        QCOMPARE(differingValues(setup.settings, before), QStringList());
        // The file must be byte for byte as before, with no partly written settings left behind.
        QCOMPARE(setup.fileText(), fileBefore);

        setup.click(QStringLiteral("btnCancel"));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Saving the untouched settings must not bring in "typed.example.org" or 8080. The file
        // keeps the values held at setup: an empty server and port 9777.
        setup.settings.save(setup.store); // the next save, as the program makes at its end
        QCOMPARE(setup.fileValue(QStringLiteral("Email"), QStringLiteral("smtpServer")), std::optional<QString>(QString()));
        QCOMPARE(setup.fileValue(QStringLiteral("Web Server"), QStringLiteral("webServerPort")),
                 std::optional<QString>(QStringLiteral("9777")));
    }

    void md5WithoutToolFileStaysOpen_data()
    {
        QTest::addColumn<QString>("location");
        // Covers an empty path, a path to nothing and an existing folder. A folder is expected to
        // count as no file.
        QTest::newRow("empty") << QString();
        QTest::newRow("missing file") << QStringLiteral("/nowhere/htpasswd");
        QTest::newRow("a folder") << QStringLiteral("/tmp");
    }
    void md5WithoutToolFileStaysOpen()
    {
        QFETCH(QString, location);
        TSetup setup;
        const QByteArray before = setup.fileText();
        TfrmOptions& dialog = setup.open();
        // Starts on the Passwords page to show that the failure moves the dialog to the General
        // page, where the path field is.
        dialog.showPage(TfrmOptions::PasswordsPage);
        setup.find<QCheckBox>(QStringLiteral("chkUseMD5pass"))->setChecked(true);
        setup.find<QLineEdit>(QStringLiteral("txtApacheLocation"))->setText(location);
        setup.ask.answer(MessageResult::Ok);
        setup.click(QStringLiteral("btnOK"));
        QCOMPARE(setup.ask.asked().size(), 1);
        // The location goes into the text as typed, even when empty, which gives "File  does not
        // exist." with two spaces.
        QCOMPARE(setup.ask.asked()[0].text, QStringLiteral("File ") + location + QStringLiteral(" does not exist."));
        QCOMPARE(setup.ask.asked()[0].caption, QStringLiteral("Error setting up MD5 encryption"));
        QCOMPARE(setup.ask.asked()[0].flags, MessageFlags::Error);
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(dialog.currentPage(), int(TfrmOptions::GeneralPage));
        auto* path = setup.find<QLineEdit>(QStringLiteral("txtApacheLocation"));
        QCOMPARE(dialog.focusWidget(), path);
        // The whole path is selected, so typing replaces it.
        QCOMPARE(path->selectedText(), location);
        QCOMPARE(setup.fileText(), before);

        // With a file there, OK goes through.
        const QString tool = setup.folders.path(QStringLiteral("htpasswd"));
        QFile file(tool);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        path->setText(tool);
        setup.click(QStringLiteral("btnOK"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(setup.fileValue(QStringLiteral("General"), QStringLiteral("useMD5pass")), std::optional<QString>("1"));
    }

    void md5ClickLooksForTheTool_data()
    {
        // "existing" uses a file outside the searched folder; "missing" uses a path under a folder
        // never created.
        QTest::addColumn<QString>("configured"); // "", "existing" (a file in the field) or "missing"
        QTest::addColumn<bool>("inFolder");      // a tool lies in the searched folder
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("warned");

        // A missing configured file is treated like an empty field: the search runs and its result
        // replaces the field.
        QTest::newRow("found") << "" << true << kHtpasswdFoundStatus << false;
        QTest::newRow("field names a missing file, found") << "missing" << true << kHtpasswdFoundStatus << false;
        QTest::newRow("not found") << "" << false << kHtpasswdNotFoundStatus << true;
        // When the field already names an existing file, no search runs, the status label stays
        // empty and the field is kept.
        QTest::newRow("field names a file: no search") << "existing" << false << "" << false;
    }
    void md5ClickLooksForTheTool()
    {
        QFETCH(QString, configured);
        QFETCH(bool, inFolder);
        QFETCH(QString, status);
        QFETCH(bool, warned);

        TSetup setup;
        // A private folder is handed to setToolFolders below, so the search looks only there.
        const QString folder = setup.folders.path(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(folder));
        const QString tool = folder + QStringLiteral("/htpasswd");
        if (inFolder) {
            QFile file(tool);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file is marked executable for its owner, as an installed tool would be.
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        }
        const QString existing = setup.folders.path(QStringLiteral("mine-htpasswd"));
        QFile mine(existing);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.setPermissions(mine.permissions() | QFileDevice::ExeOwner);
        mine.close();
        // Maps the row's word to the text placed in the location field before the click.
        const QString start = configured == QLatin1String("existing") ? existing
                              : configured == QLatin1String("missing") ? setup.folders.path(QStringLiteral("gone/htpasswd"))
                                                                       : QString();

        TfrmOptions& dialog = setup.open();
        // Must come before the click, which is what triggers the search.
        dialog.setToolFolders({ folder });
        auto* location = setup.find<QLineEdit>(QStringLiteral("txtApacheLocation"));
        location->setText(start);
        if (warned)
            setup.ask.answer(MessageResult::Ok);
        // A real click on the check box starts the search; setChecked alone is not what this test
        // exercises.
        QTest::mouseClick(setup.find<QCheckBox>(QStringLiteral("chkUseMD5pass")), Qt::LeftButton);

        // Every queued answer was used, so the warning queued for the not-found row was really
        // shown.
        QVERIFY(setup.ask.scriptUsedUp());
        QCOMPARE(setup.ask.asked().size(), warned ? 1 : 0);
        if (warned) {
            QCOMPARE(setup.ask.asked()[0].caption, QStringLiteral("Could not find Apache"));
            QCOMPARE(setup.ask.asked()[0].flags, MessageFlags::Warning);
        }
        QCOMPARE(setup.find<QLabel>(QStringLiteral("lblHTPfoundstatus"))->text(), status);
        // When a tool is found, its path replaces the field, even over a configured missing path.
        // Otherwise the field keeps its start text.
        QCOMPARE(location->text(), inFolder ? tool : start);
    }

    void unlockShowsTheAdvancedPanel()
    {
        TSetup setup;
        TfrmOptions& dialog = setup.open();
        // The dialog must be shown, because isVisible() is false for every child of a window that
        // was never shown.
        dialog.show();
        auto* unlock = setup.find<QPushButton>(QStringLiteral("btnUnlockMD5"));
        auto* wait = setup.find<QLineEdit>(QStringLiteral("txtMD5waittime"));
        QVERIFY(unlock->isVisible());
        QVERIFY(!wait->isVisible());
        QTest::mouseClick(unlock, Qt::LeftButton);
        QVERIFY(!unlock->isVisible());
        QVERIFY(wait->isVisible());
        // The wait field is expected to read 200 once revealed.
        QCOMPARE(wait->text(), QStringLiteral("200"));
    }

    void examplesFollowPortAndKey()
    {
        TSetup setup;
        setup.open();
        // The port is set with setText and the key is typed with keyClicks. The examples must
        // follow both kinds of change.
        setup.find<QLineEdit>(QStringLiteral("edtWSPort"))->setText(QStringLiteral("8080"));
        auto* key = setup.find<QLineEdit>(QStringLiteral("txtWebAuthKey"));
        key->clear();
        QTest::keyClicks(key, QStringLiteral("K9"));
        QCOMPARE(setup.find<QLabel>(QStringLiteral("pwsendUrl"))->text(),
                 QStringLiteral("http://192.168.1.5:8080/sendpassword?toemail=xxx&authkey=K9"));
        // The manager label holds rich text, so only the visible link text between the tags is
        // checked.
        QVERIFY(setup.find<QLabel>(QStringLiteral("lnkManagerHome"))->text()
                    .contains(QStringLiteral(">http://192.168.1.5:8080/manager?authkey=K9<")));
        QCOMPARE(setup.find<QPlainTextEdit>(QStringLiteral("lblAddAccount"))->toPlainText(),
                 QStringLiteral("http://192.168.1.5:8080/newaccount?username=XXX&password=XXX&realname=XXX&notes=XXX"
                                "&email=XXX&acctEnabled=1&publish=1&authkey=K9"));
        QCOMPARE(setup.find<QPlainTextEdit>(QStringLiteral("lblEditAccount"))->toPlainText(),
                 QStringLiteral("http://192.168.1.5:8080/updateuser?username=XXX&password=XXX&realname=XXX&notes=XXX"
                                "&email=XXX&acctEnabled=1&publish=1&authkey=K9"));

        QUrl opened;
        // Replaces the opener so the URL is recorded instead of being opened.
        setup.dialog->setUrlOpener([&](const QUrl& url) { opened = url; });
        // Emitted with an empty link. The dialog must build the manager URL from the fields, not
        // from the signal's argument.
        emit setup.find<QLabel>(QStringLiteral("lnkManagerHome"))->linkActivated(QString());
        QCOMPARE(opened, QUrl(QStringLiteral("http://192.168.1.5:8080/manager?authkey=K9")));
    }

    // The Help link opens an existing page below the program folder for each page and message tab.
    void helpPages_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("anchor");
        // Only page 2 uses the tab index and an anchor. The other rows set tab 0 and expect no
        // fragment.
        QTest::newRow("General") << 0 << 0 << "help/settingsgeneral.html" << QString();
        QTest::newRow("Email Server") << 1 << 0 << "help/settingsemail.html" << QString();
        QTest::newRow("Welcome Message") << 2 << 0 << "help/settingsemailmessage.html" << "welcome";
        QTest::newRow("Forgotten Password") << 2 << 1 << "help/settingsemailmessage.html" << "password";
        QTest::newRow("Payment Reminder") << 2 << 2 << "help/settingsemailmessage.html" << "reminder";
        QTest::newRow("Payment Complete") << 2 << 3 << "help/settingsemailmessage.html" << "paymentcomplete";
        QTest::newRow("Passwords") << 3 << 0 << "help/settingspassword.html" << QString();
        QTest::newRow("Bramik Server") << 4 << 0 << "help/settingswebserver.html" << QString();
    }
    void helpPages()
    {
        QFETCH(int, page);
        QFETCH(int, tab);
        QFETCH(QString, file);
        QFETCH(QString, anchor);
        TSetup setup;
        TfrmOptions& dialog = setup.open();
        // Selecting the list row is enough to change the page; showPage is not used here.
        dialog.findChild<QListWidget*>(QStringLiteral("lstPages"))->setCurrentRow(page);
        // The message tab is set on every row, so the pages other than 2 must ignore it.
        setup.find<QTabWidget>(QStringLiteral("tabsEmailMessages"))->setCurrentIndex(tab);
        QUrl opened;
        dialog.setUrlOpener([&](const QUrl& url) { opened = url; });
        emit setup.find<QLabel>(QStringLiteral("lblHelp"))->linkActivated(QStringLiteral("help"));
        // The link opens a local file: the program folder plus the page's help file, with the
        // tab's anchor as the fragment.
        QCOMPARE(opened.toLocalFile(), programFolder() + file);
        QCOMPARE(opened.fragment(), anchor);
        QFile page0(opened.toLocalFile());
        QVERIFY2(page0.open(QIODevice::ReadOnly), qPrintable(opened.toLocalFile()));
        // The anchor must exist as an id attribute in the page, so the link lands on that section.
        if (!anchor.isEmpty())
            QVERIFY(page0.readAll().contains(("id=\"" + anchor + "\"").toUtf8()));
    }

    void pageListAndFocus_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("focused");
        // There is no row for page 4; only its list entry is checked below.
        QTest::newRow("General") << 0 << "chkConfirmOnExit";
        QTest::newRow("Email Server") << 1 << "edSMTPserver";
        QTest::newRow("Email Messages") << 2 << "edDefaultEmailSubject";
        QTest::newRow("Passwords") << 3 << "cboPasswordFormat";
    }
    void pageListAndFocus()
    {
        QFETCH(int, page);
        QFETCH(QString, focused);
        TSetup setup;
        TfrmOptions& dialog = setup.open();
        auto* list = setup.find<QListWidget>(QStringLiteral("lstPages"));
        // The list has five pages, the last one labelled "Bramik Server".
        QCOMPARE(list->count(), 5);
        QCOMPARE(list->item(4)->text(), QStringLiteral("Bramik Server"));
        // showPage keeps the list row and the stacked page in step and focuses the page's first
        // field.
        dialog.showPage(page);
        QCOMPARE(list->currentRow(), page);
        QCOMPARE(setup.find<QStackedWidget>(QStringLiteral("pcOptions"))->currentIndex(), page);
        QCOMPARE(dialog.focusWidget()->objectName(), focused);
    }

    // The main window's way in: save first, the dialog on the asked page, load again afterwards.
    void runSavesBeforeAndReloadsAfter()
    {
        TSetup setup;
        setup.settings.smtpServer = "before.example.org"; // not yet in the file
        int shownPage = -1;
        // Run blocks in the dialog's modal loop. This zero-delay timer fires inside that loop,
        // finds the dialog as the active modal widget, types into it and cancels.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            shownPage = dialog->currentPage();
            dialog->findChild<QLineEdit*>(QStringLiteral("edSMTPserver"))->setText(QStringLiteral("typed"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
        });
        // Run is expected to save the settings before showing the dialog, which puts
        // "before.example.org" in the file even though the dialog is cancelled, and to load them
        // again afterwards, so the typed text stays out of memory.
        const int result = TfrmOptions::Run(setup.settings, setup.store, setup.ask, QStringLiteral("10.0.0.1"),
                                            programFolder(), nullptr, TfrmOptions::EmailServerPage);
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(shownPage, int(TfrmOptions::EmailServerPage));
        QCOMPARE(setup.settings.smtpServer, QByteArray("before.example.org"));
        QCOMPARE(setup.fileValue(QStringLiteral("Email"), QStringLiteral("smtpServer")),
                 std::optional<QString>("before.example.org"));
    }
};

// Creates the QApplication that the widget tests need and runs every private slot along with its
// data rows.
QTEST_MAIN(TestFrmOptions)
#include "tst_frmoptions.moc"
