// bramik-screenshots OUTDIR: renders every window offscreen to PNG files in OUTDIR, so that anyone
// can look at them without a desktop. It works on a sample project in a temporary folder and points
// the settings and data locations there too, so the user's own files are never read or written.
// Run it through tools/screenshots.sh, which runs it at 100 % and at 200 % scale.
#include "QuietAsk.h"
#include "SampleProject.h"

#include "accounts/ui/TfrmEditUser.h"
#include "base/AppFolders.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"
#include "mail/ui/TfrmSendEmail.h"
#include "protection/ui/TDirectiveMenu.h"
#include "protection/ui/TfrmAllowDeny.h"
#include "protection/ui/TfrmAutoMD5.h"
#include "protection/ui/TfrmWindowsEncrypt.h"
#include "publishing/ui/TfrmFTPUpload.h"
#include "publishing/ui/TfrmPathFinder.h"
#include "shell/ShellStyle.h"
#include "shell/TfrmInformation.h"
#include "shell/TfrmMain.h"
#include "shell/TfrmOptions.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolBar>
#include <QVBoxLayout>

#include <stdexcept>

using namespace bramik;
using namespace bramik::shots;

namespace {

// Writes the pictures and remembers whether any of them failed.
class TCamera {
public:
    // The folder must already exist; write only joins names onto it.
    explicit TCamera(QString folder) : m_folder(std::move(folder)) {}

    void shoot(QWidget* window, const QString& name)
    {
        // A window is shown only once; later shots of the same window reuse it as it is.
        if (!window->isVisible())
            window->show();
        // Lets pending layout and paint events run so that grab sees the current state, such as a
        // page that was just switched.
        QApplication::processEvents();
        write(window->grab(), name);
    }

    // An open popup menu drawn over the window it belongs to, on a canvas large enough for both.
    void shootPopup(QWidget* window, QWidget* popup, const QString& name)
    {
        QApplication::processEvents();
        const QPixmap below = window->grab();
        const QPixmap above = popup->grab();
        // The popup's origin in the window's coordinates; it may lie outside the window, even at
        // negative values.
        const QPoint at = window->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        // For a 620 x 300 window with a 200 x 150 popup at (10, 280), the union is 620 x 430; at
        // ratio 2 the canvas is 1240 x 860 pixels.
        const QRect all = window->rect().united(QRect(at, popup->size()));
        const qreal ratio = below.devicePixelRatio();
        QPixmap canvas((QSizeF(all.size()) * ratio).toSize());
        canvas.setDevicePixelRatio(ratio);
        // Parts of the canvas outside both pictures get the window colour instead of uninitialised
        // pixels.
        canvas.fill(window->palette().color(QPalette::Window));
        QPainter painter(&canvas);
        // Offsetting both drawings by the union's top-left keeps them in place when the popup
        // reaches left of or above the window.
        painter.drawPixmap(-all.topLeft(), below);
        painter.drawPixmap(at - all.topLeft(), above);
        painter.end();
        write(canvas, name);
    }

    bool ok() const { return m_ok; }

private:
    void write(const QPixmap& picture, const QString& name)
    {
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        // A null pixmap or a failed save counts as a failure. m_ok never turns true again once
        // cleared, so main reports any bad picture in its exit code while the rest are still
        // written.
        const bool ok = !picture.isNull() && picture.save(path);
        QTextStream(stdout) << (ok ? "wrote " : "FAILED ") << path << '\n';
        m_ok &= ok;
    }

    QString m_folder;
    bool m_ok = true;
};

template <typename T> T* child(QObject* window, const char* name)
{
    // Throws instead of returning null, so a control that cannot be found ends the run through
    // main's catch with exit code 1.
    T* found = window->findChild<T*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

// Holds back the htpasswd run of TfrmAutoMD5 (its timer "Timer1") while the window is pictured.
class TTimerHold : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true discards the event, so every timer event for any object named Timer1 is
        // swallowed while the filter is installed.
        return event->type() == QEvent::Timer && watched->objectName() == QLatin1String("Timer1");
    }
};

