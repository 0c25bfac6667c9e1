// The password and access files as a real Apache httpd reads them: a document root with a folder
// private/ protected by the .htpasswd and .htaccess the program writes, served on 127.0.0.1.
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "protection/AccessFile.h"
#include "protection/PasswordFile.h"
#include "support/ApacheServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace bramik;
using bramik::test::TApacheServer;
using bramik::test::TBasicCredentials;
using bramik::test::THttpReply;

namespace {
constexpr auto kResourceName = "Members area";

const QFile::Permissions kFolderAccess = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                         | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions kPageAccess = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

TUser account(const QByteArray& name, const QByteArray& password, bool enabled = true)
{
    TUser user;
    user.setUserName(name);
    user.setPassword(password);
    user.enabled = enabled;
    return user;
}

bool writePage(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
           && file.setPermissions(kPageAccess);
}

QString lastLines(const QString& text, int count)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
}
}

class TestApacheProtection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void access_data();
    void access();
    void challengeNamesTheResource();
    void accountChangesTakeEffectOnRewrite();
    void awkwardSettingsStillProtect_data();
    void awkwardSettingsStillProtect();

private:
    QString privateFolder() const { return m_root.filePath(QStringLiteral("private")); }
    QString passwordFile() const { return privateFolder() + QLatin1String("/.htpasswd"); }
    // Writes .htpasswd and .htaccess into private/; returns the accounts the password file left out.
    QList<QByteArray> writeProtectionFiles();
    // GETs path (the answer into reply when given). Empty when the answer has status; otherwise what
    // went wrong, with the end of httpd's error log.
    QString mismatch(const QByteArray& path, const std::optional<TBasicCredentials>& credentials, int status,
                     THttpReply* reply = nullptr) const;

    QTemporaryDir m_root;
    TUserList m_users;
    TSiteSettings m_site;
    std::unique_ptr<TApacheServer> m_server;
};

void TestApacheProtection::initTestCase()
{
    QVERIFY2(m_root.isValid(), qPrintable(m_root.errorString()));
    // The workers run as www-data: the folders must let it in. The two protection files are left as
    // the writer makes them, so a writer that made them owner-only would show up here.
    QVERIFY(QFile::setPermissions(m_root.path(), kFolderAccess));
    QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("private")));
    QVERIFY(QFile::setPermissions(privateFolder(), kFolderAccess));
    QVERIFY(writePage(m_root.filePath(QStringLiteral("index.html")), "<p>public page</p>\n"));
    QVERIFY(writePage(privateFolder() + QLatin1String("/index.html"), "<p>members only</p>\n"));

    m_users.Append(account("alice", "secret1"));
    m_users.Append(account("bob", "hunter22", false));
    m_users.Append(account("carol", "abcdefghXYZ"));
    m_users.Append(account("dave", ""));
    m_users.Append(account("with space", "pw12"));
    m_users.Append(account("j\xc3\xbcrgen", "gr\xc3\xbcn"));

    m_site[TSiteSettings::FullHostPath] = QFile::encodeName(m_root.path());
    m_site[TSiteSettings::FtpPath] = "/private/";
    m_site[TSiteSettings::ResourceName] = kResourceName;
    QVERIFY(writeProtectionFiles().isEmpty());

    m_server = std::make_unique<TApacheServer>(m_root.path());
    QString error;
    if (!m_server->start(&error)) {
        // Without root httpd runs as the current user, which some machines do not allow; with root
        // (the test machines) it must come up.
        if (::geteuid() != 0 && QFileInfo(QLatin1String(TApacheServer::kBinary)).isExecutable())
            QSKIP(qPrintable(QStringLiteral("httpd could not start as a non-root user: ") + error));
        QFAIL(qPrintable(error));
    }
}

