/*
 * Runs TSmtpClient against a local test SMTP server and checks both what the server received and
 * the lines the client logged. Each test starts its own TSmtpServer with options for TLS, AUTH,
 * credentials and refused recipients. accountFor points an account at that server and trusts its
 * certificate file. TLoggedClient records the client's log so tests can count lines by prefix; the
 * counts below use "> " for commands sent, "< " for replies and "* " for notes. The tests cover
 * reuse of one connection, refusal to skip or weaken authentication, the choice of STARTTLS,
 * certificate checks, reconnecting after a failure, local address checks, cancelling from another
 * thread and connection errors.
 */
#include "net/SmtpClient.h"
#include "support/SmtpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

#include <thread>

using namespace bramik;
using test::TSmtpServer;
using test::TSmtpServerOptions;

namespace {

// Pairs a client with a record of every line it logs.
struct TLoggedClient {
    TSmtpClient client;
    QList<QByteArray> log;
    explicit TLoggedClient(const TSmtpAccount& account)
    {
        client.setAccount(account);
        // The lambda captures this, so a TLoggedClient must stay at its address once built; a copy
        // or a move would leave the log writing into the old object.
        client.setLog([this](const QByteArray& line) { log << line; });
    }
    int count(const QByteArray& prefix) const
    {
        // Counts by prefix, so "> AUTH" also counts "> AUTH LOGIN".
        return static_cast<int>(std::count_if(log.begin(), log.end(),
                                              [&](const QByteArray& l) { return l.startsWith(prefix); }));
    }
    QByteArray joined() const { return log.join('\n'); }
};

TSmtpAccount accountFor(const TSmtpServer& server, const QByteArray& user = {}, const QByteArray& password = {})
{
    TSmtpAccount account;
    account.host = "127.0.0.1";
    account.port = server.port();
    account.user = user;
    account.password = password;
    // Trusting the server's own certificate file lets TLS verification pass;
    // untrustedCertificateIsRefused clears this field.
    account.caFile = server.certificateFile();
    return account;
}

TMailMessage message(const QByteArray& to, const QByteArray& body = "Hello\r\n")
{
    return TMailMessage{"Sender", "sender@example.com", to, "Greetings", body};
}

} // namespace

class TestSmtpClient : public QObject {
    Q_OBJECT
private slots:
    // Several messages over one connection, upgraded with STARTTLS and authenticated with LOGIN;
    // the password shows nowhere in the log.
    void authenticatedMessagesShareOneTlsConnection()
    {
        TSmtpServer server({"mailer", "s3cret-pw", true, true, {}});
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TLoggedClient c(accountFor(server, "mailer", "s3cret-pw"));
        TSmtpError error;
        // connect() is called once and send() three times, so a single "Connected to" line later
        // shows that all three messages shared one connection.
        QVERIFY2(c.client.connect(&error), qPrintable(error.message));
        for (const QByteArray to : {"a@example.com", "b@example.com", "c@example.com"})
            QVERIFY2(c.client.send(message(to), &error), qPrintable(error.message));
        c.client.disconnect();

        const auto mails = server.received();
        QCOMPARE(mails.size(), 3);
        for (const auto& mail : mails) {
            QVERIFY(mail.tls);
            QCOMPARE(mail.authUser, QByteArray("mailer"));
            QCOMPARE(mail.mailFrom, QByteArray("sender@example.com"));
        }
        QCOMPARE(mails[1].rcptTo, QList<QByteArray>{"b@example.com"});
        // STARTTLS and AUTH each appear once, because both happen only while the connection is set
        // up.
        QCOMPARE(c.count("> STARTTLS"), 1);
        QCOMPARE(c.count("> AUTH LOGIN"), 1);
        QCOMPARE(c.count("* Connected to"), 1);
        QCOMPARE(c.count("> MAIL FROM:"), 3);
        // 235 is the SMTP reply for a successful authentication.
        QVERIFY(c.count("< 235") == 1);
        // AUTH LOGIN carries the credentials in base64, so the log is checked for that form as
        // well as for the plain password.
        QVERIFY2(!c.joined().contains("s3cret-pw") && !c.joined().contains(QByteArray("s3cret-pw").toBase64()),
                 c.joined().constData());
    }

