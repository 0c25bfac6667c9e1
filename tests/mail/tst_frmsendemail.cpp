/*
 * Drives the send-mail dialog without showing it against a local SMTP server, reaching its
 * controls by object name through TDialog and answering its message boxes with a scripted ask
 * object. The tests cover the opening state, a full send to enabled accounts, cancelling and
 * closing while an error box is up mid-run, the missing-SMTP path through the static Open, and a
 * refused recipient. Results are checked as soon as mouseClick returns, so the mailing is expected
 * to finish within the click, and the whileAsking hook is where a test acts while a mailing is
 * under way.
 */
#include "accounts/TUserList.h"
#include "base/Settings.h"
#include "mail/ui/TfrmSendEmail.h"
#include "support/ScriptedAsk.h"
#include "support/SmtpServer.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace bramik;
using test::TScriptedAsk;
using test::TSmtpServer;

namespace {

// The second account is disabled; each password is the name plus "-pw", so a filled-in body shows
// whose password it carries.
TUserList threeAccounts()
{
    TUserList users;
    const struct { const char* name; const char* email; bool enabled; } rows[] = {
        {"alice", "alice@example.com", true}, {"bob", "bob@example.com", false}, {"carol", "carol@example.com", true}};
    for (const auto& row : rows) {
        TUser u;
        u.setUserName(row.name);
        u.setPassword(QByteArray(row.name) + "-pw");
        u.setEmail(row.email);
        u.enabled = row.enabled;
        users.Append(u);
    }
    return users;
}

// Points SMTP at the local server; the sender address reappears in the MAIL FROM line of the
// transcript.
TSettings settingsFor(const TSmtpServer& server)
{
    TSettings settings;
    settings.smtpServer = "127.0.0.1";
    settings.smtpPort = server.port();
    settings.myEmail = "office@example.com";
    return settings;
}

// Looks widgets up by object name on every call; a missing name stops the whole run through qFatal
// rather than failing a single test.
struct TDialog {
    TfrmSendEmail& form;
    template <typename T> T* get(const char* name) const
    {
        T* w = form.findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QComboBox* cboTo() const { return get<QComboBox>("cboTo"); }
    QLineEdit* edSubject() const { return get<QLineEdit>("edSubject"); }
    QPlainTextEdit* memBody() const { return get<QPlainTextEdit>("memBody"); }
    QPlainTextEdit* status() const { return get<QPlainTextEdit>("memStatus"); }
    QProgressBar* progbar() const { return get<QProgressBar>("progbar"); }
    QPushButton* btnSendMail() const { return get<QPushButton>("btnSendMail"); }
    // Status lines beginning with "* ", "> " or "< " belong to the SMTP transcript; the rest are
    // the dialog's own progress lines.
    QStringList ownLines() const
    {
        QStringList own;
        for (const QString& l : status()->toPlainText().split(QLatin1Char('\n')))
            if (!l.startsWith(QLatin1String("* ")) && !l.startsWith(QLatin1String("> ")) && !l.startsWith(QLatin1String("< ")))
                own << l;
        return own;
    }
};

QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

} // namespace

class TestFrmSendEmail : public QObject {
    Q_OBJECT
private slots:
    // With an account selected, entry 0 holds its address and is chosen; with none, entry 0 is
    // empty and "(All Users)" at index 1 is chosen.
    void opening_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("entry0");
        QTest::addColumn<int>("chosen");
        QTest::newRow("account selected") << 2 << QStringLiteral("carol@example.com") << 0;
        QTest::newRow("none selected") << -1 << QString() << 1;
    }
    void opening()
    {
        QFETCH(int, selected);
        QFETCH(QString, entry0);
        QFETCH(int, chosen);
        TSettings settings;
        settings.defaultEmailSub = "Welcome";
        const TUserList users = threeAccounts();
        TScriptedAsk ask;
        // A row value of -1 means no selection and is passed as nullopt.
        TfrmSendEmail form(settings, users, selected < 0 ? std::nullopt : std::optional<int>(selected), ask);
        TDialog d{form};
        QCOMPARE(form.windowTitle(), QStringLiteral("Send Email"));
        QCOMPARE(items(d.cboTo()), (QStringList{entry0, QStringLiteral("(All Users)"), QStringLiteral("(All Enabled Users)"),
                                                QStringLiteral("(All Disabled Users)")}));
        QCOMPARE(d.cboTo()->currentIndex(), chosen);
        QCOMPARE(d.edSubject()->text(), QStringLiteral("Welcome"));
        // The body starts as kDefaultEmailBody with CR LF turned into LF, the form the text widget
        // holds.
        QCOMPARE(d.memBody()->toPlainText().toUtf8(), QByteArray(kDefaultEmailBody).replace("\r\n", "\n"));
        QCOMPARE(d.btnSendMail()->text(), QStringLiteral("Send &Mail"));
        QVERIFY(d.btnSendMail()->isEnabled());
        // Send stays enabled only while the body has text.
        d.memBody()->clear();
        QVERIFY(!d.btnSendMail()->isEnabled());
        d.memBody()->setPlainText(QStringLiteral("x"));
        QVERIFY(d.btnSendMail()->isEnabled());
    }

