// The account dialog in add and edit mode, driven through its controls.
#include "accounts/ui/TfrmEditUser.h"
#include "support/ScriptedAsk.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using namespace bramik;

namespace {

// Finds a child control by object name and stops the whole run with qFatal when none exists, so a
// renamed control fails loudly instead of crashing on a null pointer.
template <typename T> T* control(QWidget& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// An account whose password and email derive from its name and whose notes hold a CR LF break, so
// a later comparison can rebuild the expected account by calling this again.
TUser account(const QByteArray& name, const QByteArray& realName = {})
{
    TUser u;
    u.setUserName(name);
    u.setPassword("pw-" + name);
    u.setRealName(realName);
    u.setEmail(name + "@example.org");
    u.setNotes("line one\r\nline two");
    u.enabled = true;
    u.created = 45000.25;
    return u;
}

} // namespace

class TestFrmEditUser : public QObject {
    Q_OBJECT
private slots:
    void addModeStartsFromTheSettings_data()
    {
        QTest::addColumn<bool>("alwaysMakePass");
        QTest::addColumn<bool>("newAccountsOn");
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QString>("passwordShape");
        // With alwaysMakePass off the password stays empty, whatever the pattern.
        QTest::newRow("no password, switched off") << false << false << QByteArray("aaAa$a#") << QString("^$");
        // Each pattern character picks a class, a lowercase, A uppercase, $ one of the listed
        // signs, # a digit, and the regex checks every position in turn.
        QTest::newRow("default pattern, switched on")
            << true << true << QByteArray("aaAa$a#")
            << QString(R"(^[a-z][a-z][A-Z][a-z][~!@#$%^&*()_+\-=][a-z][0-9]$)");
        // Other characters are copied as they stand, so "x-##" yields x, a hyphen and two digits.
        QTest::newRow("literal characters keep their places") << true << false << QByteArray("x-##") << QString("^x-[0-9]{2}$");
        // An empty pattern gives an empty password even with alwaysMakePass on.
        QTest::newRow("empty pattern") << true << true << QByteArray() << QString("^$");
    }
    void addModeStartsFromTheSettings()
    {
        QFETCH(bool, alwaysMakePass);
        QFETCH(bool, newAccountsOn);
        QFETCH(QByteArray, pattern);
        QFETCH(QString, passwordShape);
        TUserList users;
        TSettings settings;
        settings.alwaysMakePass = alwaysMakePass;
        settings.newAccountsOn = newAccountsOn;
        settings.RandomPassFormat = pattern;
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        dialog.startAdd();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Add New User"));
        const QString password = control<QLineEdit>(dialog, "edPassword")->text();
        QVERIFY2(QRegularExpression(passwordShape).match(password).hasMatch(), qPrintable(password));
        QCOMPARE(control<QCheckBox>(dialog, "chkHasAccess")->isChecked(), newAccountsOn);
        QCOMPARE(control<QLineEdit>(dialog, "edUsername")->text(), QString());
        // A generated password alone does not enable OK, which also needs a user name.
        QVERIFY(!control<QPushButton>(dialog, "btnOK")->isEnabled()); // no user name yet
    }

    void randomButtonReplacesThePassword()
    {
        TUserList users;
        TSettings settings;
        // Twelve $ give twelve signs; the click replaces text already typed and does not need
        // startAdd to have run.
        settings.RandomPassFormat = "$$$$$$$$$$$$";
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        auto* password = control<QLineEdit>(dialog, "edPassword");
        password->setText("typed");
        control<QToolButton>(dialog, "btnRandomPass")->click();
        QVERIFY(QRegularExpression(R"(^[~!@#$%^&*()_+\-=]{12}$)").match(password->text()).hasMatch());
        QCOMPARE(control<QToolButton>(dialog, "btnRandomPass")->toolTip(), QStringLiteral("Generate a random password"));
    }

