// The File menu's project commands in the main window: the save questions, full paths, the recent
// list, a save that fails and a project file changed by another program.
#include "MainWindowFixture.h"

#include "base/SafeFileWriter.h"
#include "support/FileSizeLimit.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>

using namespace bramik;
using test::TMainWindowFixture;

namespace {

// A window on project a.bpj (accounts alice, bob) with one more account added, so it is modified.
struct TModifiedProject : TMainWindowFixture {
    // Opens a.bpj through lastFileOpen with an empty start argument, then adds carol and marks the
    // list modified, so every command first asks the save question about a.
    TModifiedProject()
    {
        a = folders.path(QStringLiteral("a.bpj"));
        b = folders.path(QStringLiteral("b.bpj"));
        writeProject(a, { "alice", "bob" });
        writeProject(b, { "zed" });
        settings.lastFileOpen = QFile::encodeName(a);
        // No argument is given, so the window opens the last project, and saveQuestion expects a
        // as the current file.
        make().startUp(QString());
        TUser carol;
        carol.setUserName("carol");
        window->project().users.Append(carol);
        // Setting the flag directly is what makes each command ask the save question.
        window->project().users.modified = true;
    }
    QString a, b;
};

// Reads recentfiles.tmp from the data folder (the name is appended with no separator, so
// dataFolder must end in one), splits on CRLF and drops the empty piece a trailing CRLF leaves;
// "x\r\ny\r\n" gives {"x","y"}, and an empty file gives an empty list.
QStringList recentIn(const QString& dataFolder)
{
    QStringList lines = QString::fromUtf8(ReadWholeFile(dataFolder + QStringLiteral("recentfiles.tmp"))).split(QStringLiteral("\r\n"));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestProjectCommands : public QObject {
    Q_OBJECT
private slots:
    // Each row is a command, the answer to the save question and the expected state afterwards;
    // Cancel leaves a open and modified for every command.
    void saveQuestion_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("saved");        // a.bpj holds carol afterwards
        QTest::addColumn<QString>("current");   // the project file afterwards: a, b or nil
        QTest::addColumn<bool>("stillOpen");    // the window, after a close request
        QTest::addColumn<bool>("modified");

        // "nil" stands for kUntitled in the expected file name.
        QTest::newRow("new, yes") << "new" << MessageResult::Yes << true << "nil" << true << false;
        QTest::newRow("new, no") << "new" << MessageResult::No << false << "nil" << true << true;
        QTest::newRow("new, cancel") << "new" << MessageResult::Cancel << false << "a" << true << true;
        QTest::newRow("open, yes") << "open" << MessageResult::Yes << true << "b" << true << false;
        QTest::newRow("open, no") << "open" << MessageResult::No << false << "b" << true << false;
        QTest::newRow("open, cancel") << "open" << MessageResult::Cancel << false << "a" << true << true;
        QTest::newRow("close, yes") << "close" << MessageResult::Yes << true << "a" << false << false;
        QTest::newRow("close, no") << "close" << MessageResult::No << false << "a" << false << true;
        QTest::newRow("close, cancel") << "close" << MessageResult::Cancel << false << "a" << true << true;
    }
    void saveQuestion()
    {
        QFETCH(QString, command);
        QFETCH(int, answer);
        QFETCH(bool, saved);
        QFETCH(QString, current);
        QFETCH(bool, stillOpen);
        QFETCH(bool, modified);

        TModifiedProject f;
        TfrmMain& w = *f.window;
        // Answers are queued in the order the window asks for them: the file dialog first, then
        // the save question; scriptUsedUp confirms both were used.
        if (command == QLatin1String("open"))
            f.ask.answer(f.b);
        f.ask.answer(answer);
        if (command == QLatin1String("new"))
            w.NewProject1Click();
        else if (command == QLatin1String("open"))
            w.OpenProject1Click();
        else
            w.close();

        QVERIFY(f.ask.scriptUsedUp());
        const test::TAsked& question = f.ask.asked().last();
        const bool opening = command == QLatin1String("open");
        // Open asks "Save changes to project a ?" under the caption "Open new project", while new
        // and close share the "before quitting?" text and the "Exit" caption; "a" is the file name
        // without .bpj.
        QCOMPARE(question.text, opening ? QStringLiteral("Save changes to project a ?")
                                        : QStringLiteral("Save changes to project a before quitting?"));
        QCOMPARE(question.caption, opening ? QStringLiteral("Open new project") : QStringLiteral("Exit"));
        QCOMPARE(question.flags, MessageFlags::QuestionYesNoCancel);

        QCOMPARE(TMainWindowFixture::userNamesIn(f.a).contains("carol"), saved);
        const QString expected = current == QLatin1String("a") ? f.a : current == QLatin1String("b") ? f.b : kUntitled;
        QCOMPARE(w.project().users.fileName, expected);
        QCOMPARE(w.isVisible(), stillOpen);
        QCOMPARE(w.project().users.modified, modified);
        // After New answered Yes or No, the user list is empty and the title ends in "Untitled".
        if (command == QLatin1String("new") && answer != MessageResult::Cancel) {
            QCOMPARE(w.project().users.Count(), 0);
            QCOMPARE(w.windowTitle(), QStringLiteral("Bramik htaccess Manager 1.44 - Untitled"));
        }
        // Once closed, the store holds a's path as lastFileOpen, even in the "close, no" row where
        // nothing was saved.
        if (!stillOpen) // the shutdown stores the project's path
            QCOMPARE(TIniSettingsStore(f.store.path()).read(QStringLiteral("General"), QStringLiteral("lastFileOpen")),
                     std::optional<QString>(f.a));
    }

    // New answered No still leaves the list modified, so Close asks again with an empty project
    // name, which leaves two spaces in the text; Cancel keeps the window open.
    void newThenCloseAsksAgainWithEmptyName()
    {
        TModifiedProject f;
        f.ask.answer(MessageResult::No);
        f.window->NewProject1Click();
        f.ask.answer(MessageResult::Cancel);
        QVERIFY(!f.window->close());
        QCOMPARE(f.ask.asked().last().text, QStringLiteral("Save changes to project  before quitting?"));
    }

    void pathsBecomeAbsolute()
    {
        TMainWindowFixture f;
        QDir().mkpath(f.folders.path(QStringLiteral("sub")));
        TMainWindowFixture::writeProject(f.folders.path(QStringLiteral("sub/rel.bpj")), { "ann" });
        // The working folder is set before startUp, so "sub/rel.bpj" resolves against the test
        // folder.
        QDir::setCurrent(f.folders.path());
        TfrmMain& w = f.make();
        w.startUp(QStringLiteral("sub/rel.bpj")); // the first argument
        const QString rel = f.folders.path(QStringLiteral("sub/rel.bpj"));
        QCOMPARE(w.project().users.fileName, rel);

        f.ask.answer(QStringLiteral("sub/rel.bpj")); // the open dialog
        w.OpenProject1Click();
        QCOMPARE(w.project().users.fileName, rel);
        QCOMPARE(w.recentProjects().paths(), QStringList { rel });

        // The relative name without an extension is saved as the absolute sub/copy.bpj, and copy
        // is appended to the recent list after rel.
        f.ask.answer(QStringLiteral("sub/copy")); // save as: relative, without extension
        QVERIFY(w.SaveProjectAs1Click());
        const QString copy = f.folders.path(QStringLiteral("sub/copy.bpj"));
        QCOMPARE(w.project().users.fileName, copy);
        QCOMPARE(TMainWindowFixture::userNamesIn(copy), QList<QByteArray> { "ann" });
        QCOMPARE(recentIn(f.appFolders.dataFolder), (QStringList { rel, copy }));

        // Closing stores the save-as target, not the project that was first opened, as
        // lastFileOpen.
        w.close();
        QCOMPARE(TIniSettingsStore(f.store.path()).read(QStringLiteral("General"), QStringLiteral("lastFileOpen")),
                 std::optional<QString>(copy));
    }

    void recentListAfterSevenOpens()
    {
        TMainWindowFixture f;
        QStringList paths;
        for (int i = 1; i <= 7; ++i) {
            paths << f.folders.path(QStringLiteral("p%1.bpj").arg(i));
            TMainWindowFixture::writeProject(paths.last(), { QByteArray("user") + QByteArray::number(i) });
        }
        TfrmMain& w = f.make();
        w.startUp(QString());
        for (const QString& path : paths) {
            f.ask.answer(path);
            w.OpenProject1Click();
        }
        // The list keeps six paths in the order they were opened; the seventh open drops p1,
        // leaving p2 to p7.
        const QStringList newest = paths.mid(1);
        QCOMPARE(w.recentProjects().paths(), newest);
        QCOMPARE(recentIn(f.appFolders.dataFolder), newest);
        for (int i = 0; i < 6; ++i) {
            // Menu entries fileDummy0 to fileDummy5 show the file name and carry the full path as
            // their status tip; no seventh entry exists.
            auto* entry = w.findChild<QAction*>(QStringLiteral("fileDummy%1").arg(i));
            QVERIFY(entry);
            QCOMPARE(entry->text(), QStringLiteral("p%1.bpj").arg(i + 2));
            QCOMPARE(entry->statusTip(), newest[i]);
        }
        QVERIFY(!w.findChild<QAction*>(QStringLiteral("fileDummy6")));

        // An entry opens its project and leaves the list as it is.
        w.findChild<QAction*>(QStringLiteral("fileDummy0"))->trigger();
        QCOMPARE(w.project().users.fileName, paths[1]);
        QCOMPARE(TMainWindowFixture::userNames(w.project().users), QList<QByteArray> { "user2" });
        QCOMPARE(recentIn(f.appFolders.dataFolder), newest);

        // The next start reads the list back into the menu.
        TfrmMain again(f.settings, f.store, f.ask, f.appFolders);
        again.startUp(QString());
        QCOMPARE(again.recentProjects().paths(), newest);
        QVERIFY(again.findChild<QAction*>(QStringLiteral("fileDummy5")));
        // Seven asks: one open dialog per open, and no save question, because no project was
        // modified.
        QCOMPARE(f.ask.asked().size(), 7); // the seven open dialogs, no question
        for (const test::TAsked& asked : f.ask.asked())
            QCOMPARE(asked.kind, QStringLiteral("open"));
    }

    void failedSaveKeepsTheChanges()
    {
        TModifiedProject f;
        TfrmMain& w = *f.window;
        const QByteArray before = ReadWholeFile(f.a);
        f.ask.answer(MessageResult::Yes); // save before quitting
        f.ask.answer(MessageResult::Ok);  // the error
        bool closed = true;
        // The close runs with a 4096-byte file size limit, under which the save fails; answers are
        // queued for the save question and then for the error box.
        test::WithFileSizeLimit(4096, [&] { closed = w.close(); });
        QVERIFY(!closed);
        QVERIFY(w.isVisible());
        const test::TAsked& error = f.ask.asked().last();
        QCOMPARE(error.caption, QStringLiteral("Error"));
        QCOMPARE(error.flags, MessageFlags::Error);
        QVERIFY2(error.text.contains(f.a), qPrintable(error.text));
        QVERIFY(w.project().users.modified);
        QCOMPARE(TMainWindowFixture::userNames(w.project().users), (QList<QByteArray> { "alice", "bob", "carol" }));
        // The failed save leaves the file's bytes as they were, and the window keeps all three
        // users and its modified flag.
        QCOMPARE(ReadWholeFile(f.a), before);

        // The next close request asks again; now the save goes through.
        f.ask.answer(MessageResult::Yes);
        QVERIFY(w.close());
        // Three asks in all: the first save question, the error box and the second save question.
        QCOMPARE(f.ask.asked().size(), 3);
        QVERIFY(TMainWindowFixture::userNamesIn(f.a).contains("carol"));
    }

    // Yes overwrites the disk with the window's users, No reloads the other program's file, and
    // Cancel leaves both as they are with the window still modified.
    void changedOnDisk_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<QByteArray>>("onDisk");
        QTest::addColumn<QList<QByteArray>>("inWindow");
        QTest::addColumn<bool>("modified");

        const QList<QByteArray> ours { "alice", "bob", "carol" };
        const QList<QByteArray> theirs { "other" };
        QTest::newRow("overwrite") << MessageResult::Yes << ours << ours << false;
        QTest::newRow("reload") << MessageResult::No << theirs << theirs << false;
        QTest::newRow("cancel") << MessageResult::Cancel << theirs << ours << true;
    }
    void changedOnDisk()
    {
        QFETCH(int, answer);
        QFETCH(QList<QByteArray>, onDisk);
        QFETCH(QList<QByteArray>, inWindow);
        QFETCH(bool, modified);

        TModifiedProject f;
        // The file changes after the window has loaded it, as if another program had written it.
        TMainWindowFixture::writeProject(f.a, { "other" }); // another program
        f.ask.answer(answer);
        f.window->SaveProject1Click();
        QCOMPARE(f.ask.asked().size(), 1);
        QCOMPARE(f.ask.asked()[0].caption, QStringLiteral("Project changed on disk"));
        QVERIFY(f.ask.asked()[0].text.contains(f.a));
        QCOMPARE(TMainWindowFixture::userNamesIn(f.a), onDisk);
        QCOMPARE(TMainWindowFixture::userNames(f.window->project().users), inWindow);
        QCOMPARE(f.window->project().users.modified, modified);
    }