void TestApacheProtection::cleanupTestCase()
{
    if (!m_server)
        return;
    const qint64 pid = m_server->pid();
    m_server->stop();
    QVERIFY2(!m_server->isRunning(), qPrintable(QStringLiteral("httpd (PID %1) did not stop").arg(pid)));
    m_server.reset();
}

QList<QByteArray> TestApacheProtection::writeProtectionFiles()
{
    const QList<QByteArray> leftOut = WritePasswordFile(m_users, passwordFile());
    BuildAccessFile(m_site, privateFolder() + QLatin1String("/.htaccess"));
    return leftOut;
}

QString TestApacheProtection::mismatch(const QByteArray& path, const std::optional<TBasicCredentials>& credentials,
                                      int status, THttpReply* reply) const
{
    const THttpReply answer = m_server->get(path, credentials);
    if (reply)
        *reply = answer;
    if (!answer.error.isEmpty())
        return answer.error;
    if (answer.status == status)
        return {};
    return QStringLiteral("GET %1 as \"%2\" answered %3, expected %4\n--- error log (end) ---\n%5")
        .arg(QString::fromUtf8(path), credentials ? QString::fromUtf8(credentials->user) : QStringLiteral("nobody"))
        .arg(answer.status)
        .arg(status)
        .arg(lastLines(m_server->errorLog(), 15));
}

void TestApacheProtection::access_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("withCredentials");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("status");

    const QByteArray page = "/private/index.html";
    const QByteArray none;
    QTest::newRow("outside the folder, no credentials") << QByteArray("/index.html") << false << none << none << 200;
    QTest::newRow("no credentials") << page << false << none << none << 401;
    QTest::newRow("enabled account") << page << true << QByteArray("alice") << QByteArray("secret1") << 200;
    QTest::newRow("wrong password") << page << true << QByteArray("alice") << QByteArray("secret2") << 401;
    QTest::newRow("unknown user") << page << true << QByteArray("mallory") << QByteArray("secret1") << 401;
    QTest::newRow("disabled account") << page << true << QByteArray("bob") << QByteArray("hunter22") << 401;
    // DES crypt(3) reads 8 bytes of a password: what follows them does not count, they all do.
    QTest::newRow("long password, first 8 bytes") << page << true << QByteArray("carol") << QByteArray("abcdefgh") << 200;
    QTest::newRow("long password, other tail") << page << true << QByteArray("carol") << QByteArray("abcdefghQQQ") << 200;
    QTest::newRow("long password, 8th byte wrong") << page << true << QByteArray("carol") << QByteArray("abcdefgXXYZ") << 401;
    // The account's line holds no hash ("dave:"); httpd never takes that as a match.
    QTest::newRow("empty password, none given") << page << true << QByteArray("dave") << none << 401;
    QTest::newRow("empty password, one given") << page << true << QByteArray("dave") << QByteArray("x") << 401;
    QTest::newRow("user name with a space") << page << true << QByteArray("with space") << QByteArray("pw12") << 200;
    QTest::newRow("UTF-8 user name and password")
        << page << true << QByteArray("j\xc3\xbcrgen") << QByteArray("gr\xc3\xbcn") << 200;
    QTest::newRow("password file not served")
        << QByteArray("/private/.htpasswd") << true << QByteArray("alice") << QByteArray("secret1") << 403;
    QTest::newRow("access file not served")
        << QByteArray("/private/.htaccess") << true << QByteArray("alice") << QByteArray("secret1") << 403;
}

void TestApacheProtection::access()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, withCredentials);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(int, status);

    const std::optional<TBasicCredentials> credentials =
        withCredentials ? std::optional(TBasicCredentials{user, password}) : std::nullopt;
    THttpReply reply;
    const QString why = mismatch(path, credentials, status, &reply);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    if (status == 200) {
        QFile page(m_root.path() + QString::fromUtf8(path));
        QVERIFY(page.open(QIODevice::ReadOnly));
        QCOMPARE(reply.body, page.readAll());
    }
}