    void okNeedsUserNameAndPassword_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("both") << "ann" << "pw" << true;
        QTest::newRow("no password") << "ann" << "" << false;
        QTest::newRow("no user name") << "" << "pw" << false;
        // Only emptiness is checked: a single blank in each field enables OK.
        QTest::newRow("blanks count as text") << " " << " " << true;
    }
    void okNeedsUserNameAndPassword()
    {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QFETCH(bool, enabled);
        TUserList users;
        TSettings settings;
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        dialog.startAdd(); // a generated password is in place
        control<QLineEdit>(dialog, "edUsername")->setText(userName);
        control<QLineEdit>(dialog, "edPassword")->setText(password);
        QCOMPARE(control<QPushButton>(dialog, "btnOK")->isEnabled(), enabled);
    }

    void okInAddModeAppendsTheAccount()
    {
        TUserList users;
        users.Append(account("first"));
        TSettings settings;
        settings.newAccountsOn = false;
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        dialog.startAdd();
        // 300 typed characters are stored as the first 255 bytes, and the password with a
        // non-ASCII letter is stored as UTF-8.
        control<QLineEdit>(dialog, "edUsername")->setText(QString(300, QLatin1Char('u')));
        control<QLineEdit>(dialog, "edPassword")->setText(QStringLiteral("s\u00e9cret"));
        control<QLineEdit>(dialog, "edName")->setText(QStringLiteral("Ann Example"));
        control<QLineEdit>(dialog, "edEmail")->setText(QStringLiteral("ann@example.org"));
        // The memo's LF line break is stored as CR LF.
        control<QPlainTextEdit>(dialog, "memNotes")->setPlainText(QStringLiteral("paid\nrenew in May"));
        control<QCheckBox>(dialog, "chkHasAccess")->setChecked(true);
        // created must fall between the day numbers read just before and just after the click.
        const double before = Now();
        control<QPushButton>(dialog, "btnOK")->click();
        const double after = Now();

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(users.Count(), 2);
        const TUser& added = users.Item(1);
        QCOMPARE(added.userName(), QByteArray(255, 'u'));
        QCOMPARE(added.password(), QByteArray("s\xC3\xA9" "cret"));
        QCOMPARE(added.realName(), QByteArray("Ann Example"));
        QCOMPARE(added.email(), QByteArray("ann@example.org"));
        QCOMPARE(added.notes(), QByteArray("paid\r\nrenew in May"));
        QVERIFY(added.enabled);
        QVERIFY(added.created >= before && added.created <= after);
        QCOMPARE(users.Item(0), account("first"));
        // A valid new account is added without any message box.
        QVERIFY(ask.asked().isEmpty());
    }

    void editModeWritesBackAndKeepsCreated()
    {
        TUserList users;
        users.Append(account("first"));
        users.Append(account("bob", "Bob Builder"));
        TSettings settings;
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        // Edit mode fills every control from account 1 and shows the notes' CR LF as a single LF;
        // the title uses the user name.
        dialog.startEdit(1);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit bob"));
        QCOMPARE(control<QLineEdit>(dialog, "edUsername")->text(), QStringLiteral("bob"));
        QCOMPARE(control<QLineEdit>(dialog, "edPassword")->text(), QStringLiteral("pw-bob"));
        QCOMPARE(control<QLineEdit>(dialog, "edName")->text(), QStringLiteral("Bob Builder"));
        QCOMPARE(control<QLineEdit>(dialog, "edEmail")->text(), QStringLiteral("bob@example.org"));
        QCOMPARE(control<QPlainTextEdit>(dialog, "memNotes")->toPlainText(), QStringLiteral("line one\nline two"));
        QVERIFY(control<QCheckBox>(dialog, "chkHasAccess")->isChecked());
        QVERIFY(control<QPushButton>(dialog, "btnOK")->isEnabled());

        // "First" differs from account 0's "first" only in letter case, so the rename is accepted;
        // created stays 45000.25 and account 0 is untouched.
        control<QLineEdit>(dialog, "edUsername")->setText(QStringLiteral("First")); // letter case counts
        control<QLineEdit>(dialog, "edEmail")->clear();
        control<QCheckBox>(dialog, "chkHasAccess")->setChecked(false);
        control<QPushButton>(dialog, "btnOK")->click();

        QCOMPARE(users.Count(), 2);
        const TUser& edited = users.Item(1);
        QCOMPARE(edited.userName(), QByteArray("First"));
        QCOMPARE(edited.email(), QByteArray());
        QCOMPARE(edited.realName(), QByteArray("Bob Builder"));
        QCOMPARE(edited.notes(), QByteArray("line one\r\nline two"));
        QVERIFY(!edited.enabled);
        QCOMPARE(edited.created, 45000.25);
        QCOMPARE(users.Item(0), account("first"));
    }

