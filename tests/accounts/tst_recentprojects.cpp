/*
 * Checks the recent-projects list that TRecentProjects keeps in recentfiles.tmp inside the data
 * folder it is given. The list holds at most six entries, oldest first, and is written as
 * CRLF-ended lines that Load reads back. Paths holding a line break are not added. A write that
 * fails leaves both the list in memory and the file as they were.
 */
#include "accounts/RecentProjects.h"
#include "base/SafeFileWriter.h"
#include "support/FileSizeLimit.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QTest>

using namespace bramik;

class TestRecentProjects : public QObject {
    Q_OBJECT
private slots:
    // Seven adds into a list of six drop the first, /p/1.bpj; a repeated path is appended again
    // rather than moved, so /p/6.bpj ends up twice.
    void keepsSixOldestFirst()
    {
        test::TTestFolders folders;
        // The data folder carries a trailing slash, because the test builds the file's path as
        // data plus "recentfiles.tmp" below.
        const QString data = folders.path() + QLatin1Char('/');
        TRecentProjects recent(data);
        recent.Load();
        QVERIFY(recent.paths().isEmpty());
        for (int i = 1; i <= 6; ++i)
            recent.AddRecentProject(QStringLiteral("/p/%1.bpj").arg(i));
        recent.AddRecentProject(QStringLiteral("/p/6.bpj")); // the same path may stand twice
        QCOMPARE(recent.paths(), QStringList({ "/p/2.bpj", "/p/3.bpj", "/p/4.bpj", "/p/5.bpj", "/p/6.bpj", "/p/6.bpj" }));
        QCOMPARE(ReadWholeFile(data + QStringLiteral("recentfiles.tmp")),
                 QByteArray("/p/2.bpj\r\n/p/3.bpj\r\n/p/4.bpj\r\n/p/5.bpj\r\n/p/6.bpj\r\n/p/6.bpj\r\n"));

        // A fresh object loading the same folder shows that the file alone carries the list.
        TRecentProjects reread(data);
        reread.Load();
        QCOMPARE(reread.paths(), recent.paths());
    }

    // A project path with a line break would read back as two paths, the second chosen by whoever
    // named the file: it is not remembered, and the list and file stay as they were.
    void pathWithLineBreakNotRemembered()
    {
        test::TTestFolders folders;
        const QString data = folders.path() + QLatin1Char('/');
        TRecentProjects recent(data);
        recent.AddRecentProject(QStringLiteral("/p/a.bpj"));
        recent.AddRecentProject(QStringLiteral("/p/x\n/etc/evil.bpj"));
        recent.AddRecentProject(QStringLiteral("/p/y\r.bpj"));
        QCOMPARE(recent.paths(), QStringList { "/p/a.bpj" });
        TRecentProjects reread(data);
        reread.Load();
        QCOMPARE(reread.paths(), QStringList { "/p/a.bpj" });
    }

    void failedWriteKeepsListAndFile()
    {
        test::TTestFolders folders;
        const QString data = folders.path() + QLatin1Char('/');
        TRecentProjects recent(data);
        recent.AddRecentProject(QStringLiteral("/p/one.bpj"));
        bool failed = false;
        // Under a 4096-byte file size limit the 8000-character path cannot be written, so the add
        // throws a TFileError whose text names recentfiles.tmp.
        test::WithFileSizeLimit(4096, [&] {
            try {
                recent.AddRecentProject(QStringLiteral("/p/") + QString(8000, QLatin1Char('x')));
            } catch (const TFileError& e) {
                failed = QString::fromLocal8Bit(e.what()).contains(QStringLiteral("recentfiles.tmp"));
            }
        });
        QVERIFY(failed);
        QCOMPARE(recent.paths(), QStringList { "/p/one.bpj" });
        QCOMPARE(ReadWholeFile(data + QStringLiteral("recentfiles.tmp")), QByteArray("/p/one.bpj\r\n"));
        // Only the list file remains, so the failed write left no temporary file beside it.
        QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList { "recentfiles.tmp" });
    }
};

QTEST_GUILESS_MAIN(TestRecentProjects)
#include "tst_recentprojects.moc"