    void saveAllButtonLeavesTheRecentList()
    {
        TModifiedProject f;
        // Save All saves a without asking anything and leaves the recent list empty; the status
        // text ends in a space.
        QTest::mouseClick(f.window->findChild<QWidget*>(QStringLiteral("btnSaveAll")), Qt::LeftButton);
        QVERIFY(f.ask.asked().isEmpty());
        QVERIFY(TMainWindowFixture::userNamesIn(f.a).contains("carol"));
        QVERIFY(!f.window->project().users.modified);
        QVERIFY(f.window->recentProjects().paths().isEmpty());
        QCOMPARE(f.window->statusText(), QStringLiteral("Project a.bpj saved "));
    }

    // A project made on Windows holds texts that are not UTF-8. The window shows them as
    // Windows-1252; a save writes back the very bytes of every field the operator did not type
    // into, and what was typed as UTF-8.
    void textsThatAreNotUtf8_data()
    {
        QTest::addColumn<QString>("typedInto"); // empty: a plain File > Save
        QTest::addColumn<QByteArray>("ftpUser");
        QTest::addColumn<QByteArray>("ftpPassword");
        // Only the field typed into comes back as UTF-8 with the "!" added (E4 becomes C3 A4); the
        // other FTP field keeps its original byte.
        QTest::newRow("plain save") << QString() << QByteArray("b\xE4r") << QByteArray("ftp\xE4pw");
        QTest::newRow("another field typed") << QStringLiteral("edFTPusername") << QByteArray("b\xC3\xA4r!")
                                             << QByteArray("ftp\xE4pw");
        QTest::newRow("the FTP password typed") << QStringLiteral("edFTPpassword") << QByteArray("b\xE4r")
                                                << QByteArray("ftp\xC3\xA4pw!");
    }
    void textsThatAreNotUtf8()
    {
        QFETCH(QString, typedInto);
        QFETCH(QByteArray, ftpUser);
        QFETCH(QByteArray, ftpPassword);
        TMainWindowFixture f;
        const QString path = f.folders.path(QStringLiteral("windows.bpj"));
        TMainWindowFixture::writeProject(path, { "M\xFCller" });
        {
            // The project is written with TProject in its own block, which ends before the window
            // reads the file.
            TProject project;
            project.OpenProject(path);
            project.users.Item(0).setPassword("p\xE4ss");
            project.site[TSiteSettings::ResourceName] = "Caf\xE9";
            project.site[TSiteSettings::FtpUserName] = "b\xE4r";
            project.site[TSiteSettings::FtpPassword] = "ftp\xE4pw";
            project.SaveProject(path);
        }
        f.settings.lastFileOpen = QFile::encodeName(path);
        TfrmMain& w = f.make();
        w.startUp(QString());
        // Byte E4 shows as U+00E4 and E9 as U+00E9, so "ftp\xE4pw" reads "ftpäpw" and "Caf\xE9"
        // reads "Café".
        QCOMPARE(test::child<QLineEdit>(w, "edFTPpassword")->text(), QStringLiteral("ftp\u00E4pw"));
        QCOMPARE(test::child<QLineEdit>(w, "edPasswordTitle")->text(), QStringLiteral("Caf\u00E9"));
        if (!typedInto.isEmpty()) {
            QLineEdit* field = test::child<QLineEdit>(w, typedInto.toLatin1().constData());
            field->setFocus();
            // end(false) moves the cursor to the end without selecting, so the "!" is appended
            // instead of replacing the text.
            field->end(false);
            QTest::keyClicks(field, QStringLiteral("!"));
        }
        QVERIFY(w.SaveProject1Click());
        QVERIFY(f.ask.asked().isEmpty());

        TProject saved;
        saved.OpenProject(path);
        QCOMPARE(saved.site[TSiteSettings::FtpUserName], ftpUser);
        QCOMPARE(saved.site[TSiteSettings::FtpPassword], ftpPassword);
        // Fields the operator never touched (resource name, user name and password) are read back
        // with their original single-byte values.
        QCOMPARE(saved.site[TSiteSettings::ResourceName], QByteArray("Caf\xE9"));
        QCOMPARE(saved.users.Item(0).userName(), QByteArray("M\xFCller"));
        QCOMPARE(saved.users.Item(0).password(), QByteArray("p\xE4ss"));
    }
};

QTEST_MAIN(TestProjectCommands)
#include "tst_projectcommands.moc"
