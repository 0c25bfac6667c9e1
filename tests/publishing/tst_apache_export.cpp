// The exported access file, with each directive command of the custom page applied, as a real
// Apache httpd reads it: the folder stays protected and served, never a server error.
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "protection/AccessFile.h"
#include "protection/ui/TDirectiveMenu.h"
#include "publishing/Export.h"
#include "support/ApacheServer.h"
#include "support/ScriptedAsk.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace bramik;
using bramik::test::TApacheServer;
using bramik::test::TBasicCredentials;
using bramik::test::THttpReply;

namespace {
// Gives mode 0755 for folders and 0644 for pages, so httpd can reach them when it runs as another
// user.
const QFile::Permissions kFolderAccess = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions kPageAccess = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
// The one account exported to the password file, reused as the request credentials.
const TBasicCredentials kAlice{ "alice", "secret1" };

// Permissions are set only on the last folder of the path, not on the parents that mkpath creates.
bool makeFolder(const QString& path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, kFolderAccess);
}

bool writePage(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // This short-circuits: it is false if the open fails, the write comes up short or the
    // permissions cannot be set.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
           && file.setPermissions(kPageAccess);
}
}

class TestApacheExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_root.isValid(), qPrintable(m_root.errorString()));
        QVERIFY(QFile::setPermissions(m_root.path(), kFolderAccess));
        // "sub" gets a file but no index page, so a GET of /private/sub/ shows whether directory
        // listing is allowed.
        QVERIFY(makeFolder(privateFolder() + QStringLiteral("/sub")));
        QVERIFY(writePage(privateFolder() + QStringLiteral("/index.html"), "<p>members only</p>\n"));
        QVERIFY(writePage(privateFolder() + QStringLiteral("/sub/file.txt"), "listed\n"));
        TUser alice;
        alice.setUserName(kAlice.user);
        alice.setPassword(kAlice.password);
        alice.enabled = true;
        m_users.Append(alice);

        // The server serves the temporary root, so /private/ maps onto privateFolder().
        m_server = std::make_unique<TApacheServer>(m_root.path(), "All");
        QString error;
        if (!m_server->start(&error)) {
            // The test is skipped only when the binary is executable and the test does not run as
            // root; any other start failure fails the test.
            if (::geteuid() != 0 && QFileInfo(QLatin1String(TApacheServer::kBinary)).isExecutable())
                QSKIP(qPrintable(QStringLiteral("httpd could not start as a non-root user: ") + error));
            QFAIL(qPrintable(error));
        }
    }
    void cleanupTestCase()
    {
        if (m_server)
            m_server->stop();
        m_server.reset();
    }

    void directiveCommands_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QByteArray>("listing"); // a GET of /private/sub/ answers this status
        // With no index page and Indexes not enabled, the listing is forbidden.
        QTest::newRow("default file") << QStringList() << QByteArray("403");
        QTest::newRow("Allow (Options +Indexes)") << QStringList{ "actAllowIndexes" } << QByteArray("200");
        QTest::newRow("Deny (IndexIgnore */*)") << QStringList{ "actDenyIndexes" } << QByteArray("403");
        // IndexIgnore only hides entries, so the listing that Allow enabled is still served.
        QTest::newRow("Allow, then Deny") << QStringList{ "actAllowIndexes", "actDenyIndexes" } << QByteArray("200");
        // A second click unchecks Allow, which brings back the default 403.
        QTest::newRow("Allow unchecked") << QStringList{ "actAllowIndexes", "actAllowIndexes" } << QByteArray("403");
        QTest::newRow("FancyIndexing") << QStringList{ "actAllowIndexes", "actFancyIndexing" } << QByteArray("200");
        QTest::newRow("FancyIndexing FoldersFirst")
            << QStringList{ "actAllowIndexes", "actFancyIndexingFoldersFirst" } << QByteArray("200");
        // The redirect commands do not touch Options, so the listing stays forbidden.
        QTest::newRow("Redirect folder") << QStringList{ "actRedirectFolder" } << QByteArray("403");
        QTest::newRow("Redirect file") << QStringList{ "actRedirectFile" } << QByteArray("403");
        QTest::newRow("Redirect on failed password") << QStringList{ "actRedirectOnFailedPassword" } << QByteArray("403");
        QTest::newRow("every command")
            << QStringList{ "actAllowIndexes", "actFancyIndexing", "actFancyIndexingFoldersFirst", "actRedirectFolder",
                            "actRedirectFile", "actRedirectOnFailedPassword" }
            << QByteArray("200");
    }
    void directiveCommands()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QByteArray, listing);

        // The custom page: the default text, then the commands as the operator clicks them.
        QWidget page;
        // Parented to page, which deletes it; the actions are then found as children of the page.
        auto* memo = new QPlainTextEdit(&page);
        test::TScriptedAsk ask;
        TDirectiveMenu menu(memo, ask, &page);
        TSiteSettings site;
        // BuildAccessText builds the default text from these three settings.
        site[TSiteSettings::FullHostPath] = QFile::encodeName(m_root.path());
        site[TSiteSettings::FtpPath] = "/private/";
        site[TSiteSettings::ResourceName] = "Members area";
        TDirectiveMenu::SetEditorText(memo, BuildAccessText(site));
        for (const QString& name : clicks) {
            // This command asks for a URL, so the answer is queued before the trigger. The double
            // quote in it checks how the directive quotes it.
            if (name == QLatin1String("actRedirectOnFailedPassword"))
                ask.answer(QStringLiteral("http://127.0.0.1/wrong\"password.html"));
            // findChild gives null for an unknown name, so each row must use exact action object
            // names.
            page.findChild<QAction*>(name)->trigger();
        }

        // Exported, then put in place under the names the upload gives them.
        const QString folder = privateFolder();
        // Passing false selects the crypt(3) password file rather than MD5.
        ExportToFolder(folder, TDirectiveMenu::EditorText(memo), m_users, false);
        for (const auto& [from, to] : { std::pair{ "~htaccess.tmp", ".htaccess" }, std::pair{ "~htpasswd.tmp", ".htpasswd" } }) {
            // QFile::rename does not overwrite an existing target, so a file left by the previous
            // row is removed first.
            QFile::remove(folder + QLatin1Char('/') + QLatin1String(to));
            QVERIFY(QFile::rename(folder + QLatin1Char('/') + QLatin1String(from), folder + QLatin1Char('/') + QLatin1String(to)));
        }
        // Kept only so that a failure message can show the file httpd read.
        const QString accessText = QString::fromUtf8(TDirectiveMenu::EditorText(memo));

        expect("/private/index.html", std::nullopt, 401, accessText);
        expect("/private/index.html", kAlice, 200, accessText);
        // A wrong password must be refused just like a missing one.
        expect("/private/index.html", TBasicCredentials{ "alice", "wrong" }, 401, accessText);
        expect("/private/sub/", kAlice, listing.toInt(), accessText);
        if (clicks.contains(QStringLiteral("actRedirectOnFailedPassword"))) {
            // This request is anonymous. The 401 body carries the redirect, with the quote
            // percent-encoded as %22.
            const THttpReply refused = m_server->get("/private/index.html");
            QVERIFY2(refused.body.contains("URL=http://127.0.0.1/wrong%22password.html"), refused.body.constData());
        }
    }

private:
    QString privateFolder() const { return m_root.filePath(QStringLiteral("private")); }
    // Returns quietly on the expected status; otherwise it fails with the access text and the last
    // 1500 characters of httpd's error log.
    void expect(const QByteArray& path, const std::optional<TBasicCredentials>& credentials, int status,
                const QString& accessText)
    {
        const THttpReply reply = m_server->get(path, credentials);
        if (reply.status == status)
            return;
        const QString log = m_server->errorLog().right(1500);
        QFAIL(qPrintable(QStringLiteral("GET %1 answered %2 (%3), expected %4\n--- .htaccess ---\n%5--- error log ---\n%6")
                             .arg(QString::fromUtf8(path))
                             .arg(reply.status)
                             .arg(reply.error)
                             .arg(status)
                             .arg(accessText, log)));
    }

    // Declared before m_server, so members are destroyed in reverse order: the server goes before
    // the folder it serves is removed.
    QTemporaryDir m_root;
    TUserList m_users;
    std::unique_ptr<TApacheServer> m_server;
};

QTEST_MAIN(TestApacheExport)
#include "tst_apache_export.moc"
