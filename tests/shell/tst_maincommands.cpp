// The main window's commands reaching the other windows and the core: the users page toolbar, the
// options and e-mail dialogs, CSV export, the directive menu, the ready page's buttons (an apply to a
// real local FTP server included), the path finder link, the Tools menu, the update check, and the
// remote management server the window runs (switching, remote changes in the grid, the remote
// save-and-upload, many clients at once).
#include "MainWindowFixture.h"
#include "support/PeerProcess.h"

#include "accounts/RecentProjects.h"
#include "accounts/ui/TfrmEditUser.h"
#include "base/SafeFileWriter.h"
#include "mail/ui/TfrmSendEmail.h"
#include "net/CheckUp.h"
#include "net/NetworkTools.h"
#include "protection/PasswordFile.h"
#include "protection/ui/TfrmWindowsEncrypt.h"
#include "publishing/Export.h"
#include "publishing/ui/TfrmFTPUpload.h"
#include "publishing/ui/TfrmPathFinder.h"
#include "shell/TFilterHeader.h"
#include "shell/TLinkLabel.h"
#include "shell/TUserListView.h"
#include "shell/TfrmInformation.h"
#include "remote/RemoteServer.h"
#include "shell/TfrmOptions.h"
#include "support/FtpServer.h"
#include "support/RawHttp.h"
#include "support/LocalHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <thread>

using namespace bramik;
using test::TMainWindowFixture;
using test::child;
using test::clickNext;

namespace {


// Acts on the modal windows as they come up, one step per new window, in order.
class TModalScript {
public:
    TModalScript()
    {
        // The step queue is checked every 20 ms; QDialog::exec runs its own event loop, so this
        // timer keeps firing while the command under test is blocked inside a dialog.
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A tick does nothing when no modal window is up, when the one up is the one already
            // handled (for example, one still closing), or when no steps are left. This gives each
            // new dialog exactly one step.
            if (!modal || modal == m_last || m_steps.empty())
                return;
            // m_last is a QPointer, so it turns null once the handled dialog is destroyed. A later
            // dialog that happens to get the same address is then still seen as new.
            m_last = modal;
            // The step is taken off the queue before it runs. If a step opens another modal window
            // and blocks in it, the next tick already sees the following step and can act on that
            // nested window.
            auto step = std::move(m_steps.front());
            m_steps.pop_front();
            step(modal);
        });
        m_timer.start();
    }
    // Steps run in the order they are added here, one per modal window that comes up.
    void then(std::function<void(QWidget*)> step) { m_steps.push_back(std::move(step)); }
    // Tests check this after the command returns: true means every expected dialog really came up
    // and was acted on.
    bool done() const { return m_steps.empty(); }

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::deque<std::function<void(QWidget*)>> m_steps;
};

// The cast is unchecked, so the caller must pass a modal window that is a QDialog.
void reject(QWidget* modal) { static_cast<QDialog*>(modal)->reject(); }

// A project of three accounts with notes, saved at path, opened at start-up. beforeStartUp runs on
// the made window just before its start-up.
TfrmMain& startWithProject(TMainWindowFixture& f, const QString& path,
                           const std::function<void(TfrmMain&)>& beforeStartUp = {})
{
    TMainWindowFixture::writeProject(path, { "alice", "bob", "carol" });
    TProject project;
    project.OpenProject(path);
    for (int i = 0; i < project.users.Count(); ++i) {
        TUser& u = project.users.Item(i);
        u.setNotes("notes of " + u.userName());
        u.setEmail(u.userName() + "@example.com");
    }
    project.SaveProject(path);
    // The path is stored as the last opened file, so startUp with an empty path opens this
    // project.
    f.settings.lastFileOpen = QFile::encodeName(path);
    TfrmMain& w = f.make();
    // The hook runs before startUp, so anything it sets, such as the remote server's listen
    // address, is in place when start-up switches things on.
    if (beforeStartUp)
        beforeStartUp(w);
    w.startUp(QString());
    return w;
}

constexpr auto kRemoteKey = "Window-Key-7";

// The remote server on, on a free port of 127.0.0.1 only.
void serveRemotely(TMainWindowFixture& f, const QByteArray& key = kRemoteKey)
{
    // Start-up reads these three settings; the port is asked for fresh each time so that tests
    // running side by side do not collide.
    f.settings.enableWebServer = true;
    f.settings.webAuthKey = key;
    f.settings.webServerPort = test::FreeLocalPort();
}

void listenLocally(TfrmMain& w)
{
    // The address must be set before startUp, because start-up is what starts the server. The
    // QVERIFY leaves this helper early on failure and marks the test failed.
    w.remoteServer().setListenAddress("127.0.0.1");
    QVERIFY(!w.remoteServer().isRunning()); // off until start-up
}

// One exchange from another thread while this thread, the window's, goes on running its events:
// the server's work on the project runs here.
test::TRawResponse exchange(quint16 port, const QByteArray& request)
{
    // The blocking exchange runs on a worker thread. This thread spins its events every 2 ms so
    // the server, which runs on the window's thread, can read the request and answer. Waiting on
    // the future directly would deadlock.
    auto reply = std::async(std::launch::async, [=] { return test::RawExchange(port, request); });
    while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QTest::qWait(2);
    return reply.get();
}

// The key is always added as one more query item. For example "/manager" becomes
// "/manager?authkey=Window-Key-7", and "/viewproject?projid=0" becomes
// "/viewproject?projid=0&authkey=Window-Key-7".
QByteArray keyed(const QByteArray& target) { return target + (target.contains('?') ? "&" : "?") + "authkey=" + kRemoteKey; }

// The user names the grid shows, top to bottom.
QStringList gridNames(TfrmMain& w)
{
    QStringList names;
    // shownAccounts gives indices into the project's account list in the grid's order, with
    // filtered-out rows left out.
    for (int i : w.userView()->shownAccounts())
        names.append(QString::fromUtf8(w.project().users.Item(i).userName()));
    return names;
}

