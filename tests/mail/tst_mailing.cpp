/*
 * Drives TMailing and SendPasswordMail against a local TSmtpServer and checks what arrives, what
 * the mailing logs and which message boxes it raises. Each test starts the server and builds
 * accounts with the helpers in the anonymous namespace. It then runs a mailing through TRun, which
 * records the logLine and progress signals while TScriptedAsk answers and records every box. Tests
 * that expect boxes queue one Ok answer per box before calling run(). Expected own log lines come
 * from sentLines, and received messages are compared after withoutVaryingHeaders strips the Date
 * and Message-ID lines.
 */
#include "accounts/TUserList.h"
#include "base/Settings.h"
#include "mail/Mailing.h"
#include "mail/MessageTemplate.h"
#include "mail/PasswordMail.h"
#include "support/ScriptedAsk.h"
#include "support/SmtpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

using namespace bramik;
using test::TReceivedMail;
using test::TScriptedAsk;
using test::TSmtpServer;
using test::TSmtpServerOptions;

namespace {

// The login the test server accepts; setupFor and passwordMail send it, and
// connectionAndLoginFailures checks that the password shows nowhere in the log.
constexpr auto kUser = "mailer";
constexpr auto kPassword = "s3cret-pw";

// Each account's password is its name plus "-pw", so "bob" gets "bob-pw"; the expected bodies in
// mailingToAGroup and passwordMail depend on this.
TUser account(const QByteArray& name, const QByteArray& realName, const QByteArray& email, bool enabled)
{
    TUser u;
    u.setUserName(name);
    u.setPassword(name + "-pw");
    u.setRealName(realName);
    u.setEmail(email);
    u.enabled = enabled;
    return u;
}

// alice and carol enabled, bob and dave disabled.
TUserList fourAccounts()
{
    // The order matters: recipients come out in list order, so mailingToAGroup's expected address
    // lists follow it filtered by the choice.
    TUserList users;
    users.Append(account("alice", "Alice A", "alice@example.com", true));
    users.Append(account("bob", "Bob B", "bob@example.com", false));
    users.Append(account("carol", "Carol C", "carol@example.com", true));
    users.Append(account("dave", "Dave D", "dave@example.com", false));
    return users;
}

// The message without its Date and Message-ID lines, which differ on every run.
QByteArray withoutVaryingHeaders(const QByteArray& data)
{
    QByteArray out;
    // Splitting on LF leaves each CR on its line, so joining the kept lines with LF restores the
    // CRLF endings.
    for (const QByteArray& line : data.split('\n')) {
        if (!line.startsWith("Date: ") && !line.startsWith("Message-ID: "))
            out += line + '\n';
    }
    // Drops the LF added after the last piece. For example, "A\r\nB" splits into "A\r" and "B", is
    // rebuilt as "A\r\nB\n", and chop gives back "A\r\nB".
    out.chop(1);
    return out;
}

// Members are built in declaration order, so ask must come before the mailing that is constructed
// from it.
struct TRun {
    TScriptedAsk ask;
    TMailing mailing{ask};
    QStringList log;
    QList<int> progress;
    TRun()
    {
        // Collects each log line and each progress value, such as 25 or 50, in the order the
        // mailing emits them.
        QObject::connect(&mailing, &TMailing::logLine, [this](const QString& l) { log << l; });
        QObject::connect(&mailing, &TMailing::progress, [this](int p) { progress << p; });
    }
    QStringList ownLines() const // the mailing's own lines, without the SMTP exchange
    {
        QStringList own;
        // Lines starting with "* ", "> " or "< " belong to the SMTP exchange, such as "* Connected
        // to" or "< 235". Lines like "Sent: 1 of 4 messages" are kept in order.
        for (const QString& l : log)
            if (!l.startsWith(QLatin1String("* ")) && !l.startsWith(QLatin1String("> ")) && !l.startsWith(QLatin1String("< ")))
                own << l;
        return own;
    }
};

TMailingSetup setupFor(const TSmtpServer& server, const QByteArray& password = kPassword)
{
    TMailingSetup setup;
    setup.account.host = "127.0.0.1";
    setup.account.port = server.port();
    setup.account.user = kUser;
    setup.account.password = password;
    setup.account.caFile = server.certificateFile();
    setup.fromName = "Club Office";
    setup.fromAddress = "office@example.com";
    // The subject's placeholder is expected to arrive unexpanded, while every body placeholder is
    // filled per account.
    setup.subject = "News for %USERNAME%";
    setup.bodyTemplate = "Dear %REALNAME%,\r\nuser %USERNAME%, password %PASSWORD% (%ACCOUNTSTATUS%)";
    return setup;
}

// Options for a server that requires kUser and kPassword; the addresses in refuse are ones it will
// not accept as recipients.
TSmtpServerOptions authenticatingServer(QList<QByteArray> refuse = {})
{
    TSmtpServerOptions options;
    options.user = kUser;
    options.password = kPassword;
    options.refuse = std::move(refuse);
    return options;
}

// The mailing's own log lines when the messages in delivered (1-based) went out and the others failed.
QStringList sentLines(int total, const QList<int>& delivered)
{
    QStringList lines;
    int count = 0;
    // For total 4 and delivered {1, 3}, count runs 1, 1, 2, 2, giving two "Sent: 1 of 4 messages"
    // lines, then two "Sent: 2 of 4 messages" lines, and, since 2 is not 4, "Mailing finished: 2
    // of 4 messages sent.". Only when count reaches total is kMailingComplete appended instead.
    for (int p = 1; p <= total; ++p) {
        count += delivered.contains(p) ? 1 : 0;
        lines << QStringLiteral("Sent: %1 of %2 messages").arg(count).arg(total);
    }
    return lines << (count == total ? QString::fromLatin1(kMailingComplete)
                                    : QStringLiteral("Mailing finished: %1 of %2 messages sent.").arg(count).arg(total));
}

QStringList sentLines(int total)
{
    // Every message counts as delivered, so the last line is kMailingComplete; with total 0 that
    // line is the whole result.
    QList<int> all;
    for (int p = 1; p <= total; ++p)
        all << p;
    return sentLines(total, all);
}

} // namespace

