// The path finder: its derivations as tables, a whole run, and the wizard window driven by clicks, against an FTP server whose web root
// folder a private Apache serves with CGI and PHP, so that the real test scripts answer.
#include "publishing/PathFinder.h"
#include "publishing/ui/TfrmPathFinder.h"
#include "support/ApacheServer.h"
#include "support/FtpServer.h"
#include "support/ScriptedAsk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace bramik;
using bramik::test::TApacheServer;
using bramik::test::TFtpServer;

namespace {
const QFile::Permissions kOpen = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Appends a slash so file names can be joined directly. If BRAMIK_PROGRAM_DIR is unset this yields
// "/", and initTestCase then fails its whereperl.pl check.
QString programFolder() { return qEnvironmentVariable("BRAMIK_PROGRAM_DIR") + QLatin1Char('/'); }
}

class TstPathFinder : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root; // the FTP login folder; public_html in it is the web root
    // Declared after m_root, so it is destroyed first: the web server goes away before the
    // temporary folder it serves is removed.
    std::unique_ptr<TApacheServer> m_web;

    QString webRoot() const { return m_root.filePath(QStringLiteral("public_html")); }
    // Always ends in "/", which fetch() depends on when it strips this prefix.
    QByteArray baseUrl() const { return "http://127.0.0.1:" + QByteArray::number(m_web->port()) + "/"; }
    TPathFinder::Fetch fetch() const
    {
        return [this](const QByteArray& url) {
            const bramik::test::THttpReply reply = m_web->get(url.mid(baseUrl().size() - 1));
            if (reply.status != 200)
                throw std::runtime_error(("GET " + url + " answered " + QByteArray::number(reply.status) + " "
                                          + reply.error.toUtf8()).toStdString());
            return reply.body;
        };
    }

