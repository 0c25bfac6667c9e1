// The remote pages in a real browser: headless Chromium driven through chromedriver's WebDriver
// API. Opens the project list with the key, a project, edits an account through its form, adds
// one, switches one on, starts a save and upload and reads the result page, at phone and desktop
// widths, saving a screenshot of every page (BRAMIK_SCREENSHOT_DIR, else screenshots/remote in the
// build folder).
#include "RemoteFixture.h"

#include "base/Settings.h"
#include "cli/HeadlessApply.h"
#include "remote/RemoteServer.h"
#include "support/FtpServer.h"
#include "support/RawHttp.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace bramik;
using namespace bramik::test;

namespace {

// The test is skipped when either of these fixed paths is missing.
constexpr auto kChromium = "/usr/bin/chromium";
constexpr auto kDriver = "/usr/bin/chromedriver";
// Key under which a WebDriver element reply holds the element's id; find reads it from there.
constexpr auto kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Listening on port 0 makes the system pick a free port. The probe closes when it goes out of
// scope, so the port is only likely, not certain, to be free when chromedriver binds it.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A WebDriver session over plain HTTP to chromedriver on 127.0.0.1.
class TDriver {
public:
    // Launches chromedriver on a fresh port and waits for its /status to answer 200. It then opens
    // a session with headless Chromium at the given window size. On failure it returns false and
    // sets error, adding the session reply and the driver's output when no session id came back.
    bool start(int width, int height, QString* error)
    {
        m_port = freePort();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The child gets SIGTERM if the test process dies, so no chromedriver is left running.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QLatin1String(kDriver), { QStringLiteral("--port=%1").arg(m_port) });
        if (!m_process.waitForStarted(10000)) {
            *error = QStringLiteral("chromedriver did not start");
            return false;
        }
        // Up to 100 polls of 100 ms, each with a 1 s exchange timeout. If the driver never
        // answers, the loop just ends, and the session request below reports the failure.
        for (int i = 0; i < 100; ++i) {
            if (RawExchange(m_port, GetRequest("/status"), 1000).status == 200)
                break;
            QTest::qWait(100);
        }
        QJsonObject options { { "binary", kChromium },
                              { "args", QJsonArray { "--headless=new", "--no-sandbox", "--disable-gpu",
                                                     "--disable-dev-shm-usage", "--hide-scrollbars",
                                                     QStringLiteral("--window-size=%1,%2").arg(width).arg(height) } } };
        const QJsonObject caps { { "capabilities",
                                   QJsonObject { { "alwaysMatch", QJsonObject { { "browserName", "chrome" },
                                                                                { "goog:chromeOptions", options } } } } } };
        // The capabilities ask for a chrome browser at the binary in kChromium, with the headless
        // flags and window size above.
        const QJsonObject reply = call("POST", "/session", caps);
        m_session = reply["value"].toObject()["sessionId"].toString().toLatin1();
        // An empty session id means the session was not created. The whole reply and the driver's
        // merged output go into the error text.
        if (m_session.isEmpty()) {
            *error = QStringLiteral("no WebDriver session: ") + QJsonDocument(reply).toJson() + m_process.readAll();
            return false;
        }
        return true;
    }
    // Deletes the session first, so chromedriver can end the browser. Then it sends SIGTERM and
    // allows 10 s before killing the driver outright.
    ~TDriver()
    {
        if (!m_session.isEmpty())
            call("DELETE", "/session/" + m_session, {});
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }

    // Builds the HTTP/1.1 request by hand. A GET carries an empty body with Content-Length 0.
    // Connection: close makes each call a single exchange, with a 30 s timeout. A reply that is
    // not a JSON object gives an empty object.
    QJsonObject call(const QByteArray& method, const QByteArray& path, const QJsonObject& body)
    {
        const QByteArray json = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        const QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                   "Content-Type: application/json\r\nContent-Length: "
                                   + QByteArray::number(json.size()) + "\r\n\r\n" + json;
        return QJsonDocument::fromJson(RawExchange(m_port, request, 30000).body).object();
    }
    // Prefixes the path with this session and returns only the reply's "value" member.
    QJsonValue session(const QByteArray& method, const QByteArray& path, const QJsonObject& body = {})
    {
        return call(method, "/session/" + m_session + path, body)["value"];
    }
    void open(const QByteArray& url) { session("POST", "/url", { { "url", QString::fromLatin1(url) } }); }
    // Returns an empty id when the element reply holds none, for example when nothing matches.
    QByteArray find(const QString& css)
    {
        return session("POST", "/element", { { "using", "css selector" }, { "value", css } })
            .toObject()[kElementKey].toString().toLatin1();
    }
    void click(const QString& css) { session("POST", "/element/" + find(css) + "/click"); }
    // Clearing first makes the typed text replace the field's contents instead of being appended.
    void type(const QString& css, const QString& text)
    {
        const QByteArray id = find(css);
        session("POST", "/element/" + id + "/clear");
        session("POST", "/element/" + id + "/value", { { "text", text } });
    }
    QByteArray source() { return session("GET", "/source").toString().toUtf8(); }
    // A click that submits a form or follows a link may return before the next page is in.
    bool shows(const QByteArray& piece)
    {
        // Polls the page source up to 100 times, 100 ms apart, so a slow page has about 10 s to
        // show the piece.
        for (int i = 0; i < 100; ++i) {
            if (source().contains(piece))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    QString url() { return session("GET", "/url").toString(); }
    // True only when the base64 reply decodes to data starting with the PNG signature and all of
    // it is written to path.
    bool screenshot(const QString& path)
    {
        const QByteArray png = QByteArray::fromBase64(session("GET", "/screenshot").toString().toLatin1());
        QFile file(path);
        return png.startsWith("\x89PNG") && file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_session;
};

// BRAMIK_SCREENSHOT_DIR wins when set; otherwise screenshots go to screenshots/remote below the
// build folder. The folder is created if missing.
QString screenshotFolder()
{
    const QString folder = qEnvironmentVariableIsSet("BRAMIK_SCREENSHOT_DIR")
                               ? qEnvironmentVariable("BRAMIK_SCREENSHOT_DIR")
                               : QStringLiteral(BRAMIK_BUILD_DIR "/screenshots/remote");
    QDir().mkpath(folder);
    return folder;
}

} // namespace

class TstRemoteBrowser : public QObject {
    Q_OBJECT
private slots:
    void walkThrough_data();
    void walkThrough();

private:
    TTestFolders m_folders;
};

void TstRemoteBrowser::walkThrough_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("phone") << 390 << 844;
    QTest::newRow("desktop") << 1280 << 900;
}

// Runs once per data row, each with its own browser, FTP server and remote server. The steps build
// on each other: later account summaries include earlier edits.
void TstRemoteBrowser::walkThrough()
{
    QFETCH(int, width);
    QFETCH(int, height);
    if (!QFile::exists(QLatin1String(kChromium)) || !QFile::exists(QLatin1String(kDriver)))
        QSKIP("chromium and chromium-driver are not installed");

    TRemoteFixture world(TRemoteFixture::Templates::Real);
    // Save and upload publishes to a local FTP server, as bramik-cli serve does.
    const QString ftpRoot = m_folders.path(QStringLiteral("ftp-") + QLatin1String(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(ftpRoot + QStringLiteral("/members")));
    bramik::test::TFtpServer ftp(ftpRoot, "me", "secret");
    QString ftpError;
    QVERIFY2(ftp.start(&ftpError), qPrintable(ftpError));
    const TSettings applySettings;
    // Save and upload runs the headless apply under the fixture's model lock, against the local
    // FTP server's port. It stores the outcome and log in the fixture, which the /viewftpstatus
    // page reads.
    world.commands.saveAndUpload = [&] {
        std::lock_guard lock(world.modelLock);
        QByteArrayList log;
        world.applySucceeded
            = RunHeadlessApply(world.project, applySettings, world.dataFolder(), { ftp.port(), false }, &log);
        world.progressLog = log;
        return log;
    };
    TRemoteServer server(world.host());
    server.setListenAddress("127.0.0.1");
    TSettings settings;
    settings.webAuthKey = kKey;
    // startOn returns an empty text on success. Port 0 lets the system choose, and server.port()
    // gives the port actually used.
    QVERIFY(server.startOn(settings, 0).isEmpty());
    const QByteArray base = "http://127.0.0.1:" + QByteArray::number(server.port());

    TDriver browser;
    QString error;
    QVERIFY2(browser.start(width, height, &error), qPrintable(error));
    const QString shots = screenshotFolder() + QLatin1Char('/') + QTest::currentDataTag() + QLatin1Char('-');

    browser.open(base + "/manager?authkey=wrong");
    // A wrong key still gets a page: the key page, not an error.
    QVERIFY(browser.shows("Key needed"));
    QVERIFY(browser.screenshot(shots + "1-key-needed.png"));

    browser.open(base + "/manager?authkey=" + kKey);
    // The project list links the recent project files by name.
    QVERIFY(browser.shows(">p1.bpj</a>"));
    QVERIFY(browser.screenshot(shots + "2-project-list.png"));

    browser.click("a[href*='projid=1']");
    QVERIFY(browser.shows("<td>alice</td>"));
    QVERIFY(browser.screenshot(shots + "3-project.png"));

    browser.click("a[href*='/edituser?userid=0']");
    QVERIFY(browser.shows("Edit account"));
    QVERIFY(browser.screenshot(shots + "4-edit-account.png"));
    // A password with spaces and "&" checks the form's encoding. Notes containing markup must come
    // back escaped in the table.
    browser.type("input[name=pass]", "n3w pass & more");
    browser.type("input[name=notes]", "<b>bold?</b>");
    browser.click("button[type=submit]");
    QVERIFY(browser.shows("<td>&lt;b&gt;bold?&lt;/b&gt;</td>"));
    QVERIFY2(browser.url().contains("/viewproject?projid=1"), qPrintable(browser.url()));
    // The new password reached the file on disk. Notes are not part of the summary.
    QCOMPARE(world.fileSummary(), QByteArray("alice/n3w pass & more/1;bob/b2/0;carol/c3/1"));

    browser.click("a[href*='/addnewuser']");
    QVERIFY(browser.screenshot(shots + "5-add-account.png"));
    browser.type("input[name=user]", "dora");
    browser.type("input[name=pass]", "d0r4");
    browser.type("input[name=realname]", "Dora D");
    browser.click("button[type=submit]");
    QVERIFY(browser.shows("<td>dora</td>"));

    browser.click("a[href*='/usertoggleenabled?userid=1']");
    // In the raw page source the "&" inside the link is written "&amp;". An ON link for userid=1
    // means bob is now switched on.
    QVERIFY(browser.shows("userid=1&amp;authkey=k3y\">ON</a>"));
    // The summary now holds all four accounts: alice's new password, bob switched on, and dora
    // added.
    QCOMPARE(world.fileSummary(), QByteArray("alice/n3w pass & more/1;bob/b2/1;carol/c3/1;dora/d0r4/1"));
    QVERIFY(browser.screenshot(shots + "6-project-changed.png"));

    {
        // The site settings are set under the same lock that the upload callback takes. They point
        // the upload at the local FTP server, using the user and password it was started with.
        std::lock_guard lock(world.modelLock);
        const std::pair<TSiteSettings::Key, QByteArray> site[] = {
            { TSiteSettings::FtpServer, "127.0.0.1" }, { TSiteSettings::FtpUserName, "me" },
            { TSiteSettings::FtpPassword, "secret" },  { TSiteSettings::FtpPath, "/members/" },
            { TSiteSettings::FullHostPath, "/home/members/" } };
        for (const auto& [key, value] : site)
            world.project.site[key] = value;
    }
    QSignalSpy ran(&world.commands, &TDeferredCommands::commandRan);
    browser.click("a[href*='/saveandupload']");
    QVERIFY(browser.shows("Saving and uploading"));
    QVERIFY(browser.screenshot(shots + "7-upload-wait.png"));
    // The upload runs only when the deferred slot fires, so the test waits up to 20 s for
    // commandRan with the save-and-upload command.
    QTRY_VERIFY_WITH_TIMEOUT(ran.contains(QVariantList { QByteArray("remotesaveandupload") }), 20000);
    QVERIFY(QFile::exists(ftpRoot + QStringLiteral("/members/.htaccess")));
    QFile passwords(ftpRoot + QStringLiteral("/members/.htpasswd"));
    QVERIFY(passwords.open(QIODevice::ReadOnly));
    // One line per account is expected in .htpasswd: alice, bob, carol and dora.
    QCOMPARE(passwords.readAll().count('\n'), 4);
    browser.click("a[href*='/viewftpstatus']");
    // The status page reads the log that the upload callback stored.
    QVERIFY(browser.shows("Transaction successful."));
    QVERIFY(browser.source().contains("Password protection has been applied.<br>"));
    QVERIFY(browser.screenshot(shots + "8-upload-result.png"));
}

QTEST_GUILESS_MAIN(TstRemoteBrowser)
#include "tst_remotebrowser.moc"