// Qt Test runs the private slots in declaration order, feeding each slot the rows of its _data
// slot.
class TestMailing : public QObject {
    Q_OBJECT
private slots:
    // Each chosen account gets its own message, filled for it, over one authenticated TLS connection.
    void mailingToAGroup_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QByteArrayList>("recipients");
        // Progress values are percentages after each message: four recipients give 25, 50, 75, 100
        // and two give 50, 100.
        QTest::addColumn<QList<int>>("progress");
        QTest::newRow("all") << int(TRecipientChoice::All)
                             << QByteArrayList{"alice@example.com", "bob@example.com", "carol@example.com", "dave@example.com"}
                             << QList<int>{25, 50, 75, 100};
        QTest::newRow("enabled") << int(TRecipientChoice::Enabled)
                                 << QByteArrayList{"alice@example.com", "carol@example.com"} << QList<int>{50, 100};
        QTest::newRow("disabled") << int(TRecipientChoice::Disabled)
                                  << QByteArrayList{"bob@example.com", "dave@example.com"} << QList<int>{50, 100};
        // The Selected row uses index 2, passed in mailingToAGroup, which is carol, the third
        // account.
        QTest::newRow("selected account") << int(TRecipientChoice::Selected) << QByteArrayList{"carol@example.com"}
                                          << QList<int>{100};
    }
    void mailingToAGroup()
    {
        QFETCH(int, choice);
        QFETCH(QByteArrayList, recipients);
        QFETCH(QList<int>, progress);
        TSmtpServer server(authenticatingServer());
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        const TUserList users = fourAccounts();
        TRun run;
        // The third argument is the selected index; the expected lists of the All, Enabled and
        // Disabled rows show it does not narrow them.
        run.mailing.run(CollectRecipients(users, TRecipientChoice(choice), 2), setupFor(server));

        // A successful run asks nothing, and no answers are queued here.
        QVERIFY(run.ask.asked().isEmpty());
        QCOMPARE(run.progress, progress);
        QCOMPARE(run.ownLines(), sentLines(int(recipients.size())));
        // A single "* Connected to" line means every message went over one connection.
        QCOMPARE(run.log.filter(QStringLiteral("* Connected to")).size(), 1);
        const QList<TReceivedMail> mails = server.received();
        QCOMPARE(mails.size(), recipients.size());
        for (int i = 0; i < mails.size(); ++i) {
            const TReceivedMail& mail = mails[i];
            QCOMPARE(mail.rcptTo, QList<QByteArray>{recipients[i]});
            QCOMPARE(mail.mailFrom, QByteArray("office@example.com"));
            QVERIFY(mail.tls);
            QCOMPARE(mail.authUser, QByteArray(kUser));
            // Finds the account behind recipient i by address, so its own name, password and
            // status can be checked in the body.
            const int index = [&] {
                for (int k = 0; k < users.Count(); ++k)
                    if (users.Item(k).email() == recipients[i])
                        return k;
                return -1;
            }();
            const TUser& u = users.Item(index);
            // Plain ASCII goes out as 7bit. The body gains a CRLF after the template's last line,
            // and the subject keeps %USERNAME% literally.
            QCOMPARE(withoutVaryingHeaders(mail.data),
                     "From: Club Office <office@example.com>\r\n"
                     "To: " + recipients[i] + "\r\n"
                     "Subject: News for %USERNAME%\r\n"
                     "X-Mailer: Bramik 1.0c\r\n"
                     "MIME-Version: 1.0\r\n"
                     "Content-Type: text/plain; charset=UTF-8\r\n"
                     "Content-Transfer-Encoding: 7bit\r\n"
                     "\r\n"
                     "Dear " + u.realName() + ",\r\nuser " + u.userName() + ", password " + u.password() + " ("
                         + (u.enabled ? "Enabled" : "Disabled") + ")\r\n");
        }
    }

    // A refused recipient in the middle: its error box, the others still delivered, the count goes
    // on, and the next message connects again.
    void refusedRecipientInTheMiddle()
    {
        TSmtpServer server(authenticatingServer({"bob@example.com"}));
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TUserList users = fourAccounts();
        // Items are 0-based, so item 3 is dave.
        users.Item(3).setEmail(QByteArray()); // dave has no address: refused before any traffic
        TRun run;
        // One Ok for bob's refusal and one for dave's missing address.
        run.ask.answer(MessageResult::Ok);
        run.ask.answer(MessageResult::Ok);
        run.mailing.run(CollectRecipients(users, TRecipientChoice::All, 0), setupFor(server));

        QCOMPARE(run.ask.asked().size(), 2);
        for (const auto& box : run.ask.asked()) {
            QCOMPARE(box.caption, QStringLiteral("Error"));
            QCOMPARE(box.flags, MessageFlags::Error);
            QVERIFY2(box.text.startsWith(QLatin1String("Exception while connecting/sending.\r\n\r\nError  Message: ")),
                     qPrintable(box.text));
            // No system error lies behind a refusal: no "System Message: Success".
            QVERIFY2(!box.text.contains(QLatin1String("System Message")), qPrintable(box.text));
        }
        // Boxes follow recipient order: bob's box quotes the server's 550 reply first, and dave's
        // locally detected refusal comes second.
        QVERIFY2(run.ask.asked()[0].text.contains(QLatin1String("550 5.1.1 <bob@example.com>")),
                 qPrintable(run.ask.asked()[0].text));
        QVERIFY(run.ask.asked()[1].text.contains(QLatin1String("no recipient address")));
        // Only delivered messages count.
        QCOMPARE(run.ownLines(), sentLines(4, {1, 3}));
        // Progress is emitted for each attempt but counts only deliveries: 1, 1, 2 and 2 of 4 give
        // 25, 25, 50, 50.
        QCOMPARE(run.progress, (QList<int>{25, 25, 50, 50}));
        const QList<TReceivedMail> mails = server.received();
        QCOMPARE(mails.size(), 2);
        QCOMPARE(mails[0].rcptTo, QList<QByteArray>{"alice@example.com"});
        QCOMPARE(mails[1].rcptTo, QList<QByteArray>{"carol@example.com"});
        // Exactly one reconnect line appears in the whole run.
        QCOMPARE(run.log.filter(QStringLiteral("connecting to the mail server again")).size(), 1);
    }

    // Connection and authentication failures: their box first, then one box per message; the run
    // finishes and nothing arrives.
    void connectionAndLoginFailures_data()
    {
        QTest::addColumn<bool>("serverRuns");
        // With serverRuns false the mailing is sent to a port where nobody listens.
        QTest::addColumn<bool>("startTls"); // the server offers STARTTLS
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("firstBox");
        QTest::addColumn<QString>("systemMessage"); // in the first box; empty: none at all
        // The expected texts separate sentences with a lone CR and put CR LF CR LF before "Error
        // Message" with its two spaces; startsWith needs this exact spacing.
        QTest::newRow("wrong password") << true << true << QByteArray("wrong")
                                        << QStringLiteral("Could not authenticate SMTP user.\rCheck Server info in Options, "
                                                          "or check VPN connection.\r\n\r\nError  Message: ")
                                        << QString();
        QTest::newRow("nobody listens") << false << true << QByteArray(kPassword)
                                        << QStringLiteral("Could not connect to mail server. Check Options for correct "
                                                          "server info.\r\n\r\nError  Message: ")
                                        << QStringLiteral("\r\n\r\nSystem Message: Connection refused");
        // The server greets, but the password would go out in clear: the box says so.
        QTest::newRow("no STARTTLS while a password is set")
            << true << false << QByteArray(kPassword)
            << QStringLiteral("The mail server offers no STARTTLS, so the SMTP password is not sent and no message can go "
                              "out.\rAsk the mail server's administrator for STARTTLS, or check the server info in "
                              "Options.\r\n\r\nError  Message: The mail server offers no STARTTLS, so the password is not "
                              "sent")
            << QString();
    }
    void connectionAndLoginFailures()
    {
        QFETCH(bool, serverRuns);
        QFETCH(bool, startTls);
        QFETCH(QByteArray, password);
        QFETCH(QString, firstBox);
        QFETCH(QString, systemMessage);
        TSmtpServerOptions options = authenticatingServer();
        options.tls = startTls;
        TSmtpServer server(options);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TMailingSetup setup = setupFor(server, password);
        if (!serverRuns) {
            // Listening on port 0 yields a free port; the probe closes at the end of this block
            // and leaves no listener there.
            QTcpServer probe; // a port that was free a moment ago
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            setup.account.port = probe.serverPort();
        }
        TRun run;
        // Three answers: the connection or login box, then one box per enabled recipient, alice
        // and carol.
        for (int i = 0; i < 3; ++i)
            run.ask.answer(MessageResult::Ok);
        run.mailing.run(CollectRecipients(fourAccounts(), TRecipientChoice::Enabled, 0), setup);

        QCOMPARE(run.ask.asked().size(), 3);
        QVERIFY2(run.ask.asked()[0].text.startsWith(firstBox), qPrintable(run.ask.asked()[0].text));
        QCOMPARE(run.ask.asked()[0].caption, QStringLiteral("Error"));
        if (systemMessage.isEmpty())
            QVERIFY2(!run.ask.asked()[0].text.contains(QLatin1String("System Message")), qPrintable(run.ask.asked()[0].text));
        else
            QVERIFY2(run.ask.asked()[0].text.endsWith(systemMessage), qPrintable(run.ask.asked()[0].text));
        // Boxes 1 and 2 are the per-message boxes for alice and carol.
        for (int i = 1; i < 3; ++i) {
            QVERIFY(run.ask.asked()[i].text.startsWith(QLatin1String("Exception while connecting/sending.")));
            QVERIFY2(!run.ask.asked()[i].text.contains(QLatin1String("System Message: Success")),
                     qPrintable(run.ask.asked()[i].text));
        }
        // Nothing was delivered, and the log says so.
        QCOMPARE(run.ownLines(), sentLines(2, {}));
        // Two recipients and no deliveries give progress 0 twice.
        QCOMPARE(run.progress, (QList<int>{0, 0}));
        QCOMPARE(server.received().size(), 0);
        // Joins the whole log, SMTP exchange included, so the password is looked for in every
        // line.
        QVERIFY(!run.log.join(QLatin1Char('\n')).contains(QLatin1String(kPassword)));
    }

    // Enabling bob and dave leaves the Disabled choice with nobody, yet the mailing still connects
    // and logs in and then sends nothing.
    void noDisabledAccountSendsNothing()
    {
        TSmtpServer server(authenticatingServer());
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TUserList users = fourAccounts();
        users.Item(1).enabled = true;
        users.Item(3).enabled = true;
        TRun run;
        run.mailing.run(CollectRecipients(users, TRecipientChoice::Disabled, 0), setupFor(server));
        QCOMPARE(run.ownLines(), QStringList{QString::fromLatin1(kMailingComplete)});
        // 235 is the SMTP reply to a successful AUTH.
        QVERIFY(run.log.filter(QStringLiteral("< 235")).size() == 1); // it did connect and log in
        QCOMPARE(server.received().size(), 0);
    }

    // Cancel while the refused second message's box shows: no further message is tried.
    void cancelStopsTheRun()
    {
        TSmtpServer server(authenticatingServer({"bob@example.com"}));
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TRun run;
        run.ask.answer(MessageResult::Ok);
        // cancel() is called from inside the box for bob, the second recipient, while run() is
        // still on the stack.
        run.ask.whileAsking([&](const test::TAsked&) { run.mailing.cancel(); });
        run.mailing.run(CollectRecipients(fourAccounts(), TRecipientChoice::All, 0), setupFor(server));
        QVERIFY(!run.mailing.isRunning());
        QCOMPARE(run.ask.asked().size(), 1);
        // alice went out and bob was refused during the cancel, so there is one Sent line, the
        // cancellation line and a finish line with 1 of 4.
        QCOMPARE(run.ownLines(), (QStringList{QStringLiteral("Sent: 1 of 4 messages"),
                                              QString::fromLatin1(kMailingCancelled),
                                              QStringLiteral("Mailing finished: 1 of 4 messages sent.")}));
        // bob's attempt, cancelled from its box, emits no progress, unlike refused attempts
        // answered with Ok in refusedRecipientInTheMiddle.
        QCOMPARE(run.progress, QList<int>{25});
        QCOMPARE(server.received().size(), 1);
        // lastRecipients names the address the run was on when it stopped.
        QCOMPARE(run.mailing.lastRecipients(), QByteArray("bob@example.com"));
    }

    // Non-ASCII sender, subject and account texts arrive encoded and read back the same.
    void nonAsciiNames()
    {
        TSmtpServer server(authenticatingServer());
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TUserList users;
        users.Append(account("zoë", "Zoë Ångström", "zoe@example.com", true));
        TMailingSetup setup = setupFor(server);
        setup.fromName = "Büro des Vereins";
        setup.subject = "Grüße";
        setup.bodyTemplate = "Hallo %REALNAME%";
        TRun run;
        run.mailing.run(CollectRecipients(users, TRecipientChoice::All, 0), setup);
        const QList<TReceivedMail> mails = server.received();
        QCOMPARE(mails.size(), 1);
        // Non-ASCII header texts become base64 encoded words over their UTF-8 bytes. The body
        // switches from 7bit to quoted-printable, with each non-ASCII byte written as =XX.
        QCOMPARE(withoutVaryingHeaders(mails[0].data),
                 QByteArray("From: =?UTF-8?B?") + QByteArray("Büro des Vereins").toBase64() + "?= <office@example.com>\r\n"
                 "To: zoe@example.com\r\n"
                 "Subject: =?UTF-8?B?" + QByteArray("Grüße").toBase64() + "?=\r\n"
                 "X-Mailer: Bramik 1.0c\r\n"
                 "MIME-Version: 1.0\r\n"
                 "Content-Type: text/plain; charset=UTF-8\r\n"
                 "Content-Transfer-Encoding: quoted-printable\r\n"
                 "\r\n"
                 "Hallo Zo=C3=AB =C3=85ngstr=C3=B6m\r\n");
    }

    // The forgotten-password message: found whatever the letter case, sent to the address as stored,
    // subject and body from the settings, one connection per message.
    void passwordMail()
    {
        TSmtpServer server(authenticatingServer());
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        // The SMTP account comes from TSettings instead of a TMailingSetup, and the CA file is
        // passed to SendPasswordMail separately.
        TSettings settings;
        settings.smtpServer = "127.0.0.1";
        settings.smtpPort = server.port();
        settings.smtpUsername = kUser;
        settings.smtpPassword = kPassword;
        settings.myEmailName = "Bramik User";
        settings.myEmail = "office@example.com";
        const TUserList users = fourAccounts();

        QString error;
        QVERIFY2(SendPasswordMail(settings, users, "Bob@EXAMPLE.com", &error, server.certificateFile()),
                 qPrintable(error));
        QVERIFY2(SendPasswordMail(settings, users, "carol@example.com", &error, server.certificateFile()),
                 qPrintable(error));
        const QList<TReceivedMail> mails = server.received();
        QCOMPARE(mails.size(), 2);
        QCOMPARE(mails[0].rcptTo, QList<QByteArray>{"bob@example.com"});
        // The Username and Password lines end with a space before CRLF, and the comparison is
        // exact.
        QCOMPARE(withoutVaryingHeaders(mails[0].data),
                 QByteArray("From: Bramik User <office@example.com>\r\n"
                            "To: bob@example.com\r\n"
                            "Subject: Your requested password information\r\n"
                            "X-Mailer: Bramik 1.0c\r\n"
                            "MIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=UTF-8\r\n"
                            "Content-Transfer-Encoding: 7bit\r\n"
                            "\r\n"
                            "Hi, here is your requested logon information for ________:\r\n\r\n"
                            "Username: bob \r\nPassword: bob-pw \r\n"));
        QCOMPARE(mails[1].rcptTo, QList<QByteArray>{"carol@example.com"});
    }

    void passwordMailSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("smtpServer");
        QTest::addColumn<QByteArray>("password");
        // True when an error text is expected; the first two rows fail without giving one.
        QTest::addColumn<bool>("errorText");
        QTest::newRow("not an address") << QByteArray("bob@example") << QByteArray("127.0.0.1") << QByteArray(kPassword) << false;
        QTest::newRow("no account") << QByteArray("eve@example.com") << QByteArray("127.0.0.1") << QByteArray(kPassword) << false;
        QTest::newRow("no SMTP server") << QByteArray("bob@example.com") << QByteArray() << QByteArray(kPassword) << true;
        QTest::newRow("wrong password") << QByteArray("bob@example.com") << QByteArray("127.0.0.1") << QByteArray("x") << true;
    }
    void passwordMailSendsNothing()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, smtpServer);
        QFETCH(QByteArray, password);
        QFETCH(bool, errorText);
        TSmtpServer server(authenticatingServer());
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TSettings settings;
        settings.smtpServer = smtpServer;
        settings.smtpPort = server.port();
        settings.smtpUsername = kUser;
        settings.smtpPassword = password;
        // error starts non-empty, so rows that expect no error text show that SendPasswordMail
        // clears it.
        QString error = QStringLiteral("stale");
        QVERIFY(!SendPasswordMail(settings, fourAccounts(), address, &error, server.certificateFile()));
        QCOMPARE(!error.isEmpty(), errorText);
        // Only the wrong-password row reaches the server, and its text must carry the 535
        // authentication refusal without a "Success" system text.
        if (errorText && !smtpServer.isEmpty())
            QVERIFY2(error.contains(QLatin1String("535")) && !error.contains(QLatin1String("Success")), qPrintable(error));
        QCOMPARE(server.received().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMailing)
#include "tst_mailing.moc"
