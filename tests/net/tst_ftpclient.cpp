// TNMFTP against a real FTP server (pyftpdlib on 127.0.0.1) and against small hand-made peers for
// the failures a real server will not produce on request (silence, a refused connection).
#include "net/TNMFTP.h"
#include "support/FtpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace bramik::net;
using bramik::test::TFtpServer;
using bramik::test::TScriptedFtpPeer;

namespace {

// The login the shared TFtpServer accepts; no status line may contain this password.
constexpr auto kUser = "bramik";
constexpr auto kPassword = "s3cr3t-Pw";

// Every event of one client as a line ("Failure 0", "Status 250 ..."), in the order raised.
class TEventLog : public QObject {
public:
    // Turns each TNMFTP signal into one line. The connections are owned by this object and end
    // when it is destroyed. Tests usually create the log after connecting, so its lines cover only
    // the operation under test.
    explicit TEventLog(TNMFTP& ftp)
    {
        connect(&ftp, &TNMFTP::OnStatus, this, [this](QObject*, const QByteArray& s) { add("Status " + s); });
        connect(&ftp, &TNMFTP::OnHostResolved, this, [this](QObject*) { add("HostResolved"); });
        connect(&ftp, &TNMFTP::OnInvalidHost, this, [this](bool&) { add("InvalidHost"); });
        connect(&ftp, &TNMFTP::OnConnectionFailed, this, [this](QObject*) { add("ConnectionFailed"); });
        connect(&ftp, &TNMFTP::OnConnect, this, [this](QObject*) { add("Connect"); });
        connect(&ftp, &TNMFTP::OnAuthenticationNeeded, this, [this](bool&) { add("AuthenticationNeeded"); });
        connect(&ftp, &TNMFTP::OnConnectionRequired, this, [this](bool&) { add("ConnectionRequired"); });
        connect(&ftp, &TNMFTP::OnError, this,
                [this](QObject*, quint16 n, const QByteArray& t) { add("Error " + QByteArray::number(n) + ' ' + t); });
        connect(&ftp, &TNMFTP::OnDisconnect, this, [this](QObject*) { add("Disconnect"); });
        connect(&ftp, &TNMFTP::OnTransactionStart, this, [this](QObject*) { add("TransactionStart"); });
        connect(&ftp, &TNMFTP::OnTransactionStop, this, [this](QObject*) { add("TransactionStop"); });
        connect(&ftp, &TNMFTP::OnPacketSent, this, [this](QObject*) { add("PacketSent"); });
        connect(&ftp, &TNMFTP::OnPacketRecvd, this, [this](QObject*) { add("PacketRecvd"); });
        connect(&ftp, &TNMFTP::OnListItem, this, [this](const QByteArray& l) { add("ListItem " + l); });
        connect(&ftp, &TNMFTP::OnSuccess, this, [this](TCmdType t) { add("Success " + QByteArray::number(t)); });
        connect(&ftp, &TNMFTP::OnUnSupportedFunction, this,
                [this](TCmdType t) { add("UnSupported " + QByteArray::number(t)); });
        connect(&ftp, &TNMFTP::OnFailure, this, [this](bool& handled, TCmdType t) {
            add("Failure " + QByteArray::number(t));
            // handled is passed by reference, so handleFailures decides whether the failing
            // operation goes on to raise, as the handled row in commands shows.
            handled = handleFailures;
        });
    }

    void add(const QByteArray& line) { lines.append(line); }
    // The lines that are not status texts or packet events: the shape of an exchange.
    QByteArrayList events() const
    {
        QByteArrayList out;
        for (const QByteArray& l : lines)
            if (!l.startsWith("Status ") && !l.startsWith("Packet") && !l.startsWith("ListItem "))
                out.append(l);
        return out;
    }
    QByteArrayList statusTexts() const
    {
        QByteArrayList out;
        for (const QByteArray& l : lines)
            if (l.startsWith("Status "))
                out.append(l.mid(7));
        return out;
    }
    // Counts only whole lines that match exactly, such as "Disconnect".
    int count(const QByteArray& line) const { return static_cast<int>(lines.count(line)); }