    // The operator's edits are what goes out: the typed subject as it is, the body filled per
    // account with CR LF line ends.
    void sendToEnabledUsers()
    {
        TSmtpServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        const TSettings settings = settingsFor(server);
        const TUserList users = threeAccounts();
        TScriptedAsk ask;
        TfrmSendEmail form(settings, users, std::nullopt, ask, nullptr, server.certificateFile());
        TDialog d{form};
        // Index 2 is "(All Enabled Users)", which here means two of the three accounts.
        d.cboTo()->setCurrentIndex(2);
        d.edSubject()->setText(QStringLiteral("For %USERNAME%"));
        d.memBody()->setPlainText(QStringLiteral("Hello %USERNAME%\nyour password: %PASSWORD%"));
        // Captures the button text and the body's enabled state at the first status change, which
        // comes while sending.
        QStringList buttonWhileSending;
        connect(d.status(), &QPlainTextEdit::textChanged, [&] {
            if (buttonWhileSending.isEmpty())
                buttonWhileSending << d.btnSendMail()->text() << QString::number(d.memBody()->isEnabled());
        });
        QTest::mouseClick(d.btnSendMail(), Qt::LeftButton);

        // While sending, the button reads &Cancel and the body is disabled; afterwards the label
        // and all three fields come back.
        QCOMPARE(buttonWhileSending, (QStringList{QStringLiteral("&Cancel"), QStringLiteral("0")}));
        QCOMPARE(d.ownLines(), (QStringList{QStringLiteral("Sent: 1 of 2 messages"), QStringLiteral("Sent: 2 of 2 messages"),
                                            QStringLiteral("Mailing complete!")}));
        QVERIFY(d.status()->toPlainText().contains(QLatin1String("> MAIL FROM:<office@example.com>")));
        QCOMPARE(d.progbar()->value(), 100);
        QCOMPARE(d.btnSendMail()->text(), QStringLiteral("Send &Mail"));
        QVERIFY(d.memBody()->isEnabled() && d.edSubject()->isEnabled() && d.cboTo()->isEnabled());
        const auto mails = server.received();
        QCOMPARE(mails.size(), 2);
        // Recipients go out in list order, so the second mail is for the second enabled account.
        QCOMPARE(mails[1].rcptTo, QList<QByteArray>{"carol@example.com"});
        QVERIFY(mails[1].data.contains("\r\nSubject: For %USERNAME%\r\n"));
        QVERIFY(mails[1].data.endsWith("\r\n\r\nHello carol\r\nyour password: carol-pw\r\n"));
        // A clean run shows no message box.
        QVERIFY(ask.asked().isEmpty());

        // A double click on the background names the last message's recipient.
        ask.answer(MessageResult::Ok);
        QTest::mouseDClick(&form, Qt::LeftButton);
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].text, QStringLiteral("carol@example.com"));
        QCOMPARE(ask.asked()[0].flags, MessageFlags::Information);
    }

    // Cancel while a failed message's box shows: the button and fields come back at once, nothing
    // more is sent.
    void cancelDuringMailing()
    {
        test::TSmtpServerOptions options;
        // The second account's address is refused, so the first mail goes out and the second one's
        // failure opens the box in which the cancel happens.
        options.refuse = {"bob@example.com"};
        TSmtpServer server(options);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        const TSettings settings = settingsFor(server);
        const TUserList users = threeAccounts();
        TScriptedAsk ask;
        TfrmSendEmail form(settings, users, std::nullopt, ask, nullptr, server.certificateFile());
        TDialog d{form};
        QStringList whileBoxShows, afterCancel;
        ask.answer(MessageResult::Ok);
        // While the box is up, the hook records the label, clicks the button as Cancel, and
        // records again; the third account is never sent to.
        ask.whileAsking([&](const test::TAsked&) {
            whileBoxShows << d.btnSendMail()->text();
            QTest::mouseClick(d.btnSendMail(), Qt::LeftButton);
            afterCancel << d.btnSendMail()->text() << QString::number(d.memBody()->isEnabled());
        });
        QTest::mouseClick(d.btnSendMail(), Qt::LeftButton);
        QCOMPARE(whileBoxShows, QStringList{QStringLiteral("&Cancel")});
        QCOMPARE(afterCancel, (QStringList{QStringLiteral("Send &Mail"), QStringLiteral("1")}));
        // The closing line counts messages sent against all three recipients: 1 of 3.
        QCOMPARE(d.ownLines(), (QStringList{QStringLiteral("Sent: 1 of 3 messages"), QStringLiteral("Mailing cancelled!"),
                                            QStringLiteral("Mailing finished: 1 of 3 messages sent.")}));
        QCOMPARE(server.received().size(), 1);
        QVERIFY(!form.isSending());
    }

    // Closing while the run goes cancels it and closes once it has stopped.
    void closeDuringMailing()
    {
        test::TSmtpServerOptions options;
        // The first recipient is refused, so the box opens before any mail has been delivered, and
        // rejecting the form from inside it leaves nothing received.
        options.refuse = {"alice@example.com"};
        TSmtpServer server(options);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        const TSettings settings = settingsFor(server);
        const TUserList users = threeAccounts();
        TScriptedAsk ask;
        TfrmSendEmail form(settings, users, std::nullopt, ask, nullptr, server.certificateFile());
        TDialog d{form};
        // Shown so that isVisible can confirm the form closed.
        form.show();
        ask.answer(MessageResult::Ok);
        ask.whileAsking([&](const test::TAsked&) { form.reject(); });
        QTest::mouseClick(d.btnSendMail(), Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
        QCOMPARE(server.received().size(), 0);
    }

    // With no SMTP server: the warning, then the owner's options page, then the dialog itself.
    void noSmtpServerOpensTheOptionsFirst()
    {
        // Default settings, which the dialog treats as lacking SMTP details.
        TSettings settings;
        const TUserList users = threeAccounts();
        TScriptedAsk ask;
        ask.answer(MessageResult::Ok);
        QStringList order;
        bool dialogShown = false;
        auto closeDialog = [&] {
            if (auto* dialog = qobject_cast<TfrmSendEmail*>(QApplication::activeModalWidget())) {
                dialogShown = true;
                order << QStringLiteral("dialog");
                dialog->reject();
            }
        };
        // Open shows the warning, calls the options callback, then runs the dialog modally; the
        // callback queues closeDialog with a zero-delay timer so it runs inside the dialog's event
        // loop and rejects it.
        TfrmSendEmail::Open(settings, users, 0, ask, [&] {
            order << QStringLiteral("options");
            QCOMPARE(ask.asked().size(), 1);
            QTimer::singleShot(0, closeDialog);
        });
        QVERIFY(dialogShown);
        QCOMPARE(order, (QStringList{QStringLiteral("options"), QStringLiteral("dialog")}));
        QCOMPARE(ask.asked()[0].caption, QStringLiteral("SMTP Settings not defined"));
        // The warning uses bare \r characters as its line breaks.
        QCOMPARE(ask.asked()[0].text, QStringLiteral("Your outgoing SMTP email settings are incomplete.\r\rPlease fill "
                                                     "in your SMTP details in order to send email."));
        QCOMPARE(ask.asked()[0].flags, MessageFlags::Warning);
    }

    // A refused recipient shows its error box through the ask interface; the rest still go out.
    void refusedRecipientShowsErrorBox()
    {
        test::TSmtpServerOptions options;
        options.refuse = {"alice@example.com"};
        TSmtpServer server(options);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        const TSettings settings = settingsFor(server);
        const TUserList users = threeAccounts();
        TScriptedAsk ask;
        ask.answer(MessageResult::Ok);
        TfrmSendEmail form(settings, users, std::nullopt, ask, nullptr, server.certificateFile());
        TDialog d{form};
        QTest::mouseClick(d.btnSendMail(), Qt::LeftButton);
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked()[0].caption, QStringLiteral("Error"));
        QVERIFY(ask.asked()[0].text.startsWith(QLatin1String("Exception while connecting/sending.\r\n\r\nError  Message: ")));
        // Only the first account is refused, so two of three arrive, and the bar shows 2 of 3,
        // which is 66.7, as 67.
        QCOMPARE(server.received().size(), 2);
        QCOMPARE(d.ownLines().last(), QStringLiteral("Mailing finished: 2 of 3 messages sent."));
        QCOMPARE(d.progbar()->value(), 67); // the share delivered
    }
};

// Needs a full QApplication because the dialog and its widgets are created.
QTEST_MAIN(TestFrmSendEmail)
#include "tst_frmsendemail.moc"
