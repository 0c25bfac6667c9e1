// The custom page's directive commands as the operator clicks them: the menu acts on a memo, the
// questions go to a scripted ask interface.
#include "accounts/SiteSettings.h"
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"
#include "protection/AccessFile.h"
#include "protection/DirectiveCommands.h"
#include "protection/PasswordFile.h"
#include "protection/ui/TDirectiveMenu.h"
#include "protection/ui/TfrmAllowDeny.h"
#include "support/ScriptedAsk.h"
#include "support/TestFolders.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

using namespace bramik;

namespace {
// The text BuildAccessText gives for full host path "/home/site", FTP path "p" and resource name
// "R", as rebuildIntoReplacesTheTextOrKeepsIt and maintenanceCommandsWriteTheirFiles confirm.
const QByteArray kDefault = "AuthUserFile /home/site/p/.htpasswd\r\nAuthName \"R\"\r\nAuthType Basic\r\nRequire valid-user\r\n";

// A custom page: the memo and the menu on one widget.
struct TPage {
    // Members are built in declaration order: the page first, then the memo it owns, then ask, and
    // the menu last, because the menu takes the memo pointer and a reference to ask.
    QWidget page;
    QPlainTextEdit* memo = new QPlainTextEdit(&page);
    test::TScriptedAsk ask;
    TDirectiveMenu menu{ memo, ask, &page };

    explicit TPage(const QByteArray& text) { TDirectiveMenu::SetEditorText(memo, text); }
    QByteArray text() const { return TDirectiveMenu::EditorText(memo); }
    // Finds the action by object name anywhere under the page; triggering it emits triggered and
    // flips the check of a checkable action, as a click would.
    void click(const QString& name)
    {
        QAction* action = page.findChild<QAction*>(name);
        // QVERIFY2 returns from this helper only, so after a missing action the calling test runs
        // on with the failure already recorded.
        QVERIFY2(action, qPrintable(name));
        action->trigger();
    }
    // Reads the check mark of a checkable action; Directory Browsing uses these marks.
    bool marked(const QString& name) const { return page.findChild<QAction*>(name)->isChecked(); }
};

// Lists the menu's action texts in order; a submenu shows up as the text of its menu action.
QStringList titles(const QMenu* menu)
{
    QStringList shown;
    for (const QAction* action : menu->actions())
        shown.append(action->text());
    return shown;
}
}

class TestDirectiveMenu : public QObject {
    Q_OBJECT
private slots:
    void menuLayout()
    {
        TPage page(kDefault);
        const QMenu* menu = page.menu.menu();
        QCOMPARE(menu->title(), QStringLiteral("Add/Remove Directives"));
        QCOMPARE(titles(menu), (QStringList{ "Directory Browsing", "Redirect", "ErrorDocument", "Allow from",
                                             "Deny from", "Allow/Deny" }));
        // The submenus are found by object name because the top menu lists them only as titles.
        const auto* browsing = page.page.findChild<QMenu*>(QStringLiteral("mnuDirectoryBrowsing"));
        QCOMPARE(titles(browsing), (QStringList{ "Allow (Options +Indexes)", "Deny (IndexIgnore */*)", "IndexOptions" }));
        QCOMPARE(titles(page.page.findChild<QMenu*>(QStringLiteral("mnuIndexOptions"))),
                 (QStringList{ "FancyIndexing", "FancyIndexing FoldersFirst" }));
        QCOMPARE(titles(page.page.findChild<QMenu*>(QStringLiteral("mnuRedirect"))),
                 (QStringList{ "Redirect permanent /olddirectory http://www.example.com/newdirectory",
                               "Redirect permanent /olddirectory/oldfile.html "
                               "http://www.example.com/newdirectory/newfile.html" }));
        QCOMPARE(titles(page.page.findChild<QMenu*>(QStringLiteral("mnuErrorDocument"))),
                 QStringList{ "Redirect on failed password" });
        // The Allow from and Deny from submenus hold no commands.
        QVERIFY(page.page.findChild<QMenu*>(QStringLiteral("mnuAllowFrom"))->actions().isEmpty());
        QVERIFY(page.page.findChild<QMenu*>(QStringLiteral("mnuDenyFrom"))->actions().isEmpty());
        // The toolbar: the submenu, then the recreate button.
        const QList<QAction*> tools = page.menu.toolBar()->actions();
        // The toolbar holds exactly the directive submenu, then the recreate button.
        QCOMPARE(tools.size(), 2);
        QCOMPARE(tools[0]->menu(), menu);
        QCOMPARE(tools[1]->text(), QStringLiteral("Recreate .htaccess from scratch"));
    }