    void cancelChangesNothing_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Esc key") << true;
    }
    void cancelChangesNothing()
    {
        QFETCH(bool, byEscape);
        TUserList users;
        users.Append(account("bob"));
        TSettings settings;
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        dialog.startEdit(0);
        dialog.show();
        control<QLineEdit>(dialog, "edUsername")->setText(QStringLiteral("changed"));
        control<QLineEdit>(dialog, "edPassword")->setText(QStringLiteral("changed"));
        // Esc goes to a line edit inside the dialog and must still reject the dialog, just as the
        // Cancel button does.
        if (byEscape)
            QTest::keyClick(control<QLineEdit>(dialog, "edName"), Qt::Key_Escape);
        else
            control<QPushButton>(dialog, "btnCancel")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        // The typed user name and password reach no account.
        QCOMPARE(users.Count(), 1);
        QCOMPARE(users.Item(0), account("bob"));
    }

    void enterMovesToTheNextField_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("user name") << "edUsername" << "edPassword";
        QTest::newRow("password") << "edPassword" << "edName";
        QTest::newRow("name") << "edName" << "edEmail";
        QTest::newRow("email") << "edEmail" << "memNotes";
    }
    void enterMovesToTheNextField()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        TUserList users;
        users.Append(account("bob"));
        TSettings settings;
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        dialog.startEdit(0); // OK is enabled and the default button
        dialog.show();
        // Key clicks need the window to be active, so the test waits for it before focusing the
        // field.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget* field = dialog.findChild<QWidget*>(from);
        field->setFocus();
        // Return moves focus to the next field instead of pressing the default OK button, which
        // would accept and hide the dialog.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dialog.findChild<QWidget*>(to));
        QVERIFY(dialog.isVisible()); // the key went no further than the field
        QCOMPARE(users.Item(0), account("bob"));
    }

    void unstorableUserNameIsRefused_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("reason");
        // Each row is refused for a different reason, whose text must appear in the warning: a
        // line break anywhere, a leading %, a colon, or a name already in the list.
        QTest::newRow("LF inside") << QStringLiteral("ali\nce") << QStringLiteral("line break");
        QTest::newRow("CR at the end") << QStringLiteral("alice\r") << QStringLiteral("line break");
        QTest::newRow("settings marker first") << QStringLiteral("%fullHost") << QStringLiteral("begin with \"%\"");
        QTest::newRow("colon") << QStringLiteral("ali:ce") << QStringLiteral("cannot contain \":\"");
        QTest::newRow("another account's name") << QStringLiteral("bob") << QStringLiteral("\"bob\" is taken");
    }
    void unstorableUserNameIsRefused()
    {
        QFETCH(QString, userName);
        QFETCH(QString, reason);
        TUserList users;
        users.Append(account("bob"));
        TSettings settings;
        test::TScriptedAsk ask;
        // One Ok answer is scripted for the single warning expected.
        ask.answer(MessageResult::Ok);
        TfrmEditUser dialog(users, settings, ask);
        dialog.startAdd();
        dialog.show();
        control<QLineEdit>(dialog, "edUsername")->setText(userName);
        // The line edit takes the text unchanged, so the refusal comes from OK and not from the
        // control.
        QCOMPARE(control<QLineEdit>(dialog, "edUsername")->text(), userName);
        control<QPushButton>(dialog, "btnOK")->click();

        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked().front().caption, QStringLiteral("Invalid user name"));
        QVERIFY(ask.asked().front().text.contains(reason));
        QCOMPARE(ask.asked().front().flags, MessageFlags::Warning);
        QVERIFY(dialog.isVisible());
        QCOMPARE(users.Count(), 1);

        // After the warning the dialog stays open and the list is unchanged; "Bob" then differs
        // from "bob" only in case and is added.
        control<QLineEdit>(dialog, "edUsername")->setText(QStringLiteral("Bob")); // letter case counts
        control<QPushButton>(dialog, "btnOK")->click();
        QCOMPARE(users.Count(), 2);
        QCOMPARE(users.Item(1).userName(), QByteArray("Bob"));
    }

    // Renaming to another account's name is refused; keeping its own name is not, even when the
    // project already holds it twice or it holds a colon.
    void renameChecksOtherAccounts_data()
    {
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<int>("edited");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("refused");
        QTest::newRow("to another's name") << QByteArrayList { "alice", "bob" } << 1 << QStringLiteral("alice") << true;
        QTest::newRow("to a new name") << QByteArrayList { "alice", "bob" } << 1 << QStringLiteral("bert") << false;
        QTest::newRow("kept, held twice") << QByteArrayList { "bob", "bob" } << 1 << QStringLiteral("bob") << false;
        QTest::newRow("kept, with a colon") << QByteArrayList { "a:b" } << 0 << QStringLiteral("a:b") << false;
    }
    void renameChecksOtherAccounts()
    {
        QFETCH(QByteArrayList, names);
        QFETCH(int, edited);
        QFETCH(QString, newName);
        QFETCH(bool, refused);
        TUserList users;
        for (const QByteArray& name : names)
            users.Append(account(name));
        const TUserList before = users;
        TSettings settings;
        test::TScriptedAsk ask;
        // An answer is scripted only when a warning is expected, and scriptUsedUp then checks that
        // exactly the expected answers were consumed.
        if (refused)
            ask.answer(MessageResult::Ok);
        TfrmEditUser dialog(users, settings, ask);
        dialog.startEdit(edited);
        dialog.show();
        control<QLineEdit>(dialog, "edUsername")->setText(newName);
        control<QLineEdit>(dialog, "edName")->setText(QStringLiteral("changed"));
        control<QPushButton>(dialog, "btnOK")->click();
        QVERIFY(ask.scriptUsedUp());
        QCOMPARE(dialog.isVisible(), refused);
        if (refused) {
            QVERIFY(ask.asked().front().text.contains(QStringLiteral("is taken")));
            // A refused rename leaves the whole account as it was, including the real name typed
            // alongside.
            QCOMPARE(users.Item(edited), before.Item(edited));
        } else {
            QCOMPARE(users.Item(edited).userName(), newName.toUtf8());
            QCOMPARE(users.Item(edited).realName(), QByteArray("changed"));
        }
    }

    // Texts that are not UTF-8 (projects made on Windows): shown as Windows-1252, a field the
    // operator does not edit keeps its bytes, what is typed is stored as UTF-8.
    void textsThatAreNotUtf8_data()
    {
        QTest::addColumn<QString>("edit"); // the control whose text is changed
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("notes");
        // Untouched fields keep their original bytes; the edited control is stored whole as UTF-8,
        // so its earlier letters are re-encoded too.
        QTest::newRow("nothing edited") << QString() << QByteArray("M\xFCller") << QByteArray("p\xE4ss")
                                        << QByteArray("Gr\xFC\xDF" "e\r\nline two");
        QTest::newRow("only the notes") << QStringLiteral("memNotes") << QByteArray("M\xFCller") << QByteArray("p\xE4ss")
                                        << QByteArray("Gr\xC3\xBC\xC3\x9F" "e\r\nline two, more");
        QTest::newRow("the user name") << QStringLiteral("edUsername") << QByteArray("M\xC3\xBCller, more")
                                       << QByteArray("p\xE4ss") << QByteArray("Gr\xFC\xDF" "e\r\nline two");
        QTest::newRow("the password") << QStringLiteral("edPassword") << QByteArray("M\xFCller")
                                      << QByteArray("p\xC3\xA4ss, more") << QByteArray("Gr\xFC\xDF" "e\r\nline two");
    }
    void textsThatAreNotUtf8()
    {
        QFETCH(QString, edit);
        QFETCH(QByteArray, userName);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, notes);
        TUserList users;
        TUser u = account("M\xFCller", "J\xFCrgen");
        u.setPassword("p\xE4ss");
        u.setNotes("Gr\xFC\xDF" "e\r\nline two");
        users.Append(u);
        TSettings settings;
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        dialog.startEdit(0);
        // The title and the controls show the same decoded text, whichever field is edited later.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit M\u00FCller"));
        QCOMPARE(control<QLineEdit>(dialog, "edUsername")->text(), QStringLiteral("M\u00FCller"));
        QCOMPARE(control<QLineEdit>(dialog, "edPassword")->text(), QStringLiteral("p\u00E4ss"));
        QCOMPARE(control<QPlainTextEdit>(dialog, "memNotes")->toPlainText(), QStringLiteral("Gr\u00FC\u00DFe\nline two"));
        if (edit == QLatin1String("memNotes")) {
            auto* memo = control<QPlainTextEdit>(dialog, "memNotes");
            // The notes are extended by inserting at the cursor and the other fields by replacing
            // their text; both count as an edit.
            memo->moveCursor(QTextCursor::End);
            memo->insertPlainText(QStringLiteral(", more"));
        } else if (!edit.isEmpty()) {
            auto* field = control<QLineEdit>(dialog, edit.toLatin1().constData());
            field->setText(field->text() + QStringLiteral(", more"));
        }
        control<QPushButton>(dialog, "btnOK")->click();
        QVERIFY(ask.asked().isEmpty());
        QCOMPARE(users.Item(0).userName(), userName);
        QCOMPARE(users.Item(0).password(), password);
        QCOMPARE(users.Item(0).notes(), notes);
        // The real name is never edited, so it keeps its original bytes in every row.
        QCOMPARE(users.Item(0).realName(), QByteArray("J\xFCrgen"));
    }

    void notesKeepAt255Bytes()
    {
        TUserList users;
        TSettings settings;
        test::TScriptedAsk ask;
        TfrmEditUser dialog(users, settings, ask);
        dialog.startAdd();
        auto* notes = control<QPlainTextEdit>(dialog, "memNotes");
        // 253 bytes, then a line break: CR LF would make 255, a further letter 256.
        notes->setPlainText(QString(253, QLatin1Char('n')));
        notes->moveCursor(QTextCursor::End);
        QTest::keyClick(notes, Qt::Key_Return);
        QCOMPARE(notes->toPlainText(), QString(253, QLatin1Char('n')) + QLatin1Char('\n'));
        // All three typed letters are refused, since each would take the stored notes past 255
        // bytes.
        QTest::keyClicks(notes, "xyz");
        QCOMPARE(notes->toPlainText(), QString(253, QLatin1Char('n')) + QLatin1Char('\n'));
        // A line break that would not fit whole is not kept in half.
        notes->setPlainText(QString(254, QLatin1Char('n')) + QStringLiteral("\nmore"));
        // 254 letters plus CR LF would be 256 bytes, so the break and everything after it are
        // dropped.
        QCOMPARE(notes->toPlainText(), QString(254, QLatin1Char('n')));

        control<QLineEdit>(dialog, "edUsername")->setText(QStringLiteral("ann"));
        notes->setPlainText(QStringLiteral("a\nb"));
        control<QPushButton>(dialog, "btnOK")->click();
        // Saving turns the memo's LF into CR LF.
        QCOMPARE(users.Item(0).notes(), QByteArray("a\r\nb"));
    }
};

// QTEST_MAIN rather than the guiless form used by the model tests, since the dialog needs a widget
// application.
QTEST_MAIN(TestFrmEditUser)
#include "tst_frmedituser.moc"