    QByteArrayList lines;
    // Copied into each OnFailure's handled flag; false lets the failure raise.
    bool handleFailures = false;
};

// The lines that contain part.
QByteArrayList containing(const QByteArrayList& lines, const QByteArray& part)
{
    QByteArrayList out;
    for (const QByteArray& l : lines)
        if (l.contains(part))
            out.append(l);
    return out;
}

// Random bytes with CR LF pairs among them, which an upload in ASCII mode would turn into the
// server's own line ends.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = static_cast<char>(QRandomGenerator::global()->bounded(256));
    // A CR LF pair overwrites bytes i and i + 1 for every i that is a multiple of 50, so 100 bytes
    // get pairs at 0 and 50. The i + 1 < size test keeps the LF inside the array, so a 1-byte file
    // gets none.
    for (qsizetype i = 0; i + 1 < size; i += 50) {
        data[i] = '\r';
        data[i + 1] = '\n';
    }
    return data;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // QVERIFY and QCOMPARE return from this helper only; the calling test goes on after a failure
    // here.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(data), data.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A missing file reads as "<missing>", so the comparison with the expected bytes fails with a
    // visible text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A peer that accepts connections and never says a word.
class TSilentPeer {
public:
    // Listens on a free loopback port and keeps every accepted socket open without writing, so a
    // client waits for a greeting that never comes.
    TSilentPeer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // Takes every pending connection; the sockets are children of the server and are
            // deleted with it.
            while (QTcpSocket* s = server.nextPendingConnection())
                accepted.append(s);
        });
    }
    QTcpServer server;
    QList<QTcpSocket*> accepted;
};