    // Commands that only add: a table of clicks in order and the text they leave.
    void addCommands_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("FancyIndexing") << kDefault << QStringList{ "actFancyIndexing" }
                                       << kDefault + "IndexOptions FancyIndexing\r\n";
        // The longer directive is not contained in the shorter line, so each click adds its own
        // line.
        QTest::newRow("FoldersFirst after FancyIndexing adds both")
            << kDefault << QStringList{ "actFancyIndexing", "actFancyIndexingFoldersFirst" }
            << kDefault + "IndexOptions FancyIndexing\r\nIndexOptions FancyIndexing FoldersFirst\r\n";
        // The shorter directive is already inside the longer line, so the second click adds
        // nothing.
        QTest::newRow("FancyIndexing after FoldersFirst adds nothing")
            << kDefault << QStringList{ "actFancyIndexingFoldersFirst", "actFancyIndexing" }
            << kDefault + "IndexOptions FancyIndexing FoldersFirst\r\n";
        // The second click finds its line already there and leaves the text as it is.
        QTest::newRow("a command twice adds once") << kDefault << QStringList{ "actRedirectFolder", "actRedirectFolder" }
                                                   << kDefault + RedirectFolderExample() + "\r\n";
        QTest::newRow("both redirects")
            << kDefault << QStringList{ "actRedirectFile", "actRedirectFolder" }
            << kDefault
                   + "Redirect permanent /olddirectory/oldfile.html http://www.example.com/newdirectory/newfile.html\r\n"
                     "Redirect permanent /olddirectory http://www.example.com/newdirectory\r\n";
        // The lower-case line does not count as the directive, so the directive is appended.
        QTest::newRow("containment is case-sensitive") << QByteArray("indexoptions fancyindexing\r\n")
                                                       << QStringList{ "actFancyIndexing" }
                                                       << QByteArray("indexoptions fancyindexing\r\n"
                                                                     "IndexOptions FancyIndexing\r\n");
        QTest::newRow("empty editor") << QByteArray() << QStringList{ "actFancyIndexing" }
                                      << QByteArray("IndexOptions FancyIndexing\r\n");
    }
    void addCommands()
    {
        QFETCH(QByteArray, start);
        QFETCH(QStringList, clicks);
        QFETCH(QByteArray, expected);
        TPage page(start);
        for (const QString& name : clicks)
            page.click(name);
        QCOMPARE(page.text(), expected);
        // These commands ask the operator nothing.
        QVERIFY(page.ask.asked().isEmpty());
    }

    // The Directory Browsing pair: clicks, then the text and which command shows the mark.
    void directoryBrowsing_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("marked"); // "allow", "deny" or "none"
        const QByteArray allow = "Options +Indexes\r\n";
        const QByteArray deny = "IndexIgnore */*\r\n";
        QTest::newRow("check Allow") << kDefault << QStringList{ "actAllowIndexes" } << kDefault + allow << "allow";
        // Unchecking removes the line the check added.
        QTest::newRow("check and uncheck Allow: the line goes")
            << kDefault << QStringList{ "actAllowIndexes", "actAllowIndexes" } << kDefault << "none";
        // Deny takes the mark from Allow but does not delete Allow's line; only unchecking
        // deletes.
        QTest::newRow("Deny clears Allow's mark, Allow's line stays")
            << kDefault << QStringList{ "actAllowIndexes", "actDenyIndexes" } << kDefault + allow + deny << "deny";
        QTest::newRow("back to Allow keeps Deny's line")
            << kDefault << QStringList{ "actDenyIndexes", "actAllowIndexes" } << kDefault + deny + allow << "allow";
        // Uncheck deletes the first line equal ignoring case, here the lower-case one, and keeps
        // the exact line below it.
        QTest::newRow("uncheck deletes the first equal line, letter case ignored")
            << QByteArray("options +INDEXES\r\nOptions +Indexes\r\n") << QStringList{ "actAllowIndexes", "actAllowIndexes" }
            << QByteArray("Options +Indexes\r\n") << "none";
        // With no equal line, uncheck cuts the directive's characters out of the longer line.
        QTest::newRow("uncheck cuts the text out of a longer line")
            << QByteArray("Options +Indexes +FollowSymLinks\r\n") << QStringList{ "actAllowIndexes", "actAllowIndexes" }
            << QByteArray(" +FollowSymLinks\r\n") << "none";
        // The first click checks Deny and adds nothing because the line is there; the second
        // unchecks it and deletes that line.
        QTest::newRow("uncheck Deny with the line typed by the operator")
            << kDefault + deny << QStringList{ "actDenyIndexes", "actDenyIndexes" } << kDefault << "none";
    }
    void directoryBrowsing()
    {
        QFETCH(QByteArray, start);
        QFETCH(QStringList, clicks);
        QFETCH(QByteArray, expected);
        QFETCH(QString, marked);
        TPage page(start);
        for (const QString& name : clicks)
            page.click(name);
        QCOMPARE(page.text(), expected);
        // At most one of the two commands shows the mark.
        QCOMPARE(page.marked(QStringLiteral("actAllowIndexes")), marked == QLatin1String("allow"));
        QCOMPARE(page.marked(QStringLiteral("actDenyIndexes")), marked == QLatin1String("deny"));
    }

    void errorDocument_data()
    {
        QTest::addColumn<QVariant>("answer"); // invalid: cancelled
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("confirmed") << QVariant(QStringLiteral("http://www.example.com/sorry.html"))
                                   << kDefault + "ErrorDocument 401 \"<meta http-equiv=refresh "
                                                 "content=0;URL=http://www.example.com/sorry.html>\"\r\n";
        // A cancelled question leaves the text untouched.
        QTest::newRow("cancelled") << QVariant() << kDefault;
        // A double quote would end the message early and make the web server refuse the whole file.
        QTest::newRow("double quote encoded") << QVariant(QStringLiteral("http://h/a\"b"))
                                              << kDefault + "ErrorDocument 401 \"<meta http-equiv=refresh "
                                                            "content=0;URL=http://h/a%22b>\"\r\n";
    }
    void errorDocument()
    {
        QFETCH(QVariant, answer);
        QFETCH(QByteArray, expected);
        TPage page(kDefault);
        // The answer is queued before the click, because the command asks while it runs.
        page.ask.answer(answer);
        page.click(QStringLiteral("actRedirectOnFailedPassword"));
        QCOMPARE(page.ask.asked().size(), 1);
        const test::TAsked& asked = page.ask.asked().first();
        QCOMPARE(asked.kind, QStringLiteral("input"));
        QCOMPARE(asked.caption, QStringLiteral("ErrorDocument 401"));
        QCOMPARE(asked.text, QStringLiteral("Which URL should user be directed to upon entering the wrong password?"));
        QCOMPARE(asked.defaultText, QStringLiteral("http://"));
        QCOMPARE(page.text(), expected);
    }

    void allowDenyOpensANewReferenceWindowEachTime()
    {
        TPage page(kDefault);
        // The page is shown so that the windows it opens can be visible.
        page.page.show();
        page.click(QStringLiteral("actAllowDeny"));
        page.click(QStringLiteral("actAllowDeny"));
        const QList<TfrmAllowDeny*> opened = page.page.findChildren<TfrmAllowDeny*>();
        // Each click opens its own window under the page instead of reusing the first one.
        QCOMPARE(opened.size(), 2);
        TfrmAllowDeny* first = opened[0];
        TfrmAllowDeny* second = opened[1];
        QVERIFY(first->isVisible() && first->isWindow());
        QVERIFY(!first->isModal());
        QCOMPARE(first->windowTitle(), QStringLiteral("frmAllowDeny"));
        auto* memo = first->findChild<QPlainTextEdit*>(QStringLiteral("memAllowDeny"));
        QVERIFY(memo && !memo->isReadOnly());
        const QString reference = memo->toPlainText();
        // The reference text lists these Allow from forms and ends with an example order block.
        for (const char* form : { "Allow from example.org", "Allow from 10.1.2.3", "Allow from 10.1\n",
                                  "Allow from 10.1.0.0/255.255.0.0", "Allow from 10.1.0.0/16", "Allow from env=" })
            QVERIFY2(reference.contains(QLatin1String(form)), form);
        QVERIFY(reference.endsWith(QStringLiteral("order deny,allow\ndeny from all\nallow from 123.123.123.123 ")));
        // The reference memo can be edited, but the edits never reach the page's memo.
        memo->setPlainText(QStringLiteral("typed over"));
        QCOMPARE(page.text(), kDefault);
        first->close();
        second->close();
    }

    void recreateAsksTheOwner()
    {
        TPage page(kDefault);
        // The recreate button only emits recreateRequested; the rebuild itself is left to whoever
        // owns the menu.
        QSignalSpy recreate(&page.menu, &TDirectiveMenu::recreateRequested);
        page.click(QStringLiteral("tbRecreate"));
        QCOMPARE(recreate.size(), 1);
    }

    void rebuildIntoReplacesTheTextOrKeepsIt()
    {
        test::TTestFolders folders;
        TPage page("custom line\r\n");
        TSiteSettings site;
        site[TSiteSettings::FullHostPath] = "/home/site";
        site[TSiteSettings::FtpPath] = "p";
        site[TSiteSettings::ResourceName] = "R";
        // On success the memo's custom text is replaced by the default text, and nothing is asked.
        QVERIFY(TDirectiveMenu::RebuildInto(page.memo, site, folders.path() + QLatin1Char('/'), page.ask));
        QCOMPARE(page.text(), kDefault);
        QVERIFY(page.ask.asked().isEmpty());

        TDirectiveMenu::SetEditorText(page.memo, "custom line\r\n");
        const QString missing = folders.path(QStringLiteral("gone")) + QLatin1Char('/');
        // The error message box is answered with Ok ahead of time.
        page.ask.answer(MessageResult::Ok);
        // When the data folder is missing, RebuildInto returns false, keeps the memo text and
        // shows one error naming the temporary file it could not write.
        QVERIFY(!TDirectiveMenu::RebuildInto(page.memo, site, missing, page.ask));
        QCOMPARE(page.text(), QByteArray("custom line\r\n"));
        QCOMPARE(page.ask.asked().size(), 1);
        QCOMPARE(page.ask.asked()[0].flags, MessageFlags::Error);
        QVERIFY2(page.ask.asked()[0].text.contains(missing + QStringLiteral("~htaccess.tmp")),
                 qPrintable(page.ask.asked()[0].text));
    }

    void maintenanceCommandsWriteTheirFiles()
    {
        test::TTestFolders folders;
        const QString data = folders.path() + QLatin1Char('/');
        TSiteSettings site;
        site[TSiteSettings::FullHostPath] = "/home/site";
        site[TSiteSettings::FtpPath] = "p";
        site[TSiteSettings::ResourceName] = "R";
        // MakeAccessFile returns the path of the temporary file it wrote, in the data folder
        // given.
        QCOMPARE(MakeAccessFile(site, data), data + QStringLiteral("~htaccess.tmp"));
        QCOMPARE(ReadWholeFile(data + QStringLiteral("~htaccess.tmp")), kDefault);

        TUserList users;
        TUser on;
        on.setUserName("alice");
        on.setPassword("pw");
        on.enabled = true;
        users.Append(on);
        // MakePasswordFile returns the text it wrote to ~kelsop.tmp, equal to PasswordFileText for
        // the same users.
        const QByteArray text = MakePasswordFile(users, data, false);
        QCOMPARE(text, PasswordFileText(users));
        QCOMPARE(ReadWholeFile(data + QStringLiteral("~kelsop.tmp")), text);
        // With the third argument true, MakePasswordFile throws TNoMD5Maker.
        QVERIFY_THROWS_EXCEPTION(TNoMD5Maker, MakePasswordFile(users, data, true));
    }
};

// QTEST_MAIN creates a full QApplication because these tests build widgets and windows.
QTEST_MAIN(TestDirectiveMenu)
#include "tst_directivemenu.moc"
