/*
 * Checks the start-up helpers in AppFolders and Trace. The tests cover whether the first
 * command-line argument turns tracing on and how much trace text is kept. They also check how
 * SettleAppFolders makes an owner-only data folder under the data home, and how ProgramFolderFor
 * picks the folder that holds the program's files. The trace switch is shared by the whole
 * process, so each trace test sets it and clears the lines itself.
 */
#include "base/AppFolders.h"
#include "base/Trace.h"
#include "support/TestFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace bramik;

class TestAppFolders : public QObject {
    Q_OBJECT
private slots:
    void traceSwitch_data()
    {
        QTest::addColumn<QString>("firstArgument");
        QTest::addColumn<bool>("on");
        QTest::newRow("no argument") << QString() << false;
        // The switch looks for lower-case "debug" anywhere in the argument, so a word or a folder
        // name holding it turns tracing on, and "DEBUG" does not.
        QTest::newRow("inside a word") << QStringLiteral("mydebugrun") << true;
        QTest::newRow("capitals do not count") << QStringLiteral("DEBUG") << false;
        QTest::newRow("project path holding debug") << QStringLiteral("/home/me/debug/site.bpj") << true;
        QTest::newRow("plain project") << QStringLiteral("/home/me/site.bpj") << false;
    }
    void traceSwitch()
    {
        QFETCH(QString, firstArgument);
        QFETCH(bool, on);
        setTraceEnabled(TraceWantedBy(firstArgument));
        // Lines left from an earlier row are cleared first, so the comparison sees only this row's
        // line.
        clearTrace();
        trace(QStringLiteral("line"));
        QCOMPARE(traceEnabled(), on);
        QCOMPARE(traceLines(), on ? QStringList { QStringLiteral("line") } : QStringList());
    }

    // A process that traces for days keeps only the latest lines, by count and by size; the
    // latest line is always kept, cut when it alone is longer than the whole allowance.
    void traceKeepsABoundedTail()
    {
        setTraceEnabled(true);
        clearTrace();
        for (qsizetype i = 0; i < kTraceLinesKept + 5; ++i)
            trace(QStringLiteral("line %1").arg(i));
        QStringList lines = traceLines();
        QCOMPARE(lines.size(), kTraceLinesKept);
        QCOMPARE(lines.first(), QStringLiteral("line 5"));
        QCOMPARE(lines.last(), QStringLiteral("line %1").arg(kTraceLinesKept + 4));

        // Each of these two lines is half the character allowance plus one character, so together
        // they exceed it and only the later one stays.
        const QString half(kTraceCharsKept / 2, QLatin1Char('h'));
        trace(half + QLatin1Char('1'));
        trace(half + QLatin1Char('2'));
        lines = traceLines();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(), half + QLatin1Char('2'));

        // A single line longer than the allowance is still kept, cut to exactly kTraceCharsKept
        // characters.
        trace(QString(kTraceCharsKept + 10, QLatin1Char('x')));
        QCOMPARE(traceLines(), QStringList { QString(kTraceCharsKept, QLatin1Char('x')) });
        clearTrace();
        QVERIFY(traceLines().isEmpty());
        setTraceEnabled(false);
    }

    void dataFolderIsMadeOwnerOnly()
    {
        test::TTestFolders folders; // its data home does not exist yet
        TAppFolders settled;
        QCOMPARE(SettleAppFolders(settled), FolderProblem::None);
        QCOMPARE(settled.dataFolder, folders.dataHome() + QStringLiteral("/Bramik/"));
        QVERIFY(QFileInfo(settled.dataFolder).isDir());
        struct stat st {};
        ::stat(QFile::encodeName(settled.dataFolder).constData(), &st);
        // Only the owner may read, write or enter the new data folder.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QVERIFY(settled.programFolder.endsWith(QLatin1Char('/')));
        // The program folder ends in a slash and holds this test's own executable.
        QVERIFY(QFileInfo::exists(settled.programFolder + QStringLiteral("tst_appfolders")));

        // A second start finds it and makes nothing.
        QCOMPARE(SettleAppFolders(settled), FolderProblem::None);
    }

    void programFolder_data()
    {
        QTest::addColumn<QStringList>("folders"); // made inside a temporary prefix
        QTest::addColumn<QString>("executableFolder");
        QTest::addColumn<QString>("programFolder");
        // A help folder beside the executable makes the executable's folder the program folder.
        // Failing that, share/bramik is used when it holds help. With neither, the executable's
        // folder is the fallback.
        QTest::newRow("build tree: files beside the program") << QStringList { "bin/help", "share/bramik" } << "bin" << "bin/";
        QTest::newRow("installed") << QStringList { "bin", "share/bramik/help" } << "bin" << "share/bramik/";
        QTest::newRow("neither") << QStringList { "bin" } << "bin" << "bin/";
    }
    void programFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, executableFolder);
        QFETCH(QString, programFolder);
        test::TTestFolders prefix;
        for (const QString& f : folders)
            QVERIFY(QDir().mkpath(prefix.path(f)));
        QCOMPARE(ProgramFolderFor(prefix.path(executableFolder)), prefix.path(programFolder));
    }

    void dataFolderThatCannotBeMade()
    {
        test::TTestFolders folders;
        QDir().mkpath(folders.dataHome());
        QFile blocker(folders.dataHome() + QStringLiteral("/Bramik"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file stands where the folder should be
        blocker.close();
        TAppFolders settled;
        // SettleAppFolders reports CannotMakeDataFolder as a returned value when a plain file
        // blocks the folder's path.
        QCOMPARE(SettleAppFolders(settled), FolderProblem::CannotMakeDataFolder);
        // The message text for that problem is checked word for word.
        QCOMPARE(QString::fromLatin1(kCannotMakeDataFolderMessage), QStringLiteral("Could not make AppData folder."));
    }
};

QTEST_GUILESS_MAIN(TestAppFolders)
#include "tst_appfolders.moc"
