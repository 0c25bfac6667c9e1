// The main window: start-up, the wizard's Next and Back, the ready page, the access file editor's
// rebuild flag, links, minimising and the maintenance menu.
#include "MainWindowFixture.h"

#include "base/SafeFileWriter.h"
#include "shell/TLinkLabel.h"
#include "shell/TfrmInformation.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace bramik;
using test::TMainWindowFixture;
using test::child;
using test::clickNext;

namespace {

// Presses the wizard's Back button, the counterpart of clickNext.
void clickBack(TfrmMain& w) { QTest::mouseClick(child<QPushButton>(w, "btnPrev"), Qt::LeftButton); }

// The account dialog that Next opens on an empty list is modal; it is cancelled once it shows.
void cancelDialogsLater()
{
    // The 50 ms single shot must be armed before the click that opens the modal dialog, because
    // that dialog blocks. It closes whatever modal widget is active at that moment, and it fires
    // only once.
    QTimer::singleShot(50, [] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->close();
    });
}

// The header text is compared verbatim, including its leading spaces.
QString headerOf(TfrmMain& w) { return child<QLabel>(w, "panHeader")->text(); }

// Types into a field as the operator would.
void retype(TfrmMain& w, const char* field, const QString& text)
{
    // Select-all plus Delete clears the field. keyClicks then types one character at a time, so
    // the field's edit signals fire as they would for an operator, which setText would not do.
    auto* edit = child<QLineEdit>(w, field);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

class TestFrmMain : public QObject {
    Q_OBJECT
private slots:
    void startUp_data()
    {
        // "nil" is stored literally as lastFileOpen for the case of no last project.
        QTest::addColumn<QString>("lastFile"); // "nil", "club" (a saved project) or "missing"
        QTest::addColumn<QString>("argument"); // "", or a project file name relative to the test folder
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QList<QByteArray>>("accounts");
        QTest::addColumn<bool>("errorShown");

        QTest::newRow("untitled") << "nil" << "" << "Bramik htaccess Manager 1.44 - Untitled"
                                  << "Edit user list for this project" << QList<QByteArray>() << false;
        QTest::newRow("last project") << "club" << "" << "Bramik htaccess Manager 1.44 - club"
                                      << "Now Editing club.bpj" << QList<QByteArray> { "alice", "bob" } << false;
        // A last project that cannot be read gives one Error message naming its path, and the
        // window falls back to Untitled.
        QTest::newRow("last project unreadable")
            << "missing" << "" << "Bramik htaccess Manager 1.44 - Untitled" << "Edit user list for this project"
            << QList<QByteArray>() << true;
        // A file named on the command line replaces the last project.
        QTest::newRow("argument after last project")
            << "club" << "other.bpj" << "Bramik htaccess Manager 1.44 - other" << "Now Editing other.bpj"
            << QList<QByteArray> { "zed" } << false;
        // An argument naming no file shows no error and leaves the window Untitled.
        QTest::newRow("argument naming no file") << "nil" << "nothing-here.bpj" << "Bramik htaccess Manager 1.44 - Untitled"
                                                 << "Edit user list for this project" << QList<QByteArray>() << false;
    }
    void startUp()
    {
        QFETCH(QString, lastFile);
        QFETCH(QString, argument);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(QList<QByteArray>, accounts);
        QFETCH(bool, errorShown);

        TMainWindowFixture f;
        const QString club = f.folders.path(QStringLiteral("club.bpj"));
        TMainWindowFixture::writeProject(club, { "alice", "bob" });
        TMainWindowFixture::writeProject(f.folders.path(QStringLiteral("other.bpj")), { "zed" });
        // Every row has the same recent-files list: club's path followed by CRLF, in the data
        // folder.
        WriteFileSafely(f.appFolders.dataFolder + QStringLiteral("recentfiles.tmp"), QFile::encodeName(club) + "\r\n",
                        FileAccess::Shared);
        const QString missing = f.folders.path(QStringLiteral("gone/missing.bpj"));
        f.settings.lastFileOpen = lastFile == QLatin1String("club")      ? QFile::encodeName(club)
                                  : lastFile == QLatin1String("missing") ? QFile::encodeName(missing)
                                                                         : QByteArray("nil");
        // An Ok answer is scripted only when an error is expected. scriptUsedUp and the asked
        // count then prove that exactly one message appeared.
        if (errorShown)
            f.ask.answer(MessageResult::Ok);
        // The current folder is set to the test folder, so a relative argument such as "other.bpj"
        // resolves there.
        QDir::setCurrent(f.folders.path());

        TfrmMain& w = f.make();
        w.startUp(argument);

        QCOMPARE(w.windowTitle(), title);
        QCOMPARE(w.statusText(), status);
        QCOMPARE(TMainWindowFixture::userNames(w.project().users), accounts);
        QVERIFY(w.isVisible());
        QCOMPARE(w.pageIndex(), int(PageUsers));
        QCOMPARE(headerOf(w), QStringLiteral("       Step 1 - Edit Users"));
        QVERIFY(!child<QPushButton>(w, "btnPrev")->isVisible());
        QVERIFY(f.ask.scriptUsedUp());
        QCOMPARE(f.ask.asked().size(), errorShown ? 1 : 0);
        if (errorShown) {
            QCOMPARE(f.ask.asked()[0].caption, QStringLiteral("Error"));
            QVERIFY2(f.ask.asked()[0].text.contains(missing), qPrintable(f.ask.asked()[0].text));
        }
        // The recent list is read whatever happened to the last project.
        const auto* entry = w.findChild<QAction*>(QStringLiteral("fileDummy0"));
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("club.bpj"));
        QCOMPARE(entry->statusTip(), club);
        QVERIFY(!w.findChild<QAction*>(QStringLiteral("fileDummy1")));
    }

    void nextOnUsersPage()
    {
        TMainWindowFixture f;
        TfrmMain& w = f.make();
        w.startUp(QString());
        // The warning's answer and the timer that closes the account dialog are both set up before
        // Next is pressed, since both appear during that click.
        f.ask.answer(MessageResult::Ok);
        cancelDialogsLater();
        clickNext(w);
        QCOMPARE(w.pageIndex(), int(PageUsers));
        QCOMPARE(f.ask.asked().size(), 1);
        QCOMPARE(f.ask.asked()[0].text, QStringLiteral("Please add at least 1 user who will have access to this resource."));
        QCOMPARE(f.ask.asked()[0].caption, QStringLiteral("No users added"));
        QCOMPARE(f.ask.asked()[0].flags, MessageFlags::Warning);

        TUser u;
        u.setUserName("ann");
        // The account is appended straight to the model, without the account dialog.
        w.project().users.Append(u);
        clickNext(w); // accounts present: no checks, no question
        QCOMPARE(w.pageIndex(), int(PageFtpInfo));
        QCOMPARE(f.ask.asked().size(), 1);
        QCOMPARE(headerOf(w), QStringLiteral("       Step 2 - Website/FTP Settings"));
        QCOMPARE(w.statusText(), QStringLiteral("Enter in your Website's FTP settings"));
        QVERIFY(child<QPushButton>(w, "btnPrev")->isVisible());
        // The notes label shows only on the users page.
        QVERIFY(!child<QLabel>(w, "lblNotes")->isVisible());
        clickBack(w);
        QCOMPARE(w.pageIndex(), int(PageUsers));
        QVERIFY(!child<QPushButton>(w, "btnPrev")->isVisible());
        QVERIFY(child<QLabel>(w, "lblNotes")->isVisible());
    }

    void nextChecksFtpFields_data()
    {
        // Each row clears some fields. The message and focus belong to the first empty field in
        // the order server, user name, password, path. For example, "server" clears server and
        // password but warns only about the server. URL and full host path may stay empty.
        QTest::addColumn<QStringList>("emptyFields");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");

        QTest::newRow("server") << QStringList { "edFTPserver", "edFTPpassword" }
                                << "Please enter the hostname or IP of your FTP server" << "edFTPserver";
        QTest::newRow("user name") << QStringList { "edFTPusername", "edFTPpath" }
                                   << "Please enter the username for your FTP account" << "edFTPusername";
        QTest::newRow("password, full host path empty too")
            << QStringList { "edFTPpassword", "edFullHost" } << "Please enter the password for your FTP account"
            << "edFTPpassword";
        QTest::newRow("path") << QStringList { "edFTPpath" }
                              << "Please enter the remote FTP path to the folder you wish to protect" << "edFTPpath";
        QTest::newRow("only URL and full host path empty") << QStringList { "edURL", "edFullHost" } << "" << "";
    }
    void nextChecksFtpFields()
    {
        QFETCH(QStringList, emptyFields);
        QFETCH(QString, message);
        QFETCH(QString, focused);

        TMainWindowFixture f;
        TfrmMain& w = f.make();
        w.startUp(QString());
        // Focus checks need the window to be active first.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // One blank account is enough to pass the users page.
        w.project().users.Append(TUser());
        clickNext(w);
        QCOMPARE(w.pageIndex(), int(PageFtpInfo));
        // Entering the FTP page puts focus on the resource name field.
        QCOMPARE(QApplication::focusWidget(), child(w, "edPasswordTitle"));
        for (const QString& name : emptyFields)
            child<QLineEdit>(w, qPrintable(name))->clear();
        if (!message.isEmpty())
            f.ask.answer(MessageResult::Ok);
        clickNext(w);

        QVERIFY(f.ask.scriptUsedUp());
        // With only optional fields empty, the other fields on an untitled project must be filled.
        // Next then leads on to the custom page and, from there, to the ready page.
        if (message.isEmpty()) {
            QVERIFY(f.ask.asked().isEmpty());
            QCOMPARE(w.pageIndex(), int(PageCustom));
            QCOMPARE(w.statusText(), QStringLiteral("Enter in custom htaccess information"));
            clickNext(w);
            QCOMPARE(w.pageIndex(), int(PageReady));
            QCOMPARE(headerOf(w), QStringLiteral("       Step 4 - Apply to Website"));
            QCOMPARE(w.statusText(), QStringLiteral("Click Next to apply password protection."));
            return;
        }
        QCOMPARE(f.ask.asked().size(), 1);
        QCOMPARE(f.ask.asked()[0].text, message);
        QCOMPARE(f.ask.asked()[0].caption, QStringLiteral("Form Incomplete"));
        QCOMPARE(f.ask.asked()[0].flags, MessageFlags::Warning);
        QCOMPARE(w.pageIndex(), int(PageFtpInfo));
        QCOMPARE(QApplication::focusWidget(), child(w, qPrintable(focused)));
    }

    void readyPageSummary_data()
    {
        QTest::addColumn<QList<QByteArray>>("disabled");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("opens"); // what a click on the browse link opens; empty: it is text

        const QString all = QStringLiteral("3 users will have access to Members (/public_html/members/)");
        QTest::newRow("two of three enabled, no URL")
            << QList<QByteArray> { "b" } << "" << "2 users will have access to Members (/public_html/members/)" << "";
        QTest::newRow("all enabled, URL") << QList<QByteArray>() << "www.example.com/members/" << all
                                          << "http://www.example.com/members/";
        QTest::newRow("https URL") << QList<QByteArray>() << "https://example.com/m/" << all << "https://example.com/m/";
        // Only http: and https: addresses are links; anything else is shown as text.
        QTest::newRow("script URL") << QList<QByteArray>() << "javascript:alert(document.title)" << all << "";
        QTest::newRow("file URL") << QList<QByteArray>() << "file:///etc/passwd" << all << "";
    }
    void readyPageSummary()
    {
        QFETCH(QList<QByteArray>, disabled);
        QFETCH(QString, url);
        QFETCH(QString, summary);
        QFETCH(QString, opens);

        TMainWindowFixture f;
        const QString path = f.folders.path(QStringLiteral("m.bpj"));
        // The project is written without a URL; the FTP fields are then retyped through the window
        // so the ready page reflects typed values.
        TMainWindowFixture::writeProject(path, { "a", "b", "c" }, disabled);
        TfrmMain& w = f.make();
        w.startUp(path);
        clickNext(w);
        retype(w, "edFTPserver", QStringLiteral("ftp.example.com"));
        retype(w, "edFTPusername", QStringLiteral("me"));
        retype(w, "edFTPpassword", QStringLiteral("secret"));
        retype(w, "edPasswordTitle", QStringLiteral("Members"));
        retype(w, "edFTPpath", QStringLiteral("/public_html/members/"));
        retype(w, "edURL", url);
        clickNext(w); // custom page
        clickNext(w); // ready page
        QCOMPARE(w.pageIndex(), int(PageReady));
        QCOMPARE(child<QLabel>(w, "lblWhat")->text(), summary);
        auto* browse = child<TLinkLabel>(w, "lblBrowse");
        // The browse label is hidden when the URL is empty.
        QCOMPARE(browse->isVisible(), !url.isEmpty());
        if (!url.isEmpty()) {
            QCOMPARE(browse->text(), QStringLiteral("Browse to Members (") + url + QStringLiteral(")"));
            QCOMPARE(browse->linkActive(), !opens.isEmpty());
            QTest::mouseClick(browse, Qt::LeftButton);
            // Clicking an address shown as text records nothing in opened.
            QCOMPARE(f.opened, opens.isEmpty() ? QList<QUrl>() : QList<QUrl> { QUrl(opens) });
        }
        // All five action buttons must be enabled on the ready page.
        for (const char* name : { "btnApply", "btnExport", "btnGenerateHTML", "btnSaveAll", "btnNext" })
            QVERIFY2(child(w, name)->isEnabled(), name);
        QVERIFY(f.ask.asked().isEmpty());
    }

    void customPageRebuild_data()
    {
        // rebuilds says whether going back to the custom page regenerates the .htaccess text and
        // drops the manual edit. marksModified says whether that one change marks the project as
        // modified.
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("rebuilds");
        QTest::addColumn<bool>("marksModified");

        QTest::newRow("no edit") << "" << false << false;
        // Resource name, FTP path and full host path go into the generated text. The FTP login
        // fields mark the project modified but keep the edit. URL and port do neither. Opening
        // another project rebuilds without marking it modified.
        QTest::newRow("resource name") << "edPasswordTitle" << true << true;
        QTest::newRow("FTP path") << "edFTPpath" << true << true;
        QTest::newRow("full host path") << "edFullHost" << true << true;
        QTest::newRow("FTP server") << "edFTPserver" << false << true;
        QTest::newRow("FTP user name") << "edFTPusername" << false << true;
        QTest::newRow("FTP password") << "edFTPpassword" << false << true;
        QTest::newRow("URL") << "edURL" << false << false;
        QTest::newRow("FTP port") << "Edit2" << false << false;
        QTest::newRow("another project opened") << "open" << true << false;
    }
    void customPageRebuild()
    {
        QFETCH(QString, field);
        QFETCH(bool, rebuilds);
        QFETCH(bool, marksModified);

        TMainWindowFixture f;
        TfrmMain& w = f.make();
        w.startUp(QString());
        w.project().users.Append(TUser());
        clickNext(w);
        // Full host path and FTP path are joined: "/home/site" + "/docs/private" gives
        // "AuthUserFile /home/site/docs/private/.htpasswd" and CRLF.
        retype(w, "edFullHost", QStringLiteral("/home/site"));
        retype(w, "edFTPpath", QStringLiteral("/docs/private"));
        clickNext(w);
        QCOMPARE(w.pageIndex(), int(PageCustom));
        QCOMPARE(headerOf(w), QStringLiteral("       Step 3 - Additional .htaccess Settings (Optional)"));
        // The rebuild flag is clear once the text has been built on arrival.
        QVERIFY(!w.rebuildFlag());
        QByteArray built = w.htaccessText();
        QVERIFY2(built.startsWith("AuthUserFile /home/site/docs/private/.htpasswd\r\n"), built.constData());

        auto* memo = child<QPlainTextEdit>(w, "memHtAccess");
        memo->moveCursor(QTextCursor::End);
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, QStringLiteral("Options +Indexes"));
        const QByteArray edited = w.htaccessText();
        // htaccessText ends lines with CRLF even though the line was typed in the editor.
        QVERIFY(edited.endsWith("Options +Indexes\r\n"));

        clickBack(w);
        // Clearing modified here makes the later check reflect only the single change made by this
        // row.
        w.project().users.modified = false;
        if (field == QLatin1String("open")) {
            const QString other = f.folders.path(QStringLiteral("other.bpj"));
            TMainWindowFixture::writeProject(other, { "x" });
            // The scripted answer is the path the open prompt returns. Clearing the record
            // afterwards keeps the final empty-asked check about the custom page only.
            f.ask.answer(other);
            w.OpenProject1Click();
            f.ask.clear();
        } else if (!field.isEmpty()) {
            // One typed "9" is enough to change the field.
            QTest::keyClicks(child<QLineEdit>(w, qPrintable(field)), QStringLiteral("9"));
        }
        QCOMPARE(w.project().users.modified, marksModified);
        clickNext(w);
        QCOMPARE(w.pageIndex(), int(PageCustom));
        if (rebuilds) {
            QVERIFY(!w.htaccessText().contains("Options +Indexes"));
            QVERIFY(w.htaccessText().startsWith("AuthUserFile /"));
        } else {
            QCOMPARE(w.htaccessText(), edited);
        }
        QVERIFY(f.ask.asked().isEmpty());
    }

    void portFieldTakesDigitsOnly()
    {
        TMainWindowFixture f;
        TfrmMain& w = f.make();
        auto* port = child<QLineEdit>(w, "Edit2");
        // Only digits are kept: "2a1-" leaves "21", Backspace leaves "2", and "x0" leaves "20".
        QTest::keyClicks(port, QStringLiteral("2a1-"));
        QTest::keyClick(port, Qt::Key_Backspace);
        QTest::keyClicks(port, QStringLiteral("x0"));
        QCOMPARE(port->text(), QStringLiteral("20"));
    }

    void fieldHintFollowsFocus()
    {
        TMainWindowFixture f;
        TfrmMain& w = f.make();
        w.startUp(QString());
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.project().users.Append(TUser());
        clickNext(w);
        auto* memo = child<QPlainTextEdit>(w, "memInfo");
        // The hint pane starts with the resource name's text, since that field has focus, and then
        // follows each field that takes focus.
        QVERIFY(memo->toPlainText().startsWith(QStringLiteral("The name of the resource.")));
        child(w, "edFTPpath")->setFocus();
        QCOMPARE(memo->toPlainText(), QStringLiteral("Enter the path to your directory/folder you wish to protect.\n\nThis "
                                                     "is the relative path to the resource your want to protect, from "
                                                     "your home directory.\n\nEx: /public_html/members/"));
        child(w, "edFTPpassword")->setFocus();
        QCOMPARE(memo->toPlainText(), QStringLiteral("The password for the FTP account."));
    }

    void helpLinks()
    {
        TMainWindowFixture f;
        TfrmMain& w = f.make();
        // The help index is a local file under programFolder, which comes from BRAMIK_PROGRAM_DIR
        // in the fixture.
        child<QAction>(w, "Contents1")->trigger();
        QCOMPARE(f.opened.size(), 1);
        const QString index = f.opened[0].toLocalFile();
        QCOMPARE(index, f.appFolders.programFolder + QStringLiteral("help/index.html"));
        QVERIFY(QFileInfo::exists(index));
        // Every page the index links to lies below the program folder.
        QFile file(index);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // The capture stops at the first quote, "#" or ":". So "page.html#top" is checked as
        // "page.html", and an href that starts with "#" does not match at all.
        const QRegularExpression href(QStringLiteral("href=\"([^\"#:]+)"));
        int links = 0;
        for (auto m = href.globalMatch(html); m.hasNext(); ++links) {
            const QString target = m.next().captured(1);
            QVERIFY2(QFileInfo::exists(QFileInfo(index).absolutePath() + QLatin1Char('/') + target), qPrintable(target));
        }
        // At least five linked pages must be found, so an index with no links cannot pass.
        QVERIFY(links >= 5);

        child<QAction>(w, "actApache20")->trigger();
        QCOMPARE(f.opened.last(), QUrl(QStringLiteral("https://httpd.apache.org/docs/2.0/")));
        // A cancelled download question opens nothing, so the count stays 2. Answering Ok on the
        // next one opens its address and makes 3.
        f.ask.answer(MessageResult::Cancel);
        child<QAction>(w, "actDownloadApache")->trigger();
        QCOMPARE(f.opened.size(), 2);
        QCOMPARE(f.ask.asked().last().caption, QStringLiteral("Download Apache server and htpasswd.exe"));
        f.ask.answer(MessageResult::Ok);
        child<QAction>(w, "actDownloadNoIP")->trigger();
        QCOMPARE(f.opened.size(), 3);
        QCOMPARE(f.ask.asked().last().caption, QStringLiteral("Get No-IP DNS service"));
        QCOMPARE(f.ask.asked().last().flags, MessageFlags::InformationOkCancel);
    }

    void minimise_data()
    {
        QTest::addColumn<bool>("toTray");
        QTest::newRow("to the notification area") << true;
        QTest::newRow("normal minimised window") << false;
    }
    void minimise()
    {
        QFETCH(bool, toTray);
        TMainWindowFixture f;
        f.settings.minimizeToTray = toTray;
        TfrmMain& w = f.make();
        // The tray is forced available, so the result does not depend on the desktop running the
        // test.
        w.setTrayAvailable(true);
        w.startUp(QString());
        auto* tray = w.findChild<QSystemTrayIcon*>(QStringLiteral("tray"));
        QVERIFY(tray);
        w.showMinimized();
        QTRY_VERIFY(w.isMinimized() || !w.isVisible());
        // The extra 20 ms gives the window time to hide itself into the tray after minimising.
        QTest::qWait(20);
        QCOMPARE(w.isVisible(), !toTray);
        QCOMPARE(tray->isVisible(), toTray);
        if (toTray)
            QCOMPARE(tray->toolTip(), QStringLiteral("Bramik 1.44 (Web Server: Off)"));

        // A later start brings the window back; the icon stays until it is double-clicked.
        w.activateFromOtherInstance();
        QTRY_VERIFY(w.isVisible() && !w.isMinimized());
        QCOMPARE(tray->isVisible(), toTray);
    }

    void maintenancePasswordFile_data()
    {
        QTest::addColumn<int>("answer");
        // The answer column holds a MessageResult value as an int.
        QTest::newRow("written without the broken names") << MessageResult::Ok;
        QTest::newRow("cancelled") << MessageResult::Cancel;
    }
    void maintenancePasswordFile()
    {
        QFETCH(int, answer);
        TMainWindowFixture f;
        TfrmMain& w = f.make();
        w.startUp(QString());
        // The accounts cover a line break, a duplicate "good", a colon, and a disabled name with a
        // line break, which must not be reported.
        for (const QByteArray& name : { QByteArray("good"), QByteArray("bad\r\nname"), QByteArray("off\nline"),
                                        QByteArray("good"), QByteArray("a:b") }) {
            TUser u;
            u.setUserName(name);
            u.enabled = name != "off\nline"; // a disabled account is left out anyway
            w.project().users.Append(u);
        }
        QAction* debugMenu = child<QMenu>(w, "debug1")->menuAction();
        QVERIFY(!debugMenu->isVisible());
        // The debug menu stays hidden until grpInfo is double-clicked.
        QTest::mouseDClick(child<QGroupBox>(w, "grpInfo"), Qt::LeftButton);
        QVERIFY(debugMenu->isVisible());

        f.ask.answer(answer);
        child<QAction>(w, "actMakeHtpasswd")->trigger();
        QCOMPARE(f.ask.asked().size(), 1);
        // One warning names every account left out, each with its reason.
        QVERIFY(f.ask.asked()[0].text.contains(QStringLiteral("bad\\r\\nname (the name holds a line break)")));
        // The second "good" is reported as a duplicate, and the first is kept.
        QVERIFY(f.ask.asked()[0].text.contains(QStringLiteral("good (an earlier account has the same name)")));
        QVERIFY(f.ask.asked()[0].text.contains(QStringLiteral("a:b (the name holds \":\")")));
        QVERIFY(!f.ask.asked()[0].text.contains(QStringLiteral("off")));
        const QString kelsop = f.appFolders.dataFolder + QStringLiteral("~kelsop.tmp");
        // The file is written only on Ok. It then holds a single CRLF-ended line for the one good
        // account, and the mem editor shows the same text.
        QCOMPARE(QFileInfo::exists(kelsop), answer == MessageResult::Ok);
        if (answer == MessageResult::Ok) {
            const QByteArray text = ReadWholeFile(kelsop);
            QVERIFY(text.startsWith("good:"));
            QCOMPARE(text.count("\r\n"), 1);
            QVERIFY(child<QPlainTextEdit>(w, "mem")->toPlainText().startsWith(QStringLiteral("good:")));
        }
    }

    void informationWindow()
    {
        TfrmInformation window;
        window.setInformation(QStringLiteral("Server: example"), "Date: today\r\nServer: Apache\r\n");
        QCOMPARE(window.windowTitle(), QStringLiteral("Information"));
        QCOMPARE(window.captionLine(), QStringLiteral("Server: example"));
        // CRLF in the information text is shown with plain line feeds, while the caption line
        // stays as given.
        QCOMPARE(window.informationText(), QStringLiteral("Date: today\nServer: Apache\n"));
        window.show();
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(!window.isVisible());
    }

    void localAddress_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("shown");
        // IPv6 addresses are skipped, so with no IPv4 address the text is empty. Otherwise the
        // last IPv4 address is shown.
        QTest::newRow("none") << QStringList() << "";
        QTest::newRow("IPv6 only") << QStringList { "::1" } << "";
        QTest::newRow("last IPv4") << QStringList { "10.0.0.1", "fe80::1", "192.168.1.20", "::1" } << "192.168.1.20";
        QStringList thirteen;
        for (int i = 1; i <= 13; ++i)
            thirteen << QStringLiteral("10.0.0.%1").arg(i);
        QTest::newRow("first eleven only") << thirteen << "10.0.0.11";
    }
    void localAddress()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QString, shown);
        QList<QHostAddress> list;
        for (const QString& a : addresses)
            list.append(QHostAddress(a));
        QCOMPARE(LocalAddressOf(list), shown);
    }
};

QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