// A port on 127.0.0.1 on which nothing listens: the apply's connection is refused at once.
quint16 ClosedPort()
{
    // Listening on port 0 takes any free port. The server closes when it goes out of scope, so the
    // returned number has nothing listening on it. A failed listen yields 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

void ShootMainWindow(TCamera& camera, TfrmMain& window, TSettings& settings, TAsk& ask)
{
    const char* pages[] = { "users", "ftp-info", "custom", "ready", "results" };
    // pages[page] names the picture, so the five entries follow the page order from PageUsers to
    // PageResults, which must run 0 to 4.
    for (int page = PageUsers; page <= PageResults; ++page) {
        window.showPage(page);
        camera.shoot(&window, QStringLiteral("main-%1-%2").arg(page).arg(QLatin1String(pages[page])));
    }
    // Back on the users page before the dialogs open over the window.
    window.showPage(PageUsers);

    TUserList& users = window.project().users;
    {
        // Each dialog lives in its own block, so it is destroyed before the next one is built.
        TfrmEditUser dialog(users, settings, ask, &window);
        dialog.startAdd();
        camera.shoot(&dialog, QStringLiteral("edit-user-add"));
    }
    {
        TfrmEditUser dialog(users, settings, ask, &window);
        dialog.startEdit(3);
        camera.shoot(&dialog, QStringLiteral("edit-user-edit"));
    }
}

void ShootOptions(TCamera& camera, TSettings& settings, TSettingsStore& store, TAsk& ask, const QString& programFolder)
{
    const char* pages[] = { "general", "email-server", "email-messages", "passwords", "bramik-server" };
    TfrmOptions options(settings, store, ask, QStringLiteral("192.168.1.5"), programFolder);
    for (int page = 0; page < 5; ++page) {
        options.showPage(page);
        camera.shoot(&options, QStringLiteral("options-%1-%2").arg(page).arg(QLatin1String(pages[page])));
    }
    // Each further tab the operator can reach (hidden tabs are left out).
    const auto shootTabs = [&](int page, const char* tabsName, const QString& prefix) {
        options.showPage(page);
        auto* tabs = child<QTabWidget>(&options, tabsName);
        // Tab 0 is already in the page picture, so only later visible tabs are shot. The file name
        // carries the tab index, so the numbers can skip hidden tabs.
        for (int tab = 1; tab < tabs->count(); ++tab) {
            if (!tabs->isTabVisible(tab))
                continue;
            tabs->setCurrentIndex(tab);
            camera.shoot(&options, prefix + QString::number(tab));
        }
        // Back to the first tab so that later pictures of that page show it.
        tabs->setCurrentIndex(0);
    };
    shootTabs(TfrmOptions::EmailMessagesPage, "tabsEmailMessages", QStringLiteral("options-2-email-messages-tab"));
    shootTabs(TfrmOptions::ServerPage, "tabsWebServer", QStringLiteral("options-4-bramik-server-tab"));
    // The unlocked look is made by hiding the button and showing the panel directly.
    child<QWidget>(&options, "btnUnlockMD5")->hide();
    child<QWidget>(&options, "pnlAdvancedMD5")->show();
    options.showPage(TfrmOptions::GeneralPage);
    camera.shoot(&options, QStringLiteral("options-0-general-unlocked"));
}

// The directive menu on a stand-in custom page, and its submenus opened.
void ShootDirectiveMenu(TCamera& camera, TAsk& ask)
{
    QWidget page;
    // The layout and the editor are children of page and are deleted with it.
    auto* layout = new QVBoxLayout(&page);
    auto* memo = new QPlainTextEdit(&page);
    TDirectiveMenu menu(memo, ask, &page);
    layout->addWidget(menu.toolBar());
    layout->addWidget(memo);
    TDirectiveMenu::SetEditorText(memo, "AuthUserFile /home/site/members/.htpasswd\r\nAuthName \"Members\"\r\n"
                                        "AuthType Basic\r\nRequire valid-user\r\n");
    page.resize(620, 300);
    camera.shoot(&page, QStringLiteral("custom-page-toolbar"));
    // The button for the first toolbar action; when none is found, a fallback point inside the
    // page is used.
    const QWidget* button = menu.toolBar()->widgetForAction(menu.toolBar()->actions().value(0));
    const QPoint below = button ? button->mapToGlobal(QPoint(0, button->height())) : page.mapToGlobal(QPoint(20, 40));
    for (const char* name : { "mnuDirectives", "mnuDirectoryBrowsing", "mnuIndexOptions", "mnuRedirect", "mnuErrorDocument" }) {
        auto* submenu = child<QMenu>(&page, name);
        // Every submenu opens at the same point below that button and is hidden again before the
        // next, so each picture shows only one popup.
        submenu->popup(below);
        camera.shootPopup(&page, submenu, QStringLiteral("menu-%1").arg(QLatin1String(name)));
        submenu->hide();
    }
}

// The path finder's four pages. The first is the window as it opens; the others show what the
// FTP listing and the test scripts would have filled in, and the fourth is derived from the PHP
// answer by the window itself.
void ShootPathFinder(TCamera& camera, TAsk& ask, const QString& programFolder, const TProject& project)
{
    TfrmPathFinder::TStart start { project.site[TSiteSettings::FtpServer], project.site[TSiteSettings::FtpUserName],
                                   project.site[TSiteSettings::FtpPassword], project.site[TSiteSettings::ResourceURL] };
    TfrmPathFinder finder(ask, programFolder, [](const QByteArray&) -> QByteArray { return {}; }, start);
    for (const char* line : { "Connecting to ftp.riverside-rowing.example ...", "Logged in as riverside",
                              "Listing the FTP root folder", "First list completed" })
        emit finder.finder().statusLine(line);
    camera.shoot(&finder, QStringLiteral("path-finder-1-logon"));

    auto* notebook = child<QStackedWidget>(&finder, "Notebook");
    auto* folders = child<QListWidget>(&finder, "lbFirstList");
    for (const char* name : { "cgi-bin", "etc", "logs", "mail", "private", "public_ftp", "public_html", "ssl", "tmp",
                              "www" })
        folders->addItem(QLatin1String(name));
    // Row 6 is public_html in the list above.
    folders->setCurrentRow(6);
    notebook->setCurrentWidget(child<QWidget>(&finder, "pageFolders"));
    camera.shoot(&finder, QStringLiteral("path-finder-2-folders"));

    child<QPlainTextEdit>(&finder, "memPerlResult")->setPlainText(QStringLiteral("/home/riverside/public_html/whereperl.pl"));
    child<QPlainTextEdit>(&finder, "memPHPresult")->setPlainText(QStringLiteral("/home/riverside/public_html/wherephp.php"));
    child<QPlainTextEdit>(&finder, "memASPresult")
        ->setPlainText(QStringLiteral("<%@ Language=VBScript %>\n<% Response.Write Server.MapPath(\"whereasp.asp\") %>"));
    notebook->setCurrentWidget(child<QWidget>(&finder, "pageResults"));
    camera.shoot(&finder, QStringLiteral("path-finder-3-results"));

    // The window's own handler fills the fourth page from the PHP text set above.
    finder.btnUsePHPClick();
    camera.shoot(&finder, QStringLiteral("path-finder-4-paths"));
}

// The progress panel after a real apply that could not connect (nothing listens on the port).
void ShootFtpUpload(TCamera& camera, const QString& dataFolder, const TProject& project)
{
    TfrmFTPUpload panel(dataFolder);
    panel.resize(640, 420);
    panel.apply().pauseBeforeDisconnectMs = 0;
    const quint16 port = ClosedPort();
    // The job is built when the apply calls prepare; it points at the closed port and at the
    // project's own account list.
    panel.apply().prepare = [&]() -> std::optional<TApplyJob> {
        TApplyJob job;
        job.host = "127.0.0.1";
        job.port = port;
        job.user = project.site[TSiteSettings::FtpUserName];
        job.password = project.site[TSiteSettings::FtpPassword];
        job.path = project.site[TSiteSettings::FtpPath];
        job.accessText = "AuthType Basic\r\nRequire valid-user\r\n";
        job.users = &project.users;
        job.makeDirIfNeeded = false;
        return job;
    };
    panel.show();
    panel.runApply();
    camera.shoot(&panel, QStringLiteral("ftp-upload"));
}

void ShootSmallWindows(TCamera& camera, TfrmMain& window, TSettings& settings, TAsk& ask, const QString& dataFolder)
{
    const TUserList& users = window.project().users;
    {
        TfrmAllowDeny allowDeny;
        camera.shoot(&allowDeny, QStringLiteral("allow-deny"));
    }
    {
        TfrmInformation information(&window);
        information.setInformation(QStringLiteral("The webserver returned this information:"),
                                   "HTTP/1.1 401 Unauthorized\r\nDate: Mon, 03 Jun 2024 09:12:44 GMT\r\n"
                                   "Server: Apache\r\nWWW-Authenticate: Basic realm=\"Riverside Rowing Club members\"\r\n"
                                   "Content-Length: 381\r\nContent-Type: text/html; charset=iso-8859-1\r\n");
        camera.shoot(&information, QStringLiteral("information"));
    }
    {
        TfrmSendEmail mail(settings, users, 1, ask, &window);
        camera.shoot(&mail, QStringLiteral("send-email"));
    }
    {
        // The filter goes on the application before TfrmAutoMD5 is built, so its timer cannot fire
        // while the first picture is taken.
        TTimerHold hold;
        qApp->installEventFilter(&hold);
        TfrmAutoMD5 md5(users, dataFolder + QStringLiteral("~htpasswd.tmp"), QStringLiteral("/usr/bin/htpasswd"), 10000,
                        &window);
        camera.shoot(&md5, QStringLiteral("auto-md5"));
        qApp->removeEventFilter(&hold);
        // With the filter gone, calling the handler directly runs the step at once instead of
        // waiting for the timer.
        md5.Timer1Timer(); // the run itself, so that its progress texts show
        camera.shoot(&md5, QStringLiteral("auto-md5-done"));
    }
    {
        TfrmWindowsEncrypt encrypt(users, settings, ask);
        camera.shoot(&encrypt, QStringLiteral("windows-encrypt"));
    }
}

// The offscreen platform with one screen of 1920 x 1200 at the scale QT_SCALE_FACTOR names, so that
// windows and menus are never cut at the edge of the platform's small default screen.
void UseOffscreenScreen(const QString& configFile)
{
    bool ok = false;
    // An unset, unreadable, zero or negative QT_SCALE_FACTOR counts as 1.
    double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || scale <= 0)
        scale = 1;
    QFile file(configFile);
    if (file.open(QIODevice::WriteOnly)) {
        // The screen size is multiplied by the scale, so at 2 the screen is 3840 x 2400, which
        // leaves 1920 x 1200 after Qt's scaling.
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"Pictures\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                  "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(qRound(1920 * scale))
                       .arg(qRound(1200 * scale))
                       .toUtf8());
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(configFile));
    } else {
        // Without the config file the platform runs with its default screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // Settings, data and the recent list live in a temporary folder for this run only.
    QTemporaryDir home;
    if (!home.isValid()) {
        QTextStream(stderr) << "bramik-screenshots: no temporary folder\n";
        return 1;
    }
    // These variables must be set before QApplication is built, so that the platform and every
    // later path lookup use the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    UseOffscreenScreen(home.filePath(QStringLiteral("screen.json")));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bramik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Bramik"));
    app.setStyle(new TShellStyle);
    // Checked after QApplication is built, because it removes the Qt options it recognises from
    // argc and argv, leaving only OUTDIR.
    if (argc != 2) {
        QTextStream(stderr) << "usage: bramik-screenshots OUTDIR\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        QTextStream(stderr) << "bramik-screenshots: cannot make " << out << '\n';
        return 1;
    }

    TCamera camera(out);
    TQuietAsk ask;
    try {
        TAppFolders folders;
        if (SettleAppFolders(folders) != FolderProblem::None)
            throw std::runtime_error("no data folder");
        const QString projectPath = home.filePath(QStringLiteral("Riverside Rowing Club.bpj"));
        WriteSampleProject(projectPath);

        TIniSettingsStore store;
        TSettings settings;
        // Settings load from the store under the temporary config folder, and the sample values
        // are then laid over what was loaded.
        settings.load(store);
        FillSampleSettings(settings);

        TfrmMain window(settings, store, ask, folders);
        // Opening a link does nothing, so no browser starts during the run.
        window.setUrlOpener([](const QUrl&) {});
        // The sample project was written first, so startUp opens it.
        window.startUp(projectPath);

        // The windows are shot in this order; a thrown error skips all the later ones.
        ShootMainWindow(camera, window, settings, ask);
        ShootOptions(camera, settings, store, ask, folders.programFolder);
        ShootDirectiveMenu(camera, ask);
        ShootPathFinder(camera, ask, folders.programFolder, window.project());
        ShootFtpUpload(camera, folders.dataFolder, window.project());
        ShootSmallWindows(camera, window, settings, ask, folders.dataFolder);
    } catch (const std::exception& e) {
        QTextStream(stderr) << "bramik-screenshots: " << e.what() << '\n';
        return 1;
    }
    // Any question asked during the run fails it, even when every picture was written.
    if (ask.asked > 0)
        return 1;
    return camera.ok() ? 0 : 1;
}