void TestApacheProtection::challengeNamesTheResource()
{
    THttpReply reply;
    const QString why = mismatch("/private/index.html", std::nullopt, 401, &reply);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(reply.header("WWW-Authenticate"), QByteArray("Basic realm=\"") + kResourceName + '"');
}

// httpd reads the password file on every request: a rewritten file is what counts from then on.
void TestApacheProtection::accountChangesTakeEffectOnRewrite()
{
    const QByteArray page = "/private/index.html";
    const TBasicCredentials first{"erin", "first1"};
    const TBasicCredentials second{"erin", "second2"};
    QString why;

    m_users.Append(account(first.user, first.password));
    QVERIFY(writeProtectionFiles().isEmpty());
    why = mismatch(page, first, 200);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    m_users.FindByName("erin")->setPassword(second.password);
    QVERIFY(writeProtectionFiles().isEmpty());
    why = mismatch(page, first, 401);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = mismatch(page, second, 200);
    QVERIFY2(why.isEmpty(), qPrintable(why));

    m_users.FindByName("erin")->enabled = false;
    QVERIFY(writeProtectionFiles().isEmpty());
    why = mismatch(page, second, 401);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = mismatch(page, TBasicCredentials{"alice", "secret1"}, 200);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestApacheProtection::awkwardSettingsStillProtect_data()
{
    QTest::addColumn<QString>("folder"); // under the document root, made for the row
    QTest::addColumn<QByteArray>("resourceName");
    QTest::addColumn<bool>("refused"); // the access file builder must refuse these settings

    // Unescaped, the quote ends AuthName's argument and the space splits AuthUserFile's: Apache
    // then answers 500 for the whole folder.
    QTest::newRow("double quote and backslash in the resource name") << "quoted" << QByteArray("The \"Club\" \\ area")
                                                                     << false;
    QTest::newRow("space in the password file's path") << "with space" << QByteArray(kResourceName) << false;
    QTest::newRow("quote in the password file's path") << "a\"b" << QByteArray(kResourceName) << false;
    // A line break would add "Require all granted" and serve the folder to anyone.
    QTest::newRow("line break injecting a directive") << "injected" << QByteArray("Members\"\nRequire all granted\n#")
                                                      << true;
}

// The folder answers 401 without credentials and 200 with an account, whatever the settings hold.
void TestApacheProtection::awkwardSettingsStillProtect()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, resourceName);
    QFETCH(bool, refused);
    const QString path = m_root.filePath(folder);
    QVERIFY(QDir(m_root.path()).mkdir(folder));
    QVERIFY(QFile::setPermissions(path, kFolderAccess));
    QVERIFY(writePage(path + QLatin1String("/index.html"), "<p>members only</p>\n"));
    QVERIFY(WritePasswordFile(m_users, path + QLatin1String("/.htpasswd")).isEmpty());

    TSiteSettings site = m_site;
    site[TSiteSettings::FtpPath] = "/" + QFile::encodeName(folder) + "/";
    site[TSiteSettings::ResourceName] = kResourceName;
    const QString accessFile = path + QLatin1String("/.htaccess");
    BuildAccessFile(site, accessFile); // a sound file first, as a site would have
    site[TSiteSettings::ResourceName] = resourceName;
    if (refused) {
        QVERIFY_THROWS_EXCEPTION(TLineBreakInSetting, BuildAccessFile(site, accessFile));
    } else {
        BuildAccessFile(site, accessFile);
        QVERIFY(QFile(accessFile).open(QIODevice::ReadOnly));
    }

    const QByteArray page = "/" + QUrl::toPercentEncoding(folder) + "/index.html";
    QString why = mismatch(page, std::nullopt, 401);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = mismatch(page, TBasicCredentials { "alice", "secret1" }, 200);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    why = mismatch(page, TBasicCredentials { "alice", "wrong" }, 401);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestApacheProtection)
#include "tst_apache_protection.moc"