private slots:
    // BaseUrl keeps scheme and host and adds a missing trailing slash. UrlPath gives the path, or
    // "/" when the URL has none.
    void urls_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("folder") << QByteArray("http://www.example.com/dev/protected/") << QByteArray("http://www.example.com/")
                                << QByteArray("/dev/protected/");
        QTest::newRow("host only") << QByteArray("https://example.com") << QByteArray("https://example.com/") << QByteArray("/");
        QTest::newRow("host and slash") << QByteArray("http://example.com/") << QByteArray("http://example.com/") << QByteArray("/");
    }
    void urls()
    {
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, base);
        QFETCH(QByteArray, path);
        QCOMPARE(BaseUrl(url), base);
        QCOMPARE(UrlPath(url), path);
    }

    void folderNames()
    {
        const QByteArrayList listing {
            "drwxr-xr-x   2 owner group  4096 Jan 01 10:00 .",
            "drwxr-xr-x   2 owner group  4096 Jan 01 10:00 ..",
            "drwxr-xr-x   2 owner group  4096 Jan 01 10:00 public_html",
            "-rw-r--r--   1 owner group   120 Jan 01 10:00 notes.txt",
            "drwxr-xr-x   2 owner group  4096 Jan 01 10:00 my site",
            "lrwxrwxrwx   1 owner group     9 Jan 01 10:00 www -> public_html",
        };
        // A folder name is kept only from a "d" line. "." and ".." are dropped, and so are the
        // file and the symlink. The name is the last space-separated field, so "my site" comes
        // back as "site".
        QCOMPARE(FolderNames(listing), (QByteArrayList { "public_html", "site" }));
    }

    // Each row is a script's answer, the chosen folder and the URL path, with the three values
    // derived from them. In "chosen folder", the file name after the last slash is cut to give
    // "/home/u/public_html". Dropping "public_html" then leaves "/home/u/", and "/public_html" is
    // put in front of "/dev/protected/".
    void paths_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("urlPath");
        QTest::addColumn<QByteArray>("testResult");
        QTest::addColumn<QByteArray>("fullPath");
        QTest::addColumn<QByteArray>("relativePath");
        QTest::newRow("chosen folder") << QByteArray("/home/u/public_html/wherephp.php") << QByteArray("public_html")
                                       << QByteArray("/dev/protected/") << QByteArray("/home/u/public_html")
                                       << QByteArray("/home/u/") << QByteArray("/public_html/dev/protected/");
        // With no chosen folder, the full path is the test result unchanged (no trailing slash)
        // and the relative path is the URL path. The newline Perl prints is ignored.
        QTest::newRow("no chosen folder") << QByteArray("/var/www/whereperl.pl\n") << QByteArray() << QByteArray("/dev/protected/")
                                          << QByteArray("/var/www") << QByteArray("/var/www") << QByteArray("/dev/protected/");
        // A URL path of "/" still gives one slash between and after the folder: "/httpdocs/".
        QTest::newRow("URL without a path") << QByteArray("/home/site/httpdocs/x.pl") << QByteArray("httpdocs") << QByteArray("/")
                                            << QByteArray("/home/site/httpdocs") << QByteArray("/home/site/") << QByteArray("/httpdocs/");
        // The folder's name elsewhere in the path belongs to other folders.
        QTest::newRow("name also higher up") << QByteArray("/home/www-user/www/x.php") << QByteArray("www") << QByteArray("/a/")
                                             << QByteArray("/home/www-user/www") << QByteArray("/home/www-user/")
                                             << QByteArray("/www/a/");
        // An answer that holds no "/" yields an empty test result and an empty full path. The
        // relative path is still built from the folder.
        QTest::newRow("answer without a slash") << QByteArray("<% Response.Write %>") << QByteArray("www") << QByteArray("/")
                                                << QByteArray() << QByteArray() << QByteArray("/www/");
    }
    // FullPathFrom is fed TestResult's own output, so each row checks the chain as a whole run
    // uses it.
    void paths()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, urlPath);
        QFETCH(QByteArray, testResult);
        QFETCH(QByteArray, fullPath);
        QFETCH(QByteArray, relativePath);
        QCOMPARE(TestResult(body), testResult);
        QCOMPARE(FullPathFrom(testResult, folder), fullPath);
        QCOMPARE(RelativePathFrom(folder, urlPath), relativePath);
    }

    void initTestCase()
    {
        // Stops early when the program folder lacks the scripts that get uploaded.
        QVERIFY(QFileInfo::exists(programFolder() + QLatin1String("whereperl.pl")));
        // QTemporaryDir creates its folder readable only by its owner. These 0755 bits let other
        // processes enter it and public_html.
        QVERIFY(QFile::setPermissions(m_root.path(), kOpen));
        QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("public_html")));
        // Gives the login listing a second folder, so wholeRun expects exactly { "logs",
        // "public_html" }.
        QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("logs")));
        QVERIFY(QFile::setPermissions(webRoot(), kOpen));
        m_web = std::make_unique<TApacheServer>(webRoot());
        // Loads CGI and PHP, allows CGI in the web root, and runs .pl files as CGI and .php files
        // through PHP.
        const QByteArray modules = TApacheServer::kModuleFolder;
        m_web->setExtraConfig("LoadModule cgi_module " + modules + "/mod_cgi.so\n"
                              "LoadModule php_module " + modules + "/libphp8.2.so\n"
                              "<Directory \"" + QFile::encodeName(webRoot()) + "\">\n    Options +ExecCGI\n</Directory>\n"
                              "<FilesMatch \"\\.pl$\">\n    SetHandler cgi-script\n</FilesMatch>\n"
                              "<FilesMatch \"\\.php$\">\n    SetHandler application/x-httpd-php\n</FilesMatch>\n");
        QString error;
        QVERIFY2(m_web->start(&error), qPrintable(error));
    }

    // Login listing, test run in the chosen web root folder, the scripts' own answers, and the
    // paths derived from them; the scripts are gone afterwards.
    void wholeRun_data()
    {
        QTest::addColumn<bool>("loginIsWebRoot");
        // The FTP login lands above public_html, so the finder must change into the chosen folder.
        QTest::newRow("web root chosen from the listing") << false;
        // The FTP login lands in public_html itself, so no folder is chosen and no CWD is
        // expected.
        QTest::newRow("login folder is the web root") << true;
    }
    void wholeRun()
    {
        QFETCH(bool, loginIsWebRoot);
        TFtpServer ftp(loginIsWebRoot ? webRoot() : m_root.path(), "finder", "Find-pw-2");
        QString error;
        QVERIFY2(ftp.start(&error), qPrintable(error));
        TPathFinder finder(programFolder(), fetch());
        QByteArrayList status;
        int steps = 0;
        connect(&finder, &TPathFinder::statusLine, this, [&](const QByteArray& l) { status.append(l); });
        connect(&finder, &TPathFinder::progress, this, [&] { ++steps; });

        // In the web-root case the folders found are not compared; only the status lines are.
        const QByteArrayList folders = finder.Connect("127.0.0.1", ftp.port(), "finder", "Find-pw-2");
        if (!loginIsWebRoot)
            QCOMPARE(folders, (QByteArrayList { "logs", "public_html" }));
        QVERIFY(status.contains("Connected"));
        QVERIFY(status.contains("First list completed"));
        // An empty folder means the scripts go into the login folder itself.
        const QByteArray chosen = loginIsWebRoot ? QByteArray() : QByteArray("public_html");
        const TPathFinder::TTestRun run = finder.TestRun(chosen, baseUrl());
        finder.Close();
        const std::array<QByteArray, 3>& bodies = run.results;
        QVERIFY(run.notDeleted.isEmpty());

        // The scripts report the path the web server sees. canonicalFilePath resolves any symlink
        // in the temporary path so both sides compare equal.
        const QByteArray webRootPath = QFile::encodeName(QFileInfo(webRoot()).canonicalFilePath());
        // Each script answers with its own full path on the server.
        QCOMPARE(bodies[TPathFinder::Perl].trimmed(), webRootPath + "/whereperl.pl");
        QCOMPARE(bodies[TPathFinder::Php].trimmed(), webRootPath + "/wherephp.php");
        QCOMPARE(TestResult(bodies[TPathFinder::Php]), webRootPath);
        // With a folder chosen, the full path is the login folder with a trailing slash. Without
        // one, it is the web root path, which has no slash at the end.
        const QByteArray expectedFull = loginIsWebRoot ? webRootPath : QFile::encodeName(QFileInfo(m_root.path()).canonicalFilePath()) + "/";
        QCOMPARE(FullPathFrom(TestResult(bodies[TPathFinder::Perl]), chosen), expectedFull);
        // Exactly one CWD is sent when a folder was chosen, none otherwise.
        QCOMPARE(std::count_if(status.begin(), status.end(), [](const QByteArray& l) { return l.startsWith("CWD "); }),
                 loginIsWebRoot ? 0 : 1);
        QVERIFY(status.contains("SITE CHMOD 755 whereperl.pl"));
        // The web root holds no files afterwards, so every uploaded script was deleted.
        QCOMPARE(QDir(webRoot()).entryList(QDir::Files), QStringList());
        QVERIFY(steps >= 7);
    }

    // A script the web server will not run ends nothing: all three are fetched, each memo says what
    // its fetch got, and the scripts are deleted in every case; those the server keeps are reported.
    void scriptsAlwaysDeleted_data()
    {
        // Makes the FTP server refuse every DELE, so the deletion failures themselves can be
        // checked.
        QTest::addColumn<bool>("refuseDelete");
        QTest::newRow("Perl script forbidden") << false;
        QTest::newRow("Perl script forbidden, DELE refused") << true;
    }
    void scriptsAlwaysDeleted()
    {
        QFETCH(bool, refuseDelete);
        TFtpServer ftp(webRoot(), "finder", "Find-pw-2", { .refuseDelete = refuseDelete });
        QString error;
        QVERIFY2(ftp.start(&error), qPrintable(error));
        QByteArrayList fetched;
        // Records the file name of every fetch in order. It answers the Perl script like a 403 and
        // passes all others to the real server.
        const TPathFinder::Fetch forbidPerl = [&](const QByteArray& url) {
            fetched.append(url.mid(url.lastIndexOf('/') + 1));
            if (url.endsWith("whereperl.pl"))
                throw std::runtime_error(("GET " + url + " answered 403 Forbidden").toStdString());
            return fetch()(url);
        };
        TPathFinder finder(programFolder(), forbidPerl);
        QByteArrayList status;
        connect(&finder, &TPathFinder::statusLine, this, [&](const QByteArray& l) { status.append(l); });
        // Declared outside the try so its results are still there after it. A throw fails the test
        // with its message followed by every status line so far.
        TPathFinder::TTestRun run;
        try {
            finder.Connect("127.0.0.1", ftp.port(), "finder", "Find-pw-2");
            run = finder.TestRun(QByteArray(), baseUrl());
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QString::fromUtf8(e.what()) + QLatin1Char('\n') + QString::fromUtf8(status.join('\n'))));
        }
        finder.Close();

        // The Perl failure does not stop the run: PHP and ASP are still fetched, in this order.
        QCOMPARE(fetched, (QByteArrayList { "whereperl.pl", "wherephp.php", "whereasp.asp" }));
        // The Perl memo starts with "Failed: " and carries the 403 from the thrown message.
        QVERIFY2(run.results[TPathFinder::Perl].startsWith("Failed: ") && run.results[TPathFinder::Perl].contains("403"),
                 run.results[TPathFinder::Perl].constData());
        const QByteArray webRootPath = QFile::encodeName(QFileInfo(webRoot()).canonicalFilePath());
        QCOMPARE(run.results[TPathFinder::Php].trimmed(), webRootPath + "/wherephp.php");
        // A DELE is sent for each of the three scripts in both rows.
        QCOMPARE(std::count_if(status.begin(), status.end(), [](const QByteArray& l) { return l.startsWith("DELE "); }), 3);
        const QStringList left = QDir(webRoot()).entryList(QDir::Files);
        if (refuseDelete) {
            // When every DELE is refused, all three files stay. Each one is listed in notDeleted
            // as "<script>: 550 ..." and reported in a status line.
            QCOMPARE(left.size(), 3);
            QCOMPARE(run.notDeleted.size(), 3);
            for (const char* script : TPathFinder::kScripts) {
                QVERIFY(std::any_of(run.notDeleted.begin(), run.notDeleted.end(),
                                    [&](const QByteArray& l) { return l.startsWith(QByteArray(script) + ": 550 "); }));
                QVERIFY(status.contains("Could not delete " + QByteArray(script) + " from the server: 550 Permission denied."));
            }
            // Removes the leftovers so wizardWindow, which Qt runs after this test, starts with an
            // empty web root.
            for (const QString& name : left)
                QFile::remove(QDir(webRoot()).filePath(name));
        } else {
            QCOMPARE(left, QStringList());
            QVERIFY(run.notDeleted.isEmpty());
        }
    }

    // The wizard window: page by page with clicks; the accepted values are the derived paths.
    void wizardWindow()
    {
        // Logging in above public_html gives the wizard a listing of two folders to choose from.
        TFtpServer ftp(m_root.path(), "finder", "Find-pw-2");
        QString error;
        QVERIFY2(ftp.start(&error), qPrintable(error));
        bramik::test::TScriptedAsk ask;
        const QByteArray url = baseUrl() + "dev/protected/";
        // The window starts from host, user, password and a URL that carries a path.
        TfrmPathFinder window(ask, programFolder(), fetch(), { "127.0.0.1", "finder", "Find-pw-2", url });
        window.show();
        // Pages are checked by index: 0 connect, 1 folder list, 2 test choice, 3 result.
        auto* notebook = window.findChild<QStackedWidget*>(QStringLiteral("Notebook"));
        const auto click = [&](const char* name) {
            auto* button = window.findChild<QPushButton*>(QLatin1String(name));
            QVERIFY2(button, name);
            QTest::mouseClick(button, Qt::LeftButton);
        };
        // The URL field shows only the base of the given URL, and the port field starts at 21.
        QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edURL"))->text(), QString::fromUtf8(baseUrl()));
        QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edFTPport"))->text(), QStringLiteral("21"));

        // A port field left empty is reported, not converted.
        window.findChild<QLineEdit*>(QStringLiteral("edFTPport"))->clear();
        // Each answer() precedes the click whose message box it answers. asked() is then checked
        // for what was shown.
        ask.answer(MessageResult::Ok);
        click("btnConnect");
        QCOMPARE(ask.asked().size(), 1);
        QCOMPARE(ask.asked().last().flags, MessageFlags::Error);
        // An empty port shows an error and the window stays on the first page.
        QCOMPARE(notebook->currentIndex(), 0);

        window.findChild<QLineEdit*>(QStringLiteral("edFTPport"))->setText(QString::number(ftp.port()));
        click("btnConnect");
        // A valid port connects and moves to the listing page, which holds logs and public_html.
        QCOMPARE(notebook->currentIndex(), 1);
        auto* list = window.findChild<QListWidget*>(QStringLiteral("lbFirstList"));
        QCOMPARE(list->count(), 2);
        QVERIFY(window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().contains(QLatin1String("First list completed")));

        ask.answer(MessageResult::Ok);
        // Selecting with no item chosen warns and keeps the listing page.
        click("btnSelect");
        QCOMPARE(ask.asked().last().text, QStringLiteral("Please select a directory first."));
        QCOMPARE(ask.asked().last().caption, QStringLiteral("Path Finder"));
        QCOMPARE(ask.asked().last().flags, MessageFlags::Warning);
        QCOMPARE(notebook->currentIndex(), 1);

        const QList<QListWidgetItem*> found = list->findItems(QStringLiteral("public_html"), Qt::MatchExactly);
        QCOMPARE(found.size(), 1);
        list->setCurrentItem(found.first());
        click("btnSelect");
        QCOMPARE(notebook->currentIndex(), 2);
        // Using PHP shows page 3 with the PHP answer, which is the web root path.
        click("btnUsePHP");
        QCOMPARE(notebook->currentIndex(), 3);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("lblTestResult"))->text(), QStringLiteral("The PHP test result was:"));
        const QString rootPath = QFileInfo(m_root.path()).canonicalFilePath();
        QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("edTestResult"))->text(), rootPath + QLatin1String("/public_html"));
        click("btnAccept");
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // Derived as in the "chosen folder" row: public_html is dropped from the test result, and
        // it is put in front of the URL's path "/dev/protected/".
        QCOMPARE(window.fullPath(), QFile::encodeName(rootPath) + "/");
        QCOMPARE(window.relativePath(), QByteArray("/public_html/dev/protected/"));
        // Accepting leaves the FTP connection closed.
        QVERIFY(!window.finder().ftp().Connected());
        // Every queued answer was used by a message box.
        QVERIFY(ask.scriptUsedUp());
    }
};

QTEST_MAIN(TstPathFinder)
#include "tst_pathfinder.moc"