// Runs an operation that must succeed; a network error (a name the machine cannot resolve...) fails
// the running row with its message instead of ending the whole suite.
#define NET_OK(operation)                                                                                                \
    do {                                                                                                               \
        try {                                                                                                          \
            operation;                                                                                                 \
        } catch (const ENetError& e) {                                                                                 \
            QFAIL(qPrintable(QStringLiteral(#operation " raised: ") + QString::fromUtf8(e.message())));                  \
        }                                                                                                              \
    } while (false)

} // namespace

// One TFtpServer over a temporary root serves the whole suite, and init() rebuilds the root before
// each test. Tests that need special server behaviour start their own server.
class TstFtpClient : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    std::unique_ptr<TFtpServer> m_server;

    void configure(TNMFTP& ftp, quint16 port, const QByteArray& password = kPassword)
    {
        ftp.Host = "127.0.0.1";
        ftp.Port = port;
        ftp.UserID = kUser;
        ftp.Password = password;
        // In milliseconds; silentServer's value of 400 ends a wait after about 0.4 s.
        ftp.TimeOut = 10000;
    }
    void connectTo(TNMFTP& ftp) { configure(ftp, m_server->port()); ftp.Connect(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Runs once before the first test; the server lives as long as this object.
        m_server = std::make_unique<TFtpServer>(m_root.path(), kUser, kPassword);
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
    }

    void init()
    {
        QDir root(m_root.path());
        // removeRecursively deletes the root folder itself, so mkpath creates it again before sub
        // and sub/old.txt are remade. Files from earlier tests, such as list's 40 files, are gone.
        root.removeRecursively();
        QVERIFY(QDir().mkpath(m_root.path()));
        QVERIFY(root.mkdir(QStringLiteral("sub")));
        writeFile(root.filePath(QStringLiteral("sub/old.txt")), "old\r\n");
    }

    // Login and logout: the order of events, the remote address, the dialogue at each report level,
    // and the password in no status text.
    void connectAndDisconnect_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("reportLevel");
        QTest::addColumn<bool>("dialogueShown");
        QTest::addColumn<bool>("internalShown");
        // At level 2 the dialogue shows, at 8 also internal steps such as "Connecting" and
        // "Resolve Host", and at 0 neither.
        QTest::newRow("dotted, level 2") << QByteArray("127.0.0.1") << 2 << true << false;
        QTest::newRow("name, level 2") << QByteArray("localhost") << 2 << true << false;
        QTest::newRow("name, level 8") << QByteArray("localhost") << 8 << true << true;
        QTest::newRow("level 0") << QByteArray("127.0.0.1") << 0 << false << false;
    }
    void connectAndDisconnect()
    {
        QFETCH(QByteArray, host);
        QFETCH(int, reportLevel);
        QFETCH(bool, dialogueShown);
        QFETCH(bool, internalShown);
        TNMFTP ftp;
        TEventLog log(ftp);
        configure(ftp, m_server->port());
        ftp.Host = host;
        ftp.ReportLevel = reportLevel;
        NET_OK(ftp.Connect());
        QVERIFY(ftp.Connected());
        QCOMPARE(ftp.RemoteAddress(), QByteArray("127.0.0.1"));
        ftp.Connect(); // already connected: nothing happens
        ftp.Disconnect();
        QVERIFY(!ftp.Connected());
        // The second Connect added nothing: exactly one HostResolved, Connect and Disconnect.
        QCOMPARE(log.events(), (QByteArrayList { "HostResolved", "Connect", "Disconnect" }));

        const QByteArrayList status = log.statusTexts();
        // PASS appears without its argument.
        const QByteArrayList dialogue { "220 Test FTP server ready.", "USER bramik", "PASS", "QUIT" };
        for (const QByteArray& line : dialogue)
            QCOMPARE(status.contains(line), dialogueShown);
        QCOMPARE(status.contains("Connecting"), internalShown);
        QCOMPARE(status.contains("Resolve Host"), internalShown);
        for (const QByteArray& line : status)
            QVERIFY2(!line.contains(kPassword), line.constData());
    }

    // A reply is bounded in time as a whole, in line length and in line count; beyond a bound the
    // connect fails at once with an error that names it, and the reported dialogue stays small.
    void replyLimits_data()
    {
        QTest::addColumn<int>("greeting");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QByteArray>("error"); // empty: the login succeeds
        using G = TScriptedFtpPeer::Greeting;
        // Each pair of rows sits on both sides of a limit. kMaxReplyLines lines pass and one more
        // fails, and the same holds for kMaxReplyLineBytes. An unended 4 MiB line counts as too
        // long.
        QTest::newRow("1000 lines") << int(G::Lines) << qint64(TNMFTP::kMaxReplyLines) << QByteArray();
        QTest::newRow("1001 lines") << int(G::Lines) << qint64(TNMFTP::kMaxReplyLines + 1)
                                    << QByteArray("a reply of more than 1000 lines");
        QTest::newRow("line of 8192 bytes") << int(G::LineBytes) << qint64(TNMFTP::kMaxReplyLineBytes) << QByteArray();
        QTest::newRow("line of 8193 bytes") << int(G::LineBytes) << qint64(TNMFTP::kMaxReplyLineBytes + 1)
                                            << QByteArray("a reply line longer than 8192 bytes");
        QTest::newRow("line without an end") << int(G::Unended) << qint64(4 * 1024 * 1024)
                                             << QByteArray("a reply line longer than 8192 bytes");
        // Lines every 10 ms for 30 s: each line comes well within the time-out, the reply does not.
        QTest::newRow("endless continuation") << int(G::Endless) << qint64(30) << QByteArray("Socket readln timed out");
    }
    void replyLimits()
    {
        QFETCH(int, greeting);
        QFETCH(qint64, value);
        QFETCH(QByteArray, error);
        TScriptedFtpPeer peer(TScriptedFtpPeer::Greeting(greeting), value);
        QString startError;
        QVERIFY2(peer.start(&startError), qPrintable(startError));
        TNMFTP ftp;
        TEventLog log(ftp);
        configure(ftp, peer.port());
        // 1.5 s bounds the whole reply: the endless row, a line every 10 ms for 30 s, must end
        // here, well under the 10 s the clock check allows.
        ftp.TimeOut = 1500;
        QElapsedTimer clock;
        clock.start();
        QByteArray raised;
        try {
            ftp.Connect();
        } catch (const ESockError& e) {
            raised = e.message();
        }
        QVERIFY2(clock.elapsed() < 10000, QByteArray::number(clock.elapsed()).constData());
        if (error.isEmpty()) {
            QVERIFY2(raised.isEmpty(), raised.constData());
            QVERIFY(ftp.Connected());
            NET_OK(ftp.Disconnect());
        } else {
            QVERIFY2(raised.contains(error), raised.constData());
            QVERIFY(!ftp.Connected());
            // A rejected greeting ends with Disconnect, since the control connection existed.
            QCOMPARE(log.events().last(), QByteArray("Disconnect"));
        }
        qsizetype shown = 0;
        for (const QByteArray& line : log.statusTexts()) {
            QVERIFY(line.size() <= TNMFTP::kMaxReplyLineBytes);
            shown += line.size();
        }
        // Bounds the dialogue shown: at most the line limit plus ten lines for the greeting and
        // login, and in bytes 20 per line for twice the line limit plus one longest line. With
        // 1000 and 8192 that is 48192 bytes.
        QVERIFY(log.statusTexts().size() <= TNMFTP::kMaxReplyLines + 10); // the greeting and the login dialogue
        QVERIFY(shown <= 2 * TNMFTP::kMaxReplyLines * 20 + TNMFTP::kMaxReplyLineBytes);
    }

    // A server that quotes the password back: the dialogue and the refusal show it masked, whether
    // the login succeeds or not.
    void quotedPasswordMasked_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("accepted") << QByteArray(kPassword) << QByteArray("230 Password ******** accepted.");
        QTest::newRow("refused") << QByteArray("S3cret") << QByteArray("530 password ******** rejected");
    }
    void quotedPasswordMasked()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, reply);
        QTemporaryDir root;
        // quotePassword makes the server repeat the password in its reply. Both "s3cr3t-Pw" with 9
        // characters and "S3cret" with 6 must show as eight asterisks.
        TFtpServer quoting(root.path(), kUser, kPassword, { .quotePassword = true });
        QString startError;
        QVERIFY2(quoting.start(&startError), qPrintable(startError));
        TNMFTP ftp;
        TEventLog log(ftp);
        configure(ftp, quoting.port(), password);
        QByteArray raised;
        try {
            ftp.Connect();
            ftp.Disconnect();
        } catch (const FTPException& e) {
            raised = e.message();
        }
        QVERIFY2(log.statusTexts().contains(reply), log.lines.join(" | ").constData());
        // Only the refused row raises, and its FTPException carries the masked 530 line.
        QCOMPARE(raised, reply.startsWith("530") ? reply : QByteArray());
        for (const QByteArray& line : log.lines)
            QVERIFY2(!line.contains(password), line.constData());
    }

    // A refused password: OnConnectionFailed, then OnDisconnect, then the caller gets the reply.
    void refusedLogin()
    {
        TNMFTP ftp;
        TEventLog log(ftp);
        configure(ftp, m_server->port(), "wrong");
        try {
            ftp.Connect();
            QFAIL("a refused login must raise");
        } catch (const FTPException& e) {
            QVERIFY2(e.message().startsWith("530 "), e.message().constData());
            // The marker shows in events() that the exception came after Disconnect.
            log.add("FTPException");
            QCOMPARE(log.statusTexts().last(), e.message()); // the reply line, as the dialogue showed it
        }
        QCOMPARE(log.events(), (QByteArrayList { "HostResolved", "ConnectionFailed", "Disconnect", "FTPException" }));
        QVERIFY(!ftp.Connected());
        // The object is reusable: the right password logs in.
        ftp.Password = kPassword;
        ftp.Connect();
        QVERIFY(ftp.Connected());
        ftp.Disconnect();
    }

    // Failures before a control connection exists: no OnDisconnect.
    void connectFailures_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<QByteArrayList>("events");
        // A name no resolver can answer (an empty label), so that the lookup fails without a query
        // leaving the machine.
        QTest::newRow("unresolvable host") << QByteArray("unresolvable..host") << false
                                           << QByteArray("Null Remote Address") << QByteArrayList { "InvalidHost" };
        QTest::newRow("refused connection") << QByteArray("127.0.0.1") << true << QByteArray("Connection Failed")
                                            << QByteArrayList { "HostResolved", "ConnectionFailed" };
    }
    void connectFailures()
    {
        QFETCH(QByteArray, host);
        QFETCH(bool, closedPort);
        QFETCH(QByteArray, error);
        QFETCH(QByteArrayList, events);
        quint16 port = m_server->port();
        // A port taken from a probe that closes at the end of the block, so the connect is
        // refused.
        if (closedPort) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        } // closed again: nobody listens there now
        TNMFTP ftp;
        TEventLog log(ftp);
        configure(ftp, port);
        ftp.Host = host;
        try {
            ftp.Connect();
            QFAIL("the connect must fail");
        } catch (const ESockError& e) {
            QCOMPARE(e.message(), error);
        }
        // Neither row reports Disconnect, since no control connection was made.
        QCOMPARE(log.events(), events);
        QVERIFY(!ftp.Connected());
    }

    // Simple commands: the transaction type in OnSuccess / OnFailure, the failure order
    // (OnUnSupportedFunction, OnFailure, then the FTPException with the reply line), and a handler that
    // sets handled to keep the operation from raising.
    void commands_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<bool>("handle");
        QTest::addColumn<QByteArrayList>("events");
        QTest::addColumn<QByteArray>("replyStart"); // of the exception; empty when none is raised
        // The numbers after Success and Failure are TCmdType values. These rows show 0 for CWD, 1
        // for MKD, 2 for DELE, 3 for RMD and 15 for PWD. Other commands sent through DoCommand
        // give 14, and uploads and listings elsewhere give 9 and 4.
        QTest::newRow("CWD") << QByteArray("cwd") << QByteArray("sub") << false << QByteArrayList { "Success 0" } << QByteArray();
        QTest::newRow("CWD missing") << QByteArray("cwd") << QByteArray("nope") << false
                                     << QByteArrayList { "Failure 0" } << QByteArray("550 ");
        QTest::newRow("CWD missing, handled") << QByteArray("cwd") << QByteArray("nope") << true
                                              << QByteArrayList { "Failure 0" } << QByteArray();
        QTest::newRow("MKD") << QByteArray("mkd") << QByteArray("made") << false << QByteArrayList { "Success 1" } << QByteArray();
        QTest::newRow("MKD existing") << QByteArray("mkd") << QByteArray("sub") << false
                                      << QByteArrayList { "Failure 1" } << QByteArray("550 ");
        QTest::newRow("DELE") << QByteArray("dele") << QByteArray("sub/old.txt") << false << QByteArrayList { "Success 2" }
                              << QByteArray();
        QTest::newRow("DELE missing") << QByteArray("dele") << QByteArray("sub/none.txt") << false
                                      << QByteArrayList { "Failure 2" } << QByteArray("550 ");
        QTest::newRow("SITE CHMOD") << QByteArray("do") << QByteArray("SITE CHMOD 755 sub/old.txt") << false
                                    << QByteArrayList { "Success 14" } << QByteArray();
        QTest::newRow("SITE CHMOD missing file") << QByteArray("do") << QByteArray("SITE CHMOD 755 sub/none.txt") << false
                                                 << QByteArrayList { "Failure 14" } << QByteArray("550 ");
        // A 500 reply raises OnUnSupportedFunction before OnFailure.
        QTest::newRow("unknown command") << QByteArray("do") << QByteArray("XYZZY") << false
                                         << QByteArrayList { "UnSupported 14", "Failure 14" } << QByteArray("500 ");
        // DoCommand files RMD and PWD under their own types instead of 14.
        QTest::newRow("DoCommand RMD") << QByteArray("do") << QByteArray("RMD nope") << false
                                       << QByteArrayList { "Failure 3" } << QByteArray("550 ");
        QTest::newRow("DoCommand PWD") << QByteArray("do") << QByteArray("PWD") << false << QByteArrayList { "Success 15" }
                                       << QByteArray();
        QTest::newRow("multi-line HELP") << QByteArray("do") << QByteArray("HELP") << false
                                         << QByteArrayList { "Success 14" } << QByteArray();
    }
    void commands()
    {
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, argument);
        QFETCH(bool, handle);
        QFETCH(QByteArrayList, events);
        QFETCH(QByteArray, replyStart);
        TNMFTP ftp;
        connectTo(ftp);
        // The log is attached after connecting, so the login events stay out of the expected list.
        TEventLog log(ftp);
        log.handleFailures = handle;
        QByteArray raised;
        try {
            if (operation == "cwd")
                ftp.ChangeDir(argument);
            else if (operation == "mkd")
                ftp.MakeDirectory(argument);
            else if (operation == "dele")
                ftp.Delete(argument);
            else
                ftp.DoCommand(argument);
        } catch (const FTPException& e) {
            raised = e.message();
            log.add("FTPException");
        }
        if (!replyStart.isEmpty()) {
            events.append("FTPException");
            QVERIFY2(raised.startsWith(replyStart), raised.constData());
            // The exception's message is the last status text, so the reply line appears exactly
            // as the dialogue showed it.
            QCOMPARE(log.statusTexts().last(), raised);
        }
        QCOMPARE(log.events(), events);
        QVERIFY(ftp.Connected()); // a refusal leaves the connection usable
        // NOOP after a refusal shows that the control connection still answers.
        ftp.DoCommand("NOOP");
        if (argument == "HELP") // the continued reply: every line in the dialogue, up to the closing "214 "
            QVERIFY(containing(log.statusTexts(), "214").size() >= 2);
        ftp.Disconnect();
    }

    void notConnected()
    {
        TNMFTP ftp;
        TEventLog log(ftp);
        // Without a connection, ChangeDir raises and OnConnectionRequired fires first.
        QVERIFY_THROWS_EXCEPTION(bramik::net::ENetError, ftp.ChangeDir("sub"));
        QCOMPARE(log.events(), QByteArrayList { "ConnectionRequired" });
        try {
            ftp.Upload(QStringLiteral("/nonexistent"), "x");
        } catch (const ENetError& e) {
            QCOMPARE(e.message(), QByteArray("Not Connected"));
        }
        // No connection exists, so no Disconnect event may appear.
        ftp.Disconnect(); // not connected: does nothing
        QCOMPARE(log.count("Disconnect"), 0);
    }

    // Uploads in both modes: the file arrives whole, the events come in order, the counters add up.
    void upload_data()
    {
        QTest::addColumn<bool>("passive");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("remoteName");
        for (bool passive : { false, true }) {
            const char* mode = passive ? "passive" : "active";
            // The empty file sends no packet, ".htpasswd" is a dot name, the 300 kB row spans
            // several 64 KiB packets, and an empty remote name stores under the local name.
            QTest::addRow("%s, empty file", mode) << passive << 0 << QByteArray("empty.bin");
            QTest::addRow("%s, small", mode) << passive << 100 << QByteArray(".htpasswd");
            QTest::addRow("%s, 300 kB", mode) << passive << 300 * 1024 + 7 << QByteArray("big.bin");
            QTest::addRow("%s, local name", mode) << passive << 10 << QByteArray();
        }
    }
    void upload()
    {
        QFETCH(bool, passive);
        QFETCH(int, size);
        QFETCH(QByteArray, remoteName);
        QTemporaryDir local;
        // A local name with a tilde and a space; the last row stores it under this name.
        const QString source = local.filePath(QStringLiteral("~local name.tmp"));
        const QByteArray data = randomBytes(size);
        writeFile(source, data);
        TNMFTP ftp;
        ftp.Passive = passive;
        connectTo(ftp);
        TEventLog log(ftp);
        // ChangeDir runs with the log attached, hence the leading "Success 0".
        ftp.ChangeDir("sub");
        ftp.Upload(source, remoteName);
        const QString stored = m_root.filePath(
            QStringLiteral("sub/") + (remoteName.isEmpty() ? QStringLiteral("~local name.tmp") : QString::fromUtf8(remoteName)));
        QCOMPARE(readFile(stored), data);
        QCOMPARE(log.events(), (QByteArrayList { "Success 0", "TransactionStart", "TransactionStop", "Success 9" }));
        QCOMPARE(ftp.BytesSent(), qint64(size));
        // One PacketSent per started 64 KiB: 0 bytes give 0, 100 give 1, and 307207 give 5.
        QCOMPARE(log.count("PacketSent"), (size + 65535) / 65536);
        QVERIFY(!containing(log.statusTexts(), "STOR ").isEmpty());
        QVERIFY(containing(log.statusTexts(), "PORT").isEmpty()); // data-connection commands are not echoed
        QVERIFY(containing(log.statusTexts(), "PASV").isEmpty());
        QVERIFY(!containing(log.statusTexts(), passive ? "227 " : "200 ").isEmpty()); // their replies are
        // Binary mode, and the stored size checked against what was sent.
        QVERIFY(log.statusTexts().contains("TYPE I"));
        // 213 is the SIZE reply; the stored size must equal the bytes sent.
        QVERIFY(log.statusTexts().contains("213 " + QByteArray::number(size)));
        ftp.Disconnect();
    }

    // A server that keeps part of a file and still answers 226: the size check turns the upload into
    // a type 9 failure, and the owner learns how much arrived.
    void truncatedUpload()
    {
        QTemporaryDir root;
        // keepStorBytes makes the server keep only 59 bytes yet still answer 226; the file written
        // here is longer.
        TFtpServer truncating(root.path(), kUser, kPassword, { .keepStorBytes = 59 });
        QString startError;
        QVERIFY2(truncating.start(&startError), qPrintable(startError));
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("access"));
        writeFile(source, QByteArray("AuthUserFile /h/.htpasswd\r\nAuthName \"M\"\r\nAuthType Basic\r\nRequire valid-user\r\n"));
        TNMFTP ftp;
        configure(ftp, truncating.port());
        NET_OK(ftp.Connect());
        // Attached after Connect, so the events start with the upload.
        TEventLog log(ftp);
        try {
            ftp.Upload(source, ".htaccess");
            QFAIL(log.lines.join(" | ").constData());
        } catch (const FTPException& e) {
            QVERIFY2(e.message().contains("Upload incomplete") && e.message().contains("holds 59 bytes"), e.message().constData());
        }
        // Without a ChangeDir there is no "Success 0", and the failure comes after
        // TransactionStop.
        QCOMPARE(log.events(), (QByteArrayList { "TransactionStart", "TransactionStop", "Failure 9" }));
        QVERIFY(log.statusTexts().contains("213 59"));
        NET_OK(ftp.Disconnect());
    }

    // Upload failures are transaction type 9 failures, reported once, before the error.
    void uploadFailures_data()
    {
        QTest::addColumn<bool>("localMissing");
        QTest::addColumn<QByteArray>("remoteName");
        QTest::addColumn<bool>("isFtpException");
        // nodir does not exist on the server, so STOR is refused; the missing local file raises an
        // ENetError naming it.
        QTest::newRow("refused STOR") << false << QByteArray("nodir/x.txt") << true;
        QTest::newRow("local file missing") << true << QByteArray("x.txt") << false;
    }
    void uploadFailures()
    {
        QFETCH(bool, localMissing);
        QFETCH(QByteArray, remoteName);
        QFETCH(bool, isFtpException);
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("f.txt"));
        if (!localMissing)
            writeFile(source, "data");
        TNMFTP ftp;
        connectTo(ftp);
        TEventLog log(ftp);
        bool raised = false;
        try {
            ftp.Upload(source, remoteName);
        } catch (const FTPException& e) {
            raised = true;
            QVERIFY(isFtpException);
            QVERIFY2(e.message().startsWith("553 ") || e.message().startsWith("550 "), e.message().constData());
        } catch (const ENetError& e) {
            raised = true;
            QVERIFY(!isFtpException);
            QVERIFY2(e.message().contains("f.txt"), e.message().constData());
        }
        QVERIFY(raised);
        // Both cases give a single failure event and no TransactionStart.
        QCOMPARE(log.events(), QByteArrayList { "Failure 9" });
        QVERIFY(ftp.Connected());
        ftp.Disconnect();
    }

    void list_data()
    {
        QTest::addColumn<bool>("passive");
        QTest::newRow("active") << false;
        QTest::newRow("passive") << true;
    }
    void list()
    {
        QFETCH(bool, passive);
        // Forty files plus sub/old.txt make the 41 items expected.
        for (int i = 0; i < 40; ++i)
            writeFile(m_root.filePath(QStringLiteral("sub/file%1.txt").arg(i)), "x");
        TNMFTP ftp;
        ftp.Passive = passive;
        connectTo(ftp);
        ftp.ChangeDir("sub");
        TEventLog log(ftp);
        ftp.List();
        QByteArrayList items;
        for (const QByteArray& l : log.lines)
            if (l.startsWith("ListItem "))
                items.append(l.mid(9));
        QCOMPARE(items.size(), 41);
        for (const QByteArray& item : items) {
            // Each listing line arrives without its line end.
            QVERIFY2(!item.endsWith('\r') && !item.endsWith('\n'), item.constData());
            QVERIFY2(item.endsWith(".txt"), item.constData());
        }
        QCOMPARE(log.events(), (QByteArrayList { "TransactionStart", "TransactionStop", "Success 4" }));
        QVERIFY(ftp.BytesRecvd() > 0);
        QVERIFY(log.count("PacketRecvd") >= 1);
        ftp.Disconnect();
    }

    // A server that stops talking: every wait ends after TimeOut, and a cancel ends it at once.
    void silentServer_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("time-out") << false << QByteArray("Socket readln timed out");
        QTest::newRow("cancel") << true << QByteArray("Socket readln aborted");
    }
    void silentServer()
    {
        QFETCH(bool, cancel);
        QFETCH(QByteArray, error);
        TSilentPeer peer;
        TNMFTP ftp;
        TEventLog log(ftp);
        configure(ftp, peer.server.serverPort());
        // The cancel row's long time-out leaves only Abort to end the wait, while the other row's
        // 400 ms must end it alone.
        ftp.TimeOut = cancel ? 20000 : 400;
        if (cancel) // the click arrives while Connect waits for the greeting
            QTimer::singleShot(150, &ftp, [&ftp] { ftp.Abort(); });
        QElapsedTimer clock;
        clock.start();
        try {
            ftp.Connect();
            QFAIL("a silent server must end the connect");
        } catch (const ESockError& e) {
            QVERIFY(!cancel);
            QCOMPARE(e.message(), error);
        } catch (const EAbortError& e) {
            QVERIFY(cancel);
            QCOMPARE(e.message(), error);
        }
        // Lower bounds just under 150 and 400 ms show that the wait lasted until the abort or the
        // time-out.
        QVERIFY2(clock.elapsed() >= (cancel ? 140 : 390), QByteArray::number(clock.elapsed()).constData());
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
        // Disconnect is reported because the TCP connection existed, though no greeting came.
        QCOMPARE(log.events(), (QByteArrayList { "HostResolved", "Disconnect" }));
        QVERIFY(!ftp.Connected());
    }

    // The server drops both connections in the middle of a STOR: the upload fails (type 9) with a
    // socket error and nothing reports success.
    void droppedStor()
    {
        QTemporaryDir root;
        // The server drops both connections after 64 KiB of an 8 MiB upload.
        TFtpServer dropping(root.path(), kUser, kPassword, { .dropStorAfter = 64 * 1024 });
        QString startError;
        QVERIFY2(dropping.start(&startError), qPrintable(startError));
        QTemporaryDir local;
        const QString source = local.filePath(QStringLiteral("big.bin"));
        writeFile(source, randomBytes(8 * 1024 * 1024));
        TNMFTP ftp;
        configure(ftp, dropping.port());
        ftp.Connect();
        TEventLog log(ftp);
        try {
            ftp.Upload(source, "big.bin");
            QFAIL(log.lines.join(" | ").constData());
        } catch (const ENetError& e) {
            log.add("Raised " + e.message());
        }
        // OnError with the socket's error, the type 9 failure once, then the same error to the caller.
        const QByteArrayList events = log.events();
        QVERIFY2(events.size() == 4, events.join(" | ").constData());
        QCOMPARE(events[0], QByteArray("TransactionStart"));
        QVERIFY2(events[1].startsWith("Error 100"), events[1].constData());
        QCOMPARE(events[2], QByteArray("Failure 9"));
        // The space searched from index 6 is the one after the number, so mid yields the error
        // text, which must equal the raised message; "Error 100 X" gives "X".
        QCOMPARE(events[3], "Raised " + events[1].mid(events[1].indexOf(' ', 6) + 1));
        // The control connection went too: QUIT cannot be sent, the socket is closed instead.
        try {
            ftp.Disconnect();
        } catch (const ENetError&) {
        }
        // Close shuts the socket whether or not Disconnect managed to send QUIT.
        ftp.Close();
        QVERIFY(!ftp.Connected());
    }

    // Handlers may call operations on the same object while it waits in one of its own.
    void reentrantHandler()
    {
        TNMFTP ftp;
        connectTo(ftp);
        TEventLog log(ftp);
        bool recovered = false;
        // Runs after the log's handler. On the first CWD failure it creates and enters "fresh"
        // from inside the failing ChangeDir; recovered stops a second failure from recursing.
        connect(&ftp, &TNMFTP::OnFailure, this, [&](bool&, TCmdType type) {
            if (type == cmdChangeDir && !recovered) {
                recovered = true;
                ftp.MakeDirectory("fresh");
                ftp.ChangeDir("fresh");
            }
        });
        // The outer ChangeDir still raises, since handled stays false, even though the nested
        // calls succeeded.
        QVERIFY_THROWS_EXCEPTION(FTPException, ftp.ChangeDir("fresh"));
        // The nested successes are logged between the outer failure and its exception.
        QCOMPARE(log.events(), (QByteArrayList { "Failure 0", "Success 1", "Success 0" }));
        QVERIFY(QFileInfo(m_root.filePath(QStringLiteral("fresh"))).isDir());
        ftp.DoCommand("NOOP");
        ftp.Disconnect();
    }
};

QTEST_GUILESS_MAIN(TstFtpClient)
#include "tst_ftpclient.moc"