// This counts the rows in the table's model. It can lag behind the project until the grid's
// deferred refresh runs, which is why callers poll it with QTRY.
int gridRows(TfrmMain& w) { return w.userView()->findChild<QTableView*>()->model()->rowCount(); }

// Runs the options dialog with the server check box set to on and OK pressed.
void switchServerInOptions(TfrmMain& w, bool on)
{
    // Options1Click runs the dialog modally. The step ticks or clears the check box and presses
    // OK, and done() confirms the dialog actually appeared.
    TModalScript script;
    script.then([on](QWidget* modal) {
        child<QCheckBox>(*modal, "chkEnableWebServ")->setChecked(on);
        QTest::mouseClick(child<QPushButton>(*modal, "btnOK"), Qt::LeftButton);
    });
    w.Options1Click();
    QVERIFY(script.done());
}

// Walks from the users page to the ready page with the project's own site fields.
void walkToReadyPage(TfrmMain& w)
{
    // Three Next clicks from the users page: two reach the custom page (see
    // directiveMenuOnTheCustomPage), and the third reaches the ready page.
    clickNext(w);
    clickNext(w);
    clickNext(w);
    QCOMPARE(w.pageIndex(), int(PageReady));
}

} // namespace

// Each slot builds its own fixture, so no window, settings or folder carries over from one test to
// the next.
class TestMainCommands : public QObject {
    Q_OBJECT
private slots:
    void usersPageFollowsTheGrid()
    {
        TMainWindowFixture f;
        TfrmMain& w = startWithProject(f, f.folders.path(QStringLiteral("club.bpj")));
        QVERIFY(QTest::qWaitForWindowActive(&w));

        // Start-up selects the first account: its notes show and Edit and Delete are enabled.
        QCOMPARE(w.userView()->selectedAccount(), 0);
        QCOMPARE(child<QLabel>(w, "lblNotes")->text(), QStringLiteral("notes of alice"));
        QVERIFY(child(w, "tbEdit")->isEnabled());
        QVERIFY(child(w, "tbDelete")->isEnabled());
        w.userView()->selectAccount(2);
        QCOMPARE(child<QLabel>(w, "lblNotes")->text(), QStringLiteral("notes of carol"));
        // Selecting -1 clears the selection: the notes go blank, and Edit and Delete are disabled
        // because they need an account.
        w.userView()->selectAccount(-1);
        QCOMPARE(child<QLabel>(w, "lblNotes")->text(), QString());
        QVERIFY(!child(w, "tbEdit")->isEnabled());
        QVERIFY(!child(w, "tbDelete")->isEnabled());

        // One Search action: the button shows it and Ctrl+F is bound once.
        auto* search = child<QToolButton>(w, "tbSearch");
        QCOMPARE(search->defaultAction(), w.userView()->searchAction());
        // Exactly one action may own Ctrl+F. If two did, Qt would treat the key as ambiguous and
        // trigger neither of them.
        int ctrlF = 0;
        for (const QAction* a : w.findChildren<QAction*>())
            ctrlF += a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F)) ? 1 : 0;
        QCOMPARE(ctrlF, 1);
        // The shortcut toggles the shared action, and the button, whose default action it is,
        // mirrors the checked state.
        QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(search->isChecked());
        QVERIFY(w.userView()->searchAction()->isChecked());
        // The grid's status texts reach the first panel.
        QCOMPARE(w.statusText(), QStringLiteral("Enter text in a column to search.."));
        // Clicking the button toggles the same action off again.
        QTest::mouseClick(search, Qt::LeftButton);
        QVERIFY(!w.userView()->searchAction()->isChecked());
        // No message box was asked for at any point.
        QVERIFY(f.ask.asked().isEmpty());
    }

    void sendEmailWithoutServer_data()
    {
        QTest::addColumn<QString>("from"); // the toolbar button or the grid's pop-up menu entry
        QTest::newRow("toolbar") << "tbEmail";
        QTest::newRow("pop-up menu") << "actGridEmail";
    }
    void sendEmailWithoutServer()
    {
        QFETCH(QString, from);
        TMainWindowFixture f;
        // With no SMTP server set, the e-mail command shows one message naming SMTP, then opens
        // the options on the e-mail server page, and only after that opens the send dialog.
        f.settings.smtpServer.clear();
        TfrmMain& w = startWithProject(f, f.folders.path(QStringLiteral("club.bpj")));
        w.userView()->selectAccount(1);

        int optionsPage = -1;
        bool sendDialog = false;
        TModalScript modals;
        modals.then([&](QWidget* modal) {
            auto* options = qobject_cast<TfrmOptions*>(modal);
            QVERIFY(options);
            optionsPage = options->currentPage();
            reject(modal);
        });
        modals.then([&](QWidget* modal) {
            sendDialog = qobject_cast<TfrmSendEmail*>(modal) != nullptr;
            reject(modal);
        });
        // This is the queued answer for the SMTP message box. The fixture hands out answers in the
        // order they were queued.
        f.ask.answer(MessageResult::Ok);
        if (from == QLatin1String("tbEmail"))
            QTest::mouseClick(child<QToolButton>(w, "tbEmail"), Qt::LeftButton);
        else
            child<QAction>(*w.userView(), "actGridEmail")->trigger();

        QVERIFY(modals.done());
        QCOMPARE(optionsPage, int(TfrmOptions::EmailServerPage));
        QVERIFY(sendDialog);
        // Exactly one message is shown, so the send dialog brings no second one.
        QCOMPARE(f.ask.asked().size(), 1);
        QVERIFY2(f.ask.asked()[0].text.contains(QStringLiteral("SMTP")), qPrintable(f.ask.asked()[0].text));
    }

    void optionsAreStoredAndReapplied_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("ok");
        QTest::newRow("toolbar, OK") << "tbOptions" << true;
        QTest::newRow("menu, OK") << "Options1" << true;
        QTest::newRow("menu, Cancel") << "Options1" << false;
    }
    void optionsAreStoredAndReapplied()
    {
        QFETCH(QString, from);
        QFETCH(bool, ok);
        TMainWindowFixture f;
        // The setting starts off; the dialog ticks it. OK stores "1", while Cancel leaves "0" in
        // the file and in the reloaded settings.
        f.settings.minimizeToTray = false;
        TfrmMain& w = f.make();
        w.startUp(QString());

        int page = -1;
        TModalScript modals;
        modals.then([&](QWidget* modal) {
            auto* options = qobject_cast<TfrmOptions*>(modal);
            QVERIFY(options);
            page = options->currentPage();
            child<QCheckBox>(*options, "chkMinimizeToTray")->setChecked(true);
            QTest::mouseClick(child<QPushButton>(*options, ok ? "btnOK" : "btnCancel"), Qt::LeftButton);
        });
        if (from == QLatin1String("tbOptions"))
            QTest::mouseClick(child<QToolButton>(w, "tbOptions"), Qt::LeftButton);
        else
            child<QAction>(w, "Options1")->trigger();

        QVERIFY(modals.done());
        QCOMPARE(page, int(TfrmOptions::GeneralPage));
        // The window's settings object was reloaded from the file the dialog wrote (or left).
        QCOMPARE(f.settings.minimizeToTray, ok);
        QCOMPARE(f.store.read(QStringLiteral("General"), QStringLiteral("minimizeToTray")),
                 std::optional<QString>(ok ? QStringLiteral("1") : QStringLiteral("0")));
        QVERIFY(f.ask.asked().isEmpty());
    }

    void csvExportTakesTheShownRows()
    {
        TMainWindowFixture f;
        TfrmMain& w = startWithProject(f, f.folders.path(QStringLiteral("club.bpj")));
        // Searching the user names for "o" shows bob and carol only.
        w.userView()->setSearchOn(true);
        w.userView()->findChild<TFilterHeader*>()->filterBox(ColUsername)->setText(QStringLiteral("o"));
        QCOMPARE(w.userView()->shownAccounts(), (std::vector<int> { 1, 2 }));

        const QString csv = f.folders.path(QStringLiteral("accounts.csv"));
        // Two answers are queued: the file name for the save box, then the OK for the "File saved"
        // message that follows.
        f.ask.answer(csv);
        f.ask.answer(MessageResult::Ok); // "File saved to ..."
        child<QAction>(w, "ExportCSV1")->trigger();
        QVERIFY(f.ask.scriptUsedUp());
        const QByteArray text = ReadWholeFile(csv);
        // Only the shown rows are written, in the initial column order, with no header line. Two
        // rows give two CR LF ends.
        QCOMPARE(text, CsvText(w.project().users, { 1, 2 }, InitialColumnOrder()));
        QVERIFY(text.startsWith("On,bob,pw-bob,,bob@example.com,"));
        QCOMPARE(text.count("\r\n"), 2);
    }

    void directiveMenuOnTheCustomPage()
    {
        TMainWindowFixture f;
        TfrmMain& w = startWithProject(f, f.folders.path(QStringLiteral("club.bpj")));
        // Two Next clicks from the users page land on the custom page, where the access file is
        // built from the site fields.
        clickNext(w);
        clickNext(w);
        QCOMPARE(w.pageIndex(), int(PageCustom));
        const QByteArray built = w.htaccessText();
        // The path is the full host path plus the FTP folder: "/home/club/" with "/members/" gives
        // "/home/club/members/.htpasswd".
        QVERIFY2(built.startsWith("AuthUserFile /home/club/members/.htpasswd\r\n"), built.constData());

        // The menu's commands edit the page's editor.
        auto* bar = child<QToolBar>(w, "tbDirectives");
        // The directive toolbar sits on the custom page, not on the main window.
        QCOMPARE(bar->parentWidget(), child(w, "pgCustom"));
        QVERIFY(bar->isVisible());
        child<QAction>(w, "actAllowIndexes")->trigger();
        QVERIFY2(w.htaccessText().contains("Options +Indexes\r\n"), w.htaccessText().constData());

        // Recreate: rebuilt at once from the page fields, the flag cleared.
        child<QLineEdit>(w, "edFullHost")->setText(QStringLiteral("/srv/other/"));
        // Editing a site field marks the access text as needing a rebuild.
        QVERIFY(w.rebuildFlag());
        // Recreate rebuilds the text from the fields straight away and clears the flag. The
        // hand-added "Options +Indexes" is lost, and the new path reads
        // "/srv/other/members/.htpasswd".
        child<QAction>(w, "tbRecreate")->trigger();
        QVERIFY(!w.rebuildFlag());
        QVERIFY(!w.htaccessText().contains("Options +Indexes"));
        QVERIFY2(w.htaccessText().startsWith("AuthUserFile /srv/other/members/.htpasswd\r\n"), w.htaccessText().constData());
        QVERIFY(f.ask.asked().isEmpty());
    }

    void lineBreakInASiteField()
    {
        TMainWindowFixture f;
        const QString path = f.folders.path(QStringLiteral("club.bpj"));
        TMainWindowFixture::writeProject(path, { "alice" });
        TProject project;
        project.OpenProject(path);
        // The line break is put straight into the saved project, past the field that would refuse
        // it.
        project.site[TSiteSettings::ResourceName] = "Club\r\nRequire all granted";
        project.SaveProject(path);
        TfrmMain& w = f.make();
        w.startUp(path);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        clickNext(w);

        // Typing one in is refused by the field itself.
        auto* server = child<QLineEdit>(w, "edFTPserver");
        server->setFocus();
        // Return at the end of the line does not insert a break, so the field's text stays as
        // loaded.
        QTest::keyClick(server, Qt::Key_End);
        QTest::keyClick(server, Qt::Key_Return);
        QCOMPARE(server->text(), QStringLiteral("ftp.example.com"));
        // One that came with the project stops Next with the field named and focused.
        f.ask.answer(MessageResult::Ok);
        clickNext(w);
        // Next is refused, so the wizard stays on the FTP information page.
        QCOMPARE(w.pageIndex(), int(PageFtpInfo));
        QCOMPARE(f.ask.asked().size(), 1);
        QVERIFY2(f.ask.asked()[0].text.contains(QStringLiteral("Name of resource")), qPrintable(f.ask.asked()[0].text));
        // Focus goes to the field the message names as "Name of resource".
        QCOMPARE(QApplication::focusWidget(), child(w, "edPasswordTitle"));
        // The maintenance command reports it instead of writing a broken access file.
        f.ask.answer(MessageResult::Ok);
        child<QAction>(w, "actMakeHtaccess")->trigger();
        QCOMPARE(f.ask.asked().size(), 2);
        QCOMPARE(f.ask.asked()[1].flags, MessageFlags::Error);
        QVERIFY(!QFile::exists(f.appFolders.dataFolder + QStringLiteral("~htaccess.tmp")));
    }

    void exportAndLogonPage()
    {
        TMainWindowFixture f;
        TfrmMain& w = startWithProject(f, f.folders.path(QStringLiteral("club.bpj")));
        // The URL is set before the walk, so the logon page made later holds it.
        child<QLineEdit>(w, "edURL")->setText(QStringLiteral("https://www.example.com/members/"));
        walkToReadyPage(w);
        const QByteArray editor = w.htaccessText();

        const QString out = f.folders.path(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(out));
        // Only the folder of the chosen name is used: the files arrive as ~htaccess.tmp and
        // ~htpasswd.tmp beside it, whatever the file name says.
        f.ask.answer(out + QStringLiteral("/anything.txt"));
        QTest::mouseClick(child<QPushButton>(w, "btnExport"), Qt::LeftButton);
        QCOMPARE(ReadWholeFile(out + QStringLiteral("/~htaccess.tmp")), editor);
        const QByteArray passwords = ReadWholeFile(out + QStringLiteral("/~htpasswd.tmp"));
        // Three accounts give three password lines, each ending in CR LF, in project order
        // starting with alice.
        QCOMPARE(passwords.count("\r\n"), 3);
        QVERIFY(passwords.startsWith("alice:"));

        // An empty answer to the input box. The test then reads back the box's kind and default
        // text, which is the path the logon page is written to.
        f.ask.answer(QString()); // the input box shows the path
        QTest::mouseClick(child<QPushButton>(w, "btnGenerateHTML"), Qt::LeftButton);
        const QString logon = f.appFolders.dataFolder + QStringLiteral("bramiklogon.php");
        QCOMPARE(f.ask.asked().last().kind, QStringLiteral("input"));
        QCOMPARE(f.ask.asked().last().defaultText, logon);
        const QByteArray page = ReadWholeFile(logon);
        // The URL is embedded without its scheme, hex-encoded inside a hex2bin call, so the plain
        // https form does not appear in the page.
        QVERIFY(page.contains("hex2bin('" + QByteArray("www.example.com/members/").toHex() + "')"));
        QVERIFY(!page.contains("https://www.example.com"));
        // Every queued answer was consumed, so no box was left waiting and no extra box came up.
        QVERIFY(f.ask.scriptUsedUp());
    }

    void applyThroughTheWizard_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::newRow("Next on the ready page") << "next";
        QTest::newRow("another project opened on the ready page") << "reopened";
        QTest::newRow("left-out names, cancelled") << "cancelled";
    }
    void applyThroughTheWizard()
    {
        QFETCH(QString, variant);
        TMainWindowFixture f;
        // The local FTP server serves this folder as its root, with user "me" and password
        // "secret". The members folder must exist before the upload goes into it.
        const QString root = f.folders.path(QStringLiteral("ftproot"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/members")));
        test::TFtpServer server(root, "me", "secret");
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        const QString path = f.folders.path(QStringLiteral("club.bpj"));
        TMainWindowFixture::writeProject(path, { "alice", "bob" });
        // An account whose name holds a line break is added behind the field's back. The apply
        // reports such names as left out, and answering Cancel stops it.
        if (variant == QLatin1String("cancelled")) {
            TProject project;
            project.OpenProject(path);
            TUser u;
            u.setUserName("two\nlines");
            u.enabled = true;
            project.users.Append(u);
            project.SaveProject(path);
        }
        f.settings.makeLogonScript = true;
        TfrmMain& w = f.make();
        w.startUp(path);
        // No pause before disconnecting, so the upload finishes without a built-in wait.
        w.ftpPanel()->apply().pauseBeforeDisconnectMs = 0;
        clickNext(w);
        // The FTP fields are pointed at the local server; Edit2 is the port field.
        child<QLineEdit>(w, "edFTPserver")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(w, "Edit2")->setText(QString::number(server.port()));
        child<QLineEdit>(w, "edURL")->setText(QStringLiteral("http://www.example.com/members/"));
        clickNext(w);
        clickNext(w);
        QCOMPARE(w.pageIndex(), int(PageReady));
        QString expectedHost = QStringLiteral("/home/club/members/");
        // Opening another project while on the ready page asks first for the file and then whether
        // to save club. The access file must then be made from the other project's fields.
        if (variant == QLatin1String("reopened")) {
            // The open project's access file is made afresh before it goes up.
            const QString other = f.folders.path(QStringLiteral("other.bpj"));
            TMainWindowFixture::writeProject(other, { "zed" });
            TProject project;
            project.OpenProject(other);
            // With "/home/other/" the uploaded access file should name
            // "/home/other/members/.htpasswd".
            project.site[TSiteSettings::FullHostPath] = "/home/other/";
            project.site[TSiteSettings::FtpServer] = "127.0.0.1";
            project.SaveProject(other);
            f.ask.answer(other);
            f.ask.answer(MessageResult::No); // do not save the changes to club
            w.OpenProject1Click();
            expectedHost = QStringLiteral("/home/other/members/");
        }
        if (variant == QLatin1String("cancelled"))
            f.ask.answer(MessageResult::Cancel);
        // Next on the ready page runs the apply.
        clickNext(w);

        QVERIFY(f.ask.scriptUsedUp());
        const QString uploadedAccess = root + QStringLiteral("/members/.htaccess");
        if (variant == QLatin1String("cancelled")) {
            QCOMPARE(f.ask.asked().last().caption, QStringLiteral("User names left out"));
            // After Cancel the wizard stays on the ready page and nothing reaches the server.
            QCOMPARE(w.pageIndex(), int(PageReady));
            QVERIFY(!QFile::exists(uploadedAccess));
            return;
        }
        QCOMPARE(w.pageIndex(), int(PageResults));
        const QByteArray access = ReadWholeFile(uploadedAccess);
        // Binary transfers: the files arrive as written, CR LF line ends included.
        QVERIFY2(access.startsWith("AuthUserFile " + expectedHost.toUtf8() + ".htpasswd\r\n"), access.constData());
        // The password file has one line for zed in the reopened variant and two (alice, bob)
        // otherwise.
        QCOMPARE(ReadWholeFile(root + QStringLiteral("/members/.htpasswd")).count("\r\n"),
                 variant == QLatin1String("reopened") ? 1 : 2);
        QCOMPARE(w.statusText(), QStringLiteral("Click next to edit user list."));
        QVERIFY(child(w, "btnTestURL")->isVisible());
        QVERIFY(child(w, "btnNext")->isEnabled());
        QVERIFY(child<QPlainTextEdit>(*w.ftpPanel(), "Memo1")->toPlainText().contains(
            QStringLiteral(" Password protection has been applied.")));
        // The project and the settings were saved first; the logon page was made.
        QVERIFY(!w.project().users.modified);
        QVERIFY(QFile::exists(f.appFolders.dataFolder + QStringLiteral("bramiklogon.php")));

        if (variant == QLatin1String("next")) {
            // Test URL opens the site URL through the fixture's opener, which records it.
            QTest::mouseClick(child<QPushButton>(w, "btnTestURL"), Qt::LeftButton);
            QCOMPARE(f.opened.last(), QUrl(QStringLiteral("http://www.example.com/members/")));
        }
        // Next on the results page returns to the users page and hides Test URL again.
        clickNext(w);
        QCOMPARE(w.pageIndex(), int(PageUsers));
        QVERIFY(!child(w, "btnTestURL")->isVisible());
    }

    void pathFinderValuesComeBack_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }
    void pathFinderValuesComeBack()
    {
        QFETCH(bool, accepted);
        TMainWindowFixture f;
        TfrmMain& w = startWithProject(f, f.folders.path(QStringLiteral("club.bpj")));
        clickNext(w);
        child<QLineEdit>(w, "edURL")->setText(QStringLiteral("http://www.example.com/members/"));

        QStringList start;
        TModalScript modals;
        modals.then([&](QWidget* modal) {
            auto* finder = qobject_cast<TfrmPathFinder*>(modal);
            QVERIFY(finder);
            // The finder's starting values are read in this fixed order for the comparison below.
            for (const char* name : { "edFTPserver", "edFTPusername", "edFTPpassword", "edFTPport", "edURL" })
                start << child<QLineEdit>(*finder, name)->text();
            if (!accepted) {
                reject(modal);
                return;
            }
            // On accept these values come back into edFullHost and edFTPpath. On cancel the fields
            // keep "/home/club/" and "/members/".
            child<QLineEdit>(*finder, "edNewFullPath")->setText(QStringLiteral("/var/www/club/"));
            child<QLineEdit>(*finder, "edNewRelPath")->setText(QStringLiteral("/public_html/members/"));
            static_cast<QDialog*>(modal)->accept();
        });
        // Clicking the link label opens the path finder modally, so the script step above runs
        // inside this call.
        QTest::mouseClick(child<TLinkLabel>(w, "Label13"), Qt::LeftButton);

        QVERIFY(modals.done());
        QCOMPARE(start, (QStringList { "ftp.example.com", "me", "secret", "21", "http://www.example.com/" }));
        QCOMPARE(child<QLineEdit>(w, "edFullHost")->text(), accepted ? QStringLiteral("/var/www/club/") : QStringLiteral("/home/club/"));
        QCOMPARE(child<QLineEdit>(w, "edFTPpath")->text(), accepted ? QStringLiteral("/public_html/members/") : QStringLiteral("/members/"));
    }

    void toolsMenu_data()
    {
        QTest::addColumn<QString>("tool");
        // This is the status line the local HTTP server answers with; an empty value means no
        // server is used at all.
        QTest::addColumn<QByteArray>("status"); // what the local server answers
        QTest::addColumn<QString>("shown");     // a text the information window shows; empty: an error
        QTest::newRow("web server, 401") << "actWebServerInfo" << QByteArray("401 Unauthorized") << "401 Unauthorized";
        QTest::newRow("external IP") << "actExternalIP" << QByteArray("200 OK") << "203.0.113.7";
        QTest::newRow("external IP, no answer") << "actExternalIP" << QByteArray() << "";
    }
    void toolsMenu()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, status);
        QFETCH(QString, shown);
        test::TLocalHttpServer http;
        QVERIFY(http.listen());
        TMainWindowFixture f;
        // The tools send their requests to the maker site, which here is the local server.
        f.settings.makerWebSite = http.base();
        if (tool == QLatin1String("actWebServerInfo")) {
            // The server answers "/" with the given status and these headers. The queued answer is
            // the URL the tool asks for, pointing back at the same server.
            http.answer("/", status, "no", "WWW-Authenticate: Basic realm=\"Club\"\r\nServer: TestServer\r\n");
            f.ask.answer(QString::fromUtf8(http.base() + "/"));
        } else if (!status.isEmpty()) {
            http.answer(kIpEchoPath, status, "203.0.113.7");
        } else {
            // The request fails because nothing listens there, so an error message is expected
            // instead of the information window.
            f.settings.makerWebSite = "http://127.0.0.1:1"; // nothing listens there
        }
        TfrmMain& w = f.make();
        w.startUp(QString());

        QString information;
        TModalScript modals;
        modals.then([&](QWidget* modal) {
            auto* window = qobject_cast<TfrmInformation*>(modal);
            QVERIFY(window);
            information = window->captionLine() + QLatin1Char('\n') + window->informationText();
            reject(modal);
        });
        // The error path shows one message box, which this answer closes.
        if (shown.isEmpty())
            f.ask.answer(MessageResult::Ok);
        child<QAction>(w, qPrintable(tool))->trigger();

        QVERIFY(f.ask.scriptUsedUp());
        // The script step never ran, so the information text stays empty and the last message is
        // captioned "Error".
        if (shown.isEmpty()) {
            QVERIFY(information.isEmpty());
            QCOMPARE(f.ask.asked().last().caption, QStringLiteral("Error"));
            return;
        }
        QVERIFY(modals.done());
        QVERIFY2(information.contains(shown), qPrintable(information));
    }

    void commandLinePasswordWindowIsKept()
    {
        TMainWindowFixture f;
        TfrmMain& w = f.make();
        w.startUp(QString());
        auto* action = child<QAction>(w, "actCommandLinePasswords");
        QVERIFY(action->isEnabled());
        action->trigger();
        QWidget* first = nullptr;
        // The encrypt window is found among the visible top-level widgets, because the action does
        // not hand it back.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && dynamic_cast<TfrmWindowsEncrypt*>(top))
                first = top;
        QVERIFY(first);
        // The pointer is still used after close, so the test relies on close only hiding the
        // window. Triggering the action again must show that same object, with its fields, once
        // more.
        first->close();
        action->trigger();
        QVERIFY(first->isVisible()); // the same window, with its fields, comes back
    }

    void updateCheckAtStartUp_data()
    {
        QTest::addColumn<QByteArray>("release");
        QTest::addColumn<bool>("notice");
        // Only the first value is taken as newer than the running program, so only that row
        // expects the update notice.
        QTest::newRow("newer release") << QByteArray("41024") << true;
        QTest::newRow("this release") << QByteArray("41023") << false;
    }
    void updateCheckAtStartUp()
    {
        QFETCH(QByteArray, release);
        QFETCH(bool, notice);
        test::TLocalHttpServer http;
        QVERIFY(http.listen());
        http.answer(kVersionFilePath, "200 OK", release);
        TMainWindowFixture f;
        f.settings.checkForUpdates = true;
        f.settings.makerWebSite = http.base();
        TfrmMain& w = f.make();
        w.startUp(QString());
        auto* panel = child<QLabel>(w, "statPanel1");
        // Right after startUp the first panel says the check is running. It goes blank when the
        // check ends, which QTRY waits for.
        QCOMPARE(panel->text(), QStringLiteral("Checking for update..."));
        QTRY_COMPARE(panel->text(), QString());
        QWidget* bulb = child(w, "pnlUpdate");
        // The notice is a child of the first status panel.
        QCOMPARE(bulb->parentWidget(), panel);
        if (notice)
            QTRY_VERIFY(bulb->isVisible());
        else
            QTest::qWait(700);
        QCOMPARE(bulb->isVisible(), notice);
    }

    // Start-up switches the server as the settings say (never with a key anyone could know, the
    // reason then shown); the options dialog switches it off and on again.
    void remoteServerFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("running");
        QTest::newRow("on, own key") << true << QByteArray(kRemoteKey) << true;
        QTest::newRow("on, shipped key") << true << QByteArray("7C2B") << false;
        QTest::newRow("off") << false << QByteArray(kRemoteKey) << false;
    }
    void remoteServerFollowsTheSettings()
    {
        QFETCH(bool, enabled);
        QFETCH(QByteArray, key);
        QFETCH(bool, running);
        TMainWindowFixture f;
        // The key comes from the row. enabled is set after serveRemotely, so the "off" row
        // overrides the switch that serveRemotely turns on.
        serveRemotely(f, key);
        f.settings.enableWebServer = enabled;
        // listenLocally runs before start-up, so the server binds only to 127.0.0.1.
        TfrmMain& w = startWithProject(f, f.folders.path(QStringLiteral("club.bpj")), listenLocally);
        QCOMPARE(w.remoteServer().isRunning(), running);
        if (!running) {
            // When the server is refused with the key 7C2B, the status text quotes that key. When
            // it is simply switched off, no such text appears.
            QCOMPARE(w.statusText().contains(QStringLiteral("\"7C2B\"")), enabled);
            return;
        }
        const quint16 port = w.remoteServer().port();
        // A keyed GET of /manager shows the server is up and answering.
        QCOMPARE(exchange(port, test::GetRequest(keyed("/manager"))).status, 200);

        switchServerInOptions(w, false);
        QVERIFY(!w.remoteServer().isRunning());
        // Status 0 means no HTTP answer came back, because nothing listens on the old port any
        // more.
        QCOMPARE(exchange(port, test::GetRequest(keyed("/manager"))).status, 0);

        switchServerInOptions(w, true);
        QVERIFY(w.remoteServer().isRunning());
        // The port is read again after the restart rather than reusing the earlier value.
        QCOMPARE(exchange(w.remoteServer().port(), test::GetRequest(keyed("/manager"))).status, 200);

        // Closing the window stops the server.
        QVERIFY(w.close());
        QVERIFY(!w.remoteServer().isRunning());
    }

    // A remote change is in the project at once and in the grid after the deferred refresh; a
    // project opened remotely fills the window's fields and grid.
    void remoteChangesReachTheGrid()
    {
        TMainWindowFixture f;
        serveRemotely(f);
        const QString other = f.folders.path(QStringLiteral("other.bpj"));
        TMainWindowFixture::writeProject(other, { "zed" });
        {
            TProject project;
            project.OpenProject(other);
            project.site[TSiteSettings::FtpServer] = "ftp.other.example";
            project.SaveProject(other);
            TRecentProjects recent(f.appFolders.dataFolder);
            recent.AddRecentProject(other);
        }
        const QString club = f.folders.path(QStringLiteral("club.bpj"));
        TfrmMain& w = startWithProject(f, club, listenLocally);
        const quint16 port = w.remoteServer().port();
        QCOMPARE(gridRows(w), 3);

        // The 302 comes after the account is in the project and in the file. The grid catches up
        // only after its deferred refresh, hence the QTRY.
        QCOMPARE(exchange(port, test::GetRequest(keyed("/savenewuser?user=zoe&pass=z&userenabled=ON"))).status, 302);
        QCOMPARE(w.project().users.Count(), 4);
        QCOMPARE(TMainWindowFixture::userNamesIn(club).last(), QByteArray("zoe"));
        QTRY_COMPARE(gridRows(w), 4);
        QCOMPARE(gridNames(w).last(), QStringLiteral("zoe"));

        // Viewing a project remotely switches the window to it: the file name, the FTP field and,
        // after the refresh, the grid shows only zed.
        const test::TRawResponse view = exchange(port, test::GetRequest(keyed("/viewproject?projid=0")));
        QCOMPARE(view.status, 200);
        QVERIFY(view.body.contains("zed"));
        QCOMPARE(w.project().users.fileName, other);
        QCOMPARE(child<QLineEdit>(w, "edFTPserver")->text(), QStringLiteral("ftp.other.example"));
        QTRY_COMPARE(gridNames(w), QStringList { QStringLiteral("zed") });
    }

    // "/saveandupload" runs the window's own apply to a real FTP server and brings the wizard back to
    // the users page; "/viewftpstatus" then shows the apply's log and its success.
    void remoteSaveAndUpload()
    {
        TMainWindowFixture f;
        serveRemotely(f);
        const QString root = f.folders.path(QStringLiteral("ftproot"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/members")));
        test::TFtpServer ftp(root, "me", "secret");
        QString error;
        QVERIFY2(ftp.start(&error), qPrintable(error));
        const QString club = f.folders.path(QStringLiteral("club.bpj"));
        TfrmMain& w = startWithProject(f, club, listenLocally);
        w.ftpPanel()->apply().pauseBeforeDisconnectMs = 0;
        // These values exist only in the window's fields. The remote save must write them into the
        // project and leave the fields unchanged.
        child<QLineEdit>(w, "edFTPserver")->setText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(w, "Edit2")->setText(QString::number(ftp.port()));
        const quint16 port = w.remoteServer().port();

        QCOMPARE(exchange(port, test::GetRequest(keyed("/savenewuser?user=zoe&pass=z&userenabled=ON"))).status, 302);
        // The remote save wrote the field as typed and left it so.
        QCOMPARE(child<QLineEdit>(w, "edFTPserver")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(TMainWindowFixture::userNamesIn(club).last(), QByteArray("zoe"));
        // /saveandupload answers 200 before the apply ends. The apply then runs on the window's
        // events, so the test polls for up to 15 s.
        const test::TRawResponse wait = exchange(port, test::GetRequest(keyed("/saveandupload")));
        QCOMPARE(wait.status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(root + QStringLiteral("/members/.htpasswd")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(w.pageIndex(), int(PageUsers), 15000);
        QVERIFY(f.ask.asked().isEmpty());
        const QByteArray passwords = ReadWholeFile(root + QStringLiteral("/members/.htpasswd"));
        // Four accounts (alice, bob, carol, zoe) give four line ends.
        QCOMPARE(passwords.count("\n"), 4);
        QVERIFY(passwords.contains("zoe:"));
        QVERIFY(ReadWholeFile(root + QStringLiteral("/members/.htaccess")).startsWith("AuthUserFile /home/club/members/.htpasswd"));
        // The window saved the project (its FTP server field included) as the operator's apply does.
        QVERIFY(!w.project().users.modified);
        TProject saved;
        saved.OpenProject(club);
        QCOMPARE(saved.site[TSiteSettings::FtpServer], QByteArray("127.0.0.1"));
        // The apply's log is written to ftpresults.txt, which /viewftpstatus shows next together
        // with the success image.
        QTRY_VERIFY(ReadWholeFile(f.appFolders.dataFolder + QStringLiteral("ftpresults.txt"))
                        .contains("Password protection has been applied."));

        const test::TRawResponse status = exchange(port, test::GetRequest(keyed("/viewftpstatus")));
        QCOMPARE(status.status, 200);
        QVERIFY(status.body.contains("Password protection has been applied."));
        QVERIFY(status.body.contains("success.png"));
    }

    // bramik-cli add or set changes the project the window has open; a remote change that follows
    // saves nothing (the window may hold the operator's unsaved work) and says the project changed
    // on disk and must be reloaded in the program. The file keeps the command's change.
    void remoteSaveFindsTheFileChanged_data()
    {
        // These words follow the project path on the command line, so the verb comes first, then
        // club.bpj, then its arguments.
        QTest::addColumn<QStringList>("cli"); // after PROJECT
        QTest::addColumn<QByteArray>("target");
        // Two command-line writers times four remote routes gives eight rows.
        const QList<QStringList> writers { { "add", "cliuser", "pw-cli" }, { "set", "ftp-server", "ftp.cli.example" } };
        const QList<QPair<const char*, const char*>> routes {
            { "/newaccount", "/newaccount?username=r1&password=r&acctEnabled=1" },
            { "/usertoggleenabled", "/usertoggleenabled?userid=1" },
            { "/savenewuser", "/savenewuser?user=r1&pass=r&userenabled=ON" },
            { "/changeuser", "/changeuser?userid=2&olduser=carol&pass=new" },
        };
        for (const QStringList& cli : writers)
            for (const auto& route : routes)
                QTest::addRow("cli %s, %s", qPrintable(cli[0]), route.first) << cli << QByteArray(route.second);
    }
    void remoteSaveFindsTheFileChanged()
    {
        QFETCH(QStringList, cli);
        QFETCH(QByteArray, target);
        TMainWindowFixture f;
        serveRemotely(f);
        const QString club = f.folders.path(QStringLiteral("club.bpj"));
        TfrmMain& w = startWithProject(f, club, listenLocally);
        const quint16 port = w.remoteServer().port();

        QProcess command;
        // The command changes club.bpj on disk after the window has loaded it, which is what the
        // remote change must notice.
        command.start(QStringLiteral(BRAMIK_CLI_PATH), QStringList { cli[0], club } + cli.mid(1));
        QVERIFY(command.waitForFinished(20000));
        QCOMPARE(command.exitCode(), 0);

        const test::TRawResponse reply = exchange(port, test::GetRequest(keyed(target)));
        // 409 with a body asking for a reload; the remote change is not applied.
        QCOMPARE(reply.status, 409);
        QVERIFY2(reply.body.contains("changed on disk") && reply.body.contains("Reload"), reply.body.constData());
        // Nothing changed in the window, and the file holds the command's change only.
        const QList<QByteArray> shown { "alice", "bob", "carol" };
        // The window still holds its own copy: three accounts, bob enabled, and carol's old
        // password.
        QCOMPARE(TMainWindowFixture::userNames(w.project().users), shown);
        QVERIFY(w.project().users.Item(1).enabled);
        QCOMPARE(w.project().users.Item(2).password(), QByteArray("pw-carol"));
        TProject saved;
        saved.OpenProject(club);
        // The file gains cliuser only for "add"; for "set" only the FTP server changes.
        QCOMPARE(TMainWindowFixture::userNames(saved.users),
                 cli[0] == QLatin1String("add") ? shown + QList<QByteArray> { "cliuser" } : shown);
        QCOMPARE(saved.users.Item(1).enabled, true);
        QCOMPARE(saved.users.Item(2).password(), QByteArray("pw-carol"));
        QCOMPARE(saved.site[TSiteSettings::FtpServer],
                 QByteArray(cli[0] == QLatin1String("set") ? "ftp.cli.example" : "ftp.example.com"));
    }

    // Fifty clients add accounts while the operator adds accounts through the window's own dialog:
    // every account arrives, in the window and in the file, and the file stays a valid project.
    void manyClientsWhileTheWindowWorks()
    {
        TMainWindowFixture f;
        serveRemotely(f);
        const QString club = f.folders.path(QStringLiteral("club.bpj"));
        TfrmMain& w = startWithProject(f, club, listenLocally);
        const quint16 port = w.remoteServer().port();
        // 3 start accounts + 50 remote + 20 local gives 73 in total.
        constexpr int kClients = 50;
        constexpr int kLocal = 20;

        int localAdded = 0;
        // The dialog runner stands in for running the edit dialog. It fills in a unique name
        // local0, local1 and so on, presses OK, and returns the dialog's result.
        w.userView()->setDialogRunner([&](TfrmEditUser& dialog) {
            child<QLineEdit>(dialog, "edUsername")->setText(QStringLiteral("local%1").arg(localAdded));
            child<QLineEdit>(dialog, "edPassword")->setText(QStringLiteral("secret"));
            child<QPushButton>(dialog, "btnOK")->click();
            ++localAdded;
            return dialog.result();
        });
        // Atomics, because all fifty client threads write these counters.
        std::atomic<int> answered { 0 };
        std::atomic<int> refused { 0 };
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                // Each client blocks for up to 30 s on its own thread. The server answers on the
                // window's thread, which keeps spinning events through qWait and QTRY below.
                const test::TRawResponse r = test::RawExchange(
                    port, test::GetRequest(keyed("/newaccount?username=remote" + QByteArray::number(c)
                                                 + "&password=p&acctEnabled=1")),
                    30000);
                // Any answer other than 200, including no answer at all (status 0), counts as
                // refused.
                if (r.status != 200)
                    ++refused;
                ++answered;
            });
        // Local adds are mixed in with the remote ones; qWait(1) lets the server handle waiting
        // requests between two local adds.
        for (int i = 0; i < kLocal; ++i) {
            w.userView()->addUser();
            QTest::qWait(1);
        }
        // Joining only after every client has answered matters: joining first would block the
        // window's thread, which must answer them.
        QTRY_COMPARE_WITH_TIMEOUT(answered.load(), kClients, 30000);
        for (std::thread& t : clients)
            t.join();
        QCOMPARE(refused.load(), 0);
        QCOMPARE(localAdded, kLocal);
        // The save writes the local adds, which the file does not yet hold, alongside the remote
        // ones.
        QVERIFY(w.SaveProject1Click());

        QStringList expected { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol") };
        for (int c = 0; c < kClients; ++c)
            expected.append(QStringLiteral("remote%1").arg(c));
        for (int i = 0; i < kLocal; ++i)
            expected.append(QStringLiteral("local%1").arg(i));
        // Both lists are sorted because the order in which remote and local accounts arrive is not
        // fixed.
        expected.sort();
        auto sorted = [](const QList<QByteArray>& names) {
            QStringList list;
            for (const QByteArray& n : names)
                list.append(QString::fromUtf8(n));
            list.sort();
            return list;
        };
        QCOMPARE(sorted(TMainWindowFixture::userNames(w.project().users)), expected);
        QCOMPARE(sorted(TMainWindowFixture::userNamesIn(club)), expected);
        // The grid reaches 73 rows after its deferred refresh.
        QTRY_COMPARE(gridRows(w), expected.size());
    }
};

// QTEST_MAIN creates the application object and runs each private slot, with every _data slot
// feeding its test one row at a time.
QTEST_MAIN(TestMainCommands)
#include "tst_maincommands.moc"