    // With a password set, the client never goes on without authenticating.
    void passwordNeverSkippedOrSentInClear_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("offerAuth");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("kind");
        QTest::newRow("wrong password") << true << true << QByteArray("wrong") << int(TSmtpError::Authenticate);
        // The password is set but the server lists no AUTH, so the client reports an
        // authentication error instead of sending without authenticating.
        QTest::newRow("server lists no AUTH") << true << false << QByteArray("s3cret-pw") << int(TSmtpError::Authenticate);
        // With no STARTTLS on offer, the client refuses to send the password over a plain
        // connection.
        QTest::newRow("no STARTTLS offered") << false << true << QByteArray("s3cret-pw") << int(TSmtpError::NoStartTls);
    }
    void passwordNeverSkippedOrSentInClear()
    {
        QFETCH(bool, tls);
        QFETCH(bool, offerAuth);
        QFETCH(QByteArray, password);
        QFETCH(int, kind);
        TSmtpServerOptions options;
        options.tls = tls;
        options.offerAuth = offerAuth;
        options.user = "mailer";
        options.password = "s3cret-pw";
        TSmtpServer server(options);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TLoggedClient c(accountFor(server, "mailer", password));
        TSmtpError error;
        QVERIFY(!c.client.connect(&error));
        QCOMPARE(int(error.kind), kind);
        QVERIFY(!error.message.isEmpty());
        // send() also connects on its own, as startTlsWheneverOffered relies on, so it meets the
        // same error again.
        QVERIFY(!c.client.send(message("a@example.com"), &error));
        QCOMPARE(int(error.kind), kind);
        QCOMPARE(server.received().size(), 0);
        QCOMPARE(c.count("> MAIL FROM:"), 0);
        // Without TLS, not even the AUTH command is sent.
        if (!tls)
            QCOMPARE(c.count("> AUTH"), 0);
    }

    // Without a password the client still takes STARTTLS when offered, and sends in plain otherwise.
    void startTlsWheneverOffered_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("offered") << true;
        QTest::newRow("not offered") << false;
    }
    void startTlsWheneverOffered()
    {
        QFETCH(bool, tls);
        TSmtpServerOptions options;
        options.tls = tls;
        TSmtpServer server(options);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TLoggedClient c(accountFor(server));
        TSmtpError error;
        // No connect() first: send() opens the connection itself.
        QVERIFY2(c.client.send(message("a@example.com"), &error), qPrintable(error.message));
        QCOMPARE(server.received().size(), 1);
        QCOMPARE(server.received()[0].tls, tls);
    }

    // An untrusted certificate ends the exchange; nothing falls back to plain text.
    void untrustedCertificateIsRefused()
    {
        TSmtpServer server;
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TSmtpAccount account = accountFor(server);
        // With no CA file the server's certificate is not trusted, and this shows up as a Connect
        // error.
        account.caFile.clear();
        TLoggedClient c(account);
        TSmtpError error;
        QVERIFY(!c.client.send(message("a@example.com"), &error));
        QCOMPARE(int(error.kind), int(TSmtpError::Connect));
        QCOMPARE(server.received().size(), 0);
    }

    // A refused recipient fails that message only; the next one goes out on a new connection and
    // the log says so.
    void refusedRecipientThenReconnect()
    {
        TSmtpServerOptions options;
        // RCPT TO for this address is refused, and error.message carries the server's 550 reply.
        options.refuse = {"nobody@example.com"};
        TSmtpServer server(options);
        QString why;
        QVERIFY2(server.start(&why), qPrintable(why));
        TLoggedClient c(accountFor(server));
        TSmtpError error;
        QVERIFY(c.client.send(message("a@example.com"), &error));
        QVERIFY(!c.client.send(message("nobody@example.com"), &error));
        QCOMPARE(int(error.kind), int(TSmtpError::Refused));
        QVERIFY2(error.message.contains(QLatin1String("550")), qPrintable(error.message));
        // After a failed exchange the next send reconnects, and the log notes this exactly once.
        QVERIFY(c.client.send(message("c@example.com"), &error));
        const auto mails = server.received();
        QCOMPARE(mails.size(), 2);
        QCOMPARE(mails[1].rcptTo, QList<QByteArray>{"c@example.com"});
        QCOMPARE(c.count("* The last exchange failed; connecting to the mail server again"), 1);
    }

    // Addresses that would change the SMTP commands or the header are refused before any traffic.
    void unsafeOrEmptyRecipientIsRefusedLocally_data()
    {
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("command injection") << QByteArray("a@example.com>\r\nRCPT TO:<b@example.com");
        QTest::newRow("angle bracket") << QByteArray("a@example.com> SIZE=1");
    }
    void unsafeOrEmptyRecipientIsRefusedLocally()
    {
        QFETCH(QByteArray, to);
        TSmtpAccount account;
        account.host = "127.0.0.1";
        // The log stays empty, which shows the address was rejected before any connection was
        // attempted.
        account.port = 9; // nothing is contacted
        TLoggedClient c(account);
        TSmtpError error;
        QVERIFY(!c.client.send(message(to), &error));
        QCOMPARE(int(error.kind), int(TSmtpError::Refused));
        QVERIFY(c.log.isEmpty());
    }

    // cancel() from another thread ends an operation that waits on a silent server.
    void cancelEndsABlockedOperation()
    {
        // The listen backlog completes the TCP handshake, so connect() blocks waiting for a
        // greeting that never arrives.
        QTcpServer silent; // accepts connections (the backlog does) and never greets
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        TSmtpAccount account;
        account.host = "127.0.0.1";
        account.port = silent.serverPort();
        TLoggedClient c(account);
        // The cancel comes 300 ms in, from another thread; the elapsed check under 5 seconds shows
        // that it ended the wait.
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            c.client.cancel();
        });
        QElapsedTimer clock;
        clock.start();
        TSmtpError error;
        const bool ok = c.client.connect(&error);
        // Joining before any assertion matters: a QVERIFY that failed earlier would return with
        // the thread still joinable, and destroying a joinable std::thread calls std::terminate.
        canceller.join();
        QVERIFY(!ok);
        QCOMPARE(int(error.kind), int(TSmtpError::Cancelled));
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("systemMessage"); // empty: the system reported no error
        // Port 0 here only marks the row; connectionFailures replaces it with a port that was just
        // free.
        QTest::newRow("nobody listens") << QByteArray("127.0.0.1") << 0 << QStringLiteral("Connection refused");
        // A host containing a path fails with no system error text.
        QTest::newRow("host name with a path") << QByteArray("127.0.0.1/evil") << 25 << QString();
        // 70000 is above 65535, the highest TCP port, and also fails with no system error text.
        QTest::newRow("port out of range") << QByteArray("127.0.0.1") << 70000 << QString();
    }
    void connectionFailures()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(QString, systemMessage);
        // The probe stops listening when it leaves this block, so connecting to the port it had is
        // refused.
        if (port == 0) { // a port that was free a moment ago
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        TSmtpAccount account;
        account.host = host;
        account.port = port;
        TLoggedClient c(account);
        TSmtpError error;
        QVERIFY(!c.client.connect(&error));
        QCOMPARE(int(error.kind), int(TSmtpError::Connect));
        QVERIFY(!error.message.isEmpty());
        QCOMPARE(error.systemMessage, systemMessage);
    }
};

QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
