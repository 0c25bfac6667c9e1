/*
 * Runs the main wizard window: five stacked pages (users, FTP settings, custom access text, ready,
 * results) moved through by Next and Prev, plus the File menu, status panels, tray icon and a
 * remote server that can drive the same wizard. Start-up has two phases: the constructor builds
 * and wires the widgets through FormCreate, and startUp later opens the last project, loads the
 * recent list, starts the update check and turns on the remote server. Each site field, its raw
 * bytes in m_fieldBytes and m_project.site are kept in step as the user types. m_rebuild marks the
 * access text as stale until rebuildAccessText succeeds. Every save goes through saveTo, which
 * also handles a project file changed on disk.
 */
#include "shell/TfrmMain.h"

#include "base/SafeFileWriter.h"
#include "base/ShownText.h"
#include "base/Text.h"
#include "base/Trace.h"
#include "base/WebAddress.h"
#include "mail/ui/TfrmSendEmail.h"
#include "protection/AccessFile.h"
#include "protection/DirectiveCommands.h"
#include "protection/LeftOutNames.h"
#include "protection/PasswordFile.h"
#include "protection/ui/TDirectiveMenu.h"
#include "protection/ui/TfrmWindowsEncrypt.h"
#include "publishing/Export.h"
#include "publishing/LogonScript.h"
#include "publishing/PathFinder.h"
#include "publishing/ui/TfrmFTPUpload.h"
#include "publishing/ui/TfrmPathFinder.h"
#include "remote/DeferredCommands.h"
#include "remote/ModelThread.h"
#include "remote/PasswordMailer.h"
#include "remote/RemoteServer.h"
#include "shell/NetworkTools.h"
#include "shell/TUserListView.h"
#include "shell/TfrmInformation.h"
#include "shell/TfrmOptions.h"
#include "shell/UpdateNotice.h"
#include "shell/WebLinks.h"

#include "ui_TfrmMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QThreadPool>
#include <QBoxLayout>
#include <QToolBar>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpressionValidator>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTimer>

// The window icon lives in this library's resources, which a static library must register itself.
static void registerShellResources() { Q_INIT_RESOURCE(shell); }

namespace bramik {

namespace {

// Background colour of the header, bottom and button strips, which paintStrips pairs with white
// text.
const QColor kStripColour(73, 73, 73);

// Header and default status text of one wizard page. kPages is indexed by the notebook's current
// index, so it has one entry per page, in page order.
struct PageText {
    const char* header;
    const char* status;
};
const PageText kPages[] = {
    { "Step 1 - Edit Users", "Edit user list for this project" },
    { "Step 2 - Website/FTP Settings", "Enter in your Website's FTP settings" },
    { "Step 3 - Additional .htaccess Settings (Optional)", "Enter in custom htaccess information" },
    { "Step 4 - Apply to Website", "Click Next to apply password protection." },
    { "Step 5 - Results", "Applying password-protection..." },
};

// Sample path quoted at the end of the full host path hint.
constexpr auto kExampleHostPath = "/home/httpd/vhosts/example.com/";

// Returns the help text that eventFilter puts in the info memo when a site field gets focus. The
// CR LF line ends become LF in showFieldHint. A key not in the switch gets an empty text.
QString fieldHint(TSiteSettings::Key key)
{
    switch (key) {
    case TSiteSettings::ResourceName:
        return QStringLiteral("The name of the resource.  This will be named when a user tries to access the "
                              "protected folder on your web server.\r\n\r\nEx: Members Only Area");
    case TSiteSettings::ResourceURL:
        return QStringLiteral("The URL that you want password-protected.\r\n\r\nEx:  "
                              "http://www.example.com/members/\r\n\r\n\r\n");
    case TSiteSettings::FtpServer:
        return QStringLiteral("The hostname or IP address of the server you use to FTP into your website.");
    case TSiteSettings::FtpUserName: return QStringLiteral("The username for the FTP account.");
    case TSiteSettings::FtpPassword: return QStringLiteral("The password for the FTP account.");
    case TSiteSettings::FtpPath:
        return QStringLiteral("Enter the path to your directory/folder you wish to protect.\r\n\r\nThis is the "
                              "relative path to the resource your want to protect, from your home directory."
                              "\r\n\r\nEx: /public_html/members/");
    case TSiteSettings::FullHostPath:
        return QStringLiteral("Enter in the full host path to your root FTP directory (your home directory "
                              "after you log in)\r\n\r\nEx: ")
               + QLatin1String(kExampleHostPath);
    }
    return {};
}

// Widgets show LF line ends; the model keeps CR LF.
QString forWidget(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

// Resolves a relative path against the current working directory, so projects and recent entries
// are kept as full paths.
QString absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

} // namespace

QString LocalAddressOf(const QList<QHostAddress>& addresses)
{
    QString last;
    int considered = 0;
    for (const QHostAddress& a : addresses) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        // Counting stops at the twelfth IPv4 address, so the eleventh is the last one that can be
        // kept.
        if (++considered > 11)
            break;
        last = a.toString();
    }
    return last;
}

// Holds references to the settings, store, asker and folders, so these must outlive the window.
// m_openUrl defaults to the desktop's URL handler, and every link in the window goes through open,
// which calls it. The rest of the build is done in FormCreate.
TfrmMain::TfrmMain(TSettings& settings, TSettingsStore& store, TAsk& ask, const TAppFolders& folders,
                   QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TfrmMain>())
    , m_settings(settings)
    , m_store(store)
    , m_ask(ask)
    , m_folders(folders)
    , m_recent(folders.dataFolder)
    , m_md5(settings, this)
    , m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    // Registered before FormCreate loads the window icon from these resources.
    registerShellResources();
    ui->setupUi(this);
    FormCreate();
}

// The remote server's host holds raw pointers to m_project, m_recent and m_modelLock, so the
// server goes first. The project's page pointer is then cleared so that nothing reaches this
// half-destroyed window through it.
TfrmMain::~TfrmMain()
{
    m_server.reset(); // before the project and the lists it works on
    m_project.page = nullptr;
}

// Start-up steps that make the window: everything before the project is read.
void TfrmMain::FormCreate()
{
    ui->memInfo->clear();
    // Starts stale, so the first showing of the custom page builds the access text.
    m_rebuild = true;
    paintStrips();
    setWindowTitle(QLatin1String(kWindowTitle));
    setWindowIcon(QIcon(QStringLiteral(":/bramik.png")));
    // The FTP panel is embedded in its host widget. Its apply callbacks are wired later, in
    // connectControls.
    m_ftpPanel = new TfrmFTPUpload(m_folders.dataFolder, ui->ftpHost);
    ui->ftpHost->layout()->addWidget(m_ftpPanel);
    ui->lblLogonScriptLocation->setText(QDir::toNativeSeparators(m_folders.dataFolder));
    makeStatusPanels();
    makeFileMenu();
    // The maintenance menu starts hidden; double-clicking the info group toggles it.
    ui->debug1->menuAction()->setVisible(false);

    // For each site key, the field starts from NewPageText's bytes, shown through Shown.
    // m_fieldBytes keeps the raw bytes so that fieldText can hand them to StoredField. The event
    // filter lets eventFilter show the field's hint when it gets focus.
    for (int k = 0; k < TSiteSettings::KeyCount; ++k) {
        const auto key = TSiteSettings::Key(k);
        m_fieldBytes[k] = TSiteSettings::NewPageText(key);
        siteField(key)->setText(Shown(m_fieldBytes[k]));
        siteField(key)->installEventFilter(this);
        // A site text is one line: typed or pasted line breaks are refused.
        siteField(key)->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\r\\n]*")), siteField(key)));
    }
    // Edit2 holds the FTP port, which prepareApply reads through FtpPortOf. Only digits can be
    // typed, but an empty field still passes the validator.
    ui->Edit2->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), ui->Edit2));
    ui->grpInfo->installEventFilter(this);
    // The project gets this window as its page; the destructor clears the pointer again.
    m_project.page = this;

    m_userView = new TUserListView(m_project, m_settings, m_ask, ui->usersHost);
    ui->usersHost->layout()->addWidget(m_userView);
    // One Search action: the toolbar button, Ctrl+F and the filter bar always agree.
    ui->tbSearch->setDefaultAction(m_userView->searchAction());

    // The directive toolbar is inserted at the memo's own index in layCustom, which puts it just
    // above the access text memo.
    m_directives = new TDirectiveMenu(ui->memHtAccess, m_ask, ui->pgCustom);
    ui->layCustom->insertWidget(ui->layCustom->indexOf(ui->memHtAccess), m_directives->toolBar());

    // Each web server help item carries its web address in its status tip. ApacheHelpClick opens
    // that address, and the status bar shows it while the item is hovered.
    ui->actApache22->setStatusTip(QLatin1String(kApache22Docs));
    ui->actApache20->setStatusTip(QLatin1String(kApache20Docs));
    ui->actApache13->setStatusTip(QLatin1String(kApache13Docs));

    // The tray icon is made now but only shown on minimise. Whether a tray exists is checked once,
    // here.
    tray = new QSystemTrayIcon(windowIcon(), this);
    tray->setObjectName(QStringLiteral("tray"));
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();

    // Order matters: the wiring needs m_userView, m_directives, m_ftpPanel and tray from above,
    // and the remote server's callbacks use m_userView and m_ftpPanel. applySettings ends with
    // switchRemoteServer, which does nothing until startUp sets m_serverSwitchable.
    connectControls();
    watchSiteFields();
    makeRemoteServer();
    applySettings();
}

// Builds the remote server's host from pointers into this window's project, recent list and model
// lock, plus callbacks. The callbacks read the FTP panel's log and result and the URL field, and
// repaint the user view. The server is configured from the settings later, in switchRemoteServer.
void TfrmMain::makeRemoteServer()
{
    m_modelThread = new TModelThread(this);
    // A modal window (the account dialog, a question) may hold an index into the account list:
    // remote changes wait until it is closed.
    m_modelThread->setHold([] { return QApplication::activeModalWidget() != nullptr; });
    m_commands = new TDeferredCommands(m_folders.dataFolder, this);
    m_commands->refreshView = [this] { m_userView->refresh(); };
    // Lets a deferred command run the whole wizard, through remoteSaveAndUpload.
    m_commands->saveAndUpload = [this] { return remoteSaveAndUpload(); };

    // Every one of these runs on this window's thread, inside a request's work.
    TRemoteHost host;
    host.project = &m_project;
    host.recent = &m_recent;
    host.modelLock = &m_modelLock;
    host.modelThread = m_modelThread;
    host.commands = m_commands;
    host.programFolder = m_folders.programFolder;
    host.dataFolder = m_folders.dataFolder;
    host.progressLog = [this] { return m_ftpPanel->apply().log(); };
    host.applySucceeded = [this] { return m_ftpPanel->apply().success(); };
    host.urlFieldText = [this] { return fieldText(TSiteSettings::ResourceURL); };
    host.repaintView = [this] {
        for (QAbstractItemView* view : m_userView->findChildren<QAbstractItemView*>())
            view->viewport()->update();
    };
    // Only send is replaced below; the rest of the mailer is what MakePasswordMailer returns.
    host.mailer = MakePasswordMailer({});
    // The mail leaves from a worker thread with a copy of the settings, so the window never waits
    // for the mail server.
    host.mailer.send = [this](const QByteArray& address, const TUser& account) {
        // The address and account are captured by value as well, so the queued task never reads
        // the window or its account list after this returns.
        QThreadPool::globalInstance()->start(
            [settings = m_settings, address, account] { SendPasswordTo(settings, address, account); });
    };
    m_server = std::make_unique<TRemoteServer>(std::move(host));
}

// Re-applies the settings to the remote server. It returns at once until startUp sets
// m_serverSwitchable, so the calls from applySettings during construction change nothing. A
// non-empty returned text is a problem: it is traced and shown in the status bar.
void TfrmMain::switchRemoteServer()
{
    if (!m_serverSwitchable)
        return;
    const QString problem = m_server->applySettings(m_settings);
    if (!problem.isEmpty()) {
        trace(problem);
        setStatusText(problem);
    }
}

// Drives the wizard as clicks would. Three Next clicks go users, FTP info, custom, ready, running
// the account check and the FTP field checks on the way. Save All then saves, and the last Next on
// the ready page starts the apply. If a check fails (no users, an empty FTP field), that click
// does not move, and the following clicks run on the same page. processEvents after each step lets
// page changes and queued signals settle. The FTP panel's log is returned.
QByteArrayList TfrmMain::remoteSaveAndUpload()
{
    // The walk below starts from the users page, whichever page the operator left open.
    if (pageIndex() != PageUsers)
        showPage(PageUsers);
    m_ftpPanel->apply().returnToStart = true;
    for (int i = 0; i < 3; ++i) {
        btnNextClick();
        QCoreApplication::processEvents();
    }
    btnSaveAllClick();
    QCoreApplication::processEvents();
    btnNextClick();
    QCoreApplication::processEvents();
    return m_ftpPanel->apply().log();
}

// Paints the three strips dark with white text, and enlarges the header font.
void TfrmMain::paintStrips()
{
    for (QWidget* strip : { static_cast<QWidget*>(ui->panHeader), static_cast<QWidget*>(ui->panBottom),
                            static_cast<QWidget*>(ui->panButtons) }) {
        QPalette p = strip->palette();
        p.setColor(QPalette::Window, kStripColour);
        p.setColor(QPalette::WindowText, Qt::white);
        strip->setPalette(p);
        strip->setAutoFillBackground(true);
    }
    QFont bold = ui->panHeader->font();
    bold.setBold(true);
    // Example: a 9-point header font becomes 10.8 points.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    ui->panHeader->setFont(bold);
    QPalette notes = ui->lblNotes->palette();
    notes.setColor(QPalette::WindowText, Qt::white);
    ui->lblNotes->setPalette(notes);
}

void TfrmMain::makeStatusPanels()
{
    // Panel 0 shows the status and panel 1 the update text, each held to a fixed width. Panel 2
    // shows the local address; it is at least 26 pixels wide and stretches.
    const int widths[3] = { 300, 175, 26 };
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(ui->stat);
        panel->setObjectName(QStringLiteral("statPanel%1").arg(i));
        panel->setTextFormat(Qt::PlainText);
        panel->setMinimumWidth(widths[i]);
        if (i < 2)
            panel->setMaximumWidth(widths[i]);
        // The last panel takes what is left, so that the whole address shows.
        ui->stat->addWidget(panel, i == 2 ? 1 : 0);
        m_statusPanels[i] = panel;
    }
    // The update notice lies over the second panel, hidden until a newer release is found.
    panUpdate = new TUpdateNotice(m_statusPanels[1]);
    // Routed through open, so update links use the same opener as every other link.
    panUpdate->openUrl = [this](const QUrl& url) { open(url); };
    // The notice sits at the left of panel 1, and the stretch takes up the rest of that panel.
    auto* overlay = new QHBoxLayout(m_statusPanels[1]);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(panUpdate);
    overlay->addStretch();
}

// The six file actions are made once and kept in m_fileActions, and each rebuild of the menu adds
// them again. Exit closes the window, which goes through closeEvent and its save question.
void TfrmMain::makeFileMenu()
{
    const char* names[6] = { "NewProject1", "OpenProject1", "ExportCSV1", "SaveProject1", "SaveProjectAs1", "Exit1" };
    const char* captions[6] = { "New Project", "Open Project...", "Export accounts to CSV...",
                                "Save Project", "Save Project As...", "Exit" };
    for (int i = 0; i < 6; ++i) {
        m_fileActions[i] = new QAction(QLatin1String(captions[i]), this);
        m_fileActions[i]->setObjectName(QLatin1String(names[i]));
    }
    connect(m_fileActions[0], &QAction::triggered, this, &TfrmMain::NewProject1Click);
    connect(m_fileActions[1], &QAction::triggered, this, &TfrmMain::OpenProject1Click);
    connect(m_fileActions[2], &QAction::triggered, this, &TfrmMain::ExportCSV1Click);
    connect(m_fileActions[3], &QAction::triggered, this, &TfrmMain::SaveProject1Click);
    connect(m_fileActions[4], &QAction::triggered, this, &TfrmMain::SaveProjectAs1Click);
    connect(m_fileActions[5], &QAction::triggered, this, &QWidget::close);
    // The first build has no recent entries; startUp loads the recent list later and rebuilds the
    // menu.
    rebuildFileMenu(true);
}

// Empties and refills the File menu. After the first build, there is one entry per recent path,
// named by its file name, with the full path as its status and tool tip. Recent entries are named
// fileDummyN so that the next rebuild finds them. The kept file actions belong to the window, not
// the menu, so clear does not delete them.
void TfrmMain::rebuildFileMenu(bool initial)
{
    QMenu* menu = ui->File1;
    for (QAction* a : menu->actions())
        if (a->objectName().startsWith(QLatin1String("fileDummy")))
            a->deleteLater();
    menu->clear();
    menu->addAction(m_fileActions[0]);
    menu->addAction(m_fileActions[1]);
    menu->addSeparator();
    m_fileActions[2]->setText(initial ? QStringLiteral("Export accounts to CSV...") : QStringLiteral("Export Accounts to CSV..."));
    menu->addAction(m_fileActions[2]);
    if (!initial)
        menu->addSeparator();
    menu->addAction(m_fileActions[3]);
    menu->addAction(m_fileActions[4]);
    menu->addSeparator();
    if (!initial) {
        const QStringList& paths = m_recent.paths();
        for (int i = 0; i < paths.size(); ++i) {
            QAction* entry = menu->addAction(QFileInfo(paths[i]).fileName());
            entry->setObjectName(QStringLiteral("fileDummy%1").arg(i));
            entry->setStatusTip(paths[i]);
            entry->setToolTip(paths[i]);
            // The entry captures its position, not its path. RecentProjectClick looks the path up
            // again, and a position past the list's end yields an empty path, which it ignores.
            connect(entry, &QAction::triggered, this, [this, i] { RecentProjectClick(i); });
        }
        if (!paths.isEmpty())
            menu->addSeparator();
    }
    menu->addAction(m_fileActions[5]);
}

void TfrmMain::connectControls()
{
    connect(ui->btnNext, &QPushButton::clicked, this, &TfrmMain::btnNextClick);
    connect(ui->btnPrev, &QPushButton::clicked, this, &TfrmMain::btnPrevClick);
    connect(ui->btnTestURL, &QPushButton::clicked, this, &TfrmMain::btnTestURLClick);
    connect(ui->btnSaveAll, &QPushButton::clicked, this, &TfrmMain::btnSaveAllClick);
    connect(ui->tbAdd, &QToolButton::clicked, m_userView, &TUserListView::addUser);
    connect(ui->tbEdit, &QToolButton::clicked, m_userView, &TUserListView::editUser);
    connect(ui->tbDelete, &QToolButton::clicked, m_userView, &TUserListView::deleteUser);
    connect(ui->tbEmail, &QToolButton::clicked, this, &TfrmMain::tbEmailClick);
    connect(ui->tbOptions, &QToolButton::clicked, this, &TfrmMain::Options1Click);
    connect(ui->Options1, &QAction::triggered, this, &TfrmMain::Options1Click);
    connect(m_userView, &TUserListView::selectionChanged, this, &TfrmMain::userSelected);
    connect(m_userView, &TUserListView::statusTextChanged, this, &TfrmMain::setStatusText);
    connect(m_userView, &TUserListView::emailRequested, this, &TfrmMain::tbEmailClick);
    connect(ui->btnApply, &QPushButton::clicked, this, &TfrmMain::btnApplyClick);
    connect(ui->btnExport, &QPushButton::clicked, this, &TfrmMain::btnExportClick);
    connect(ui->btnGenerateHTML, &QPushButton::clicked, this, &TfrmMain::btnGenerateHTMLClick);
    connect(ui->Label13, &TLinkLabel::clicked, this, &TfrmMain::Label13Click);
    connect(ui->actCommandLinePasswords, &QAction::triggered, this, &TfrmMain::CommandLinePasswords1Click);
    connect(ui->actWebServerInfo, &QAction::triggered, this, &TfrmMain::WebServerInfo1Click);
    connect(ui->actExternalIP, &QAction::triggered, this, &TfrmMain::ExternalIP1Click);
    // A rebuild on request: the site settings are taken from the page, and m_rebuild is forced on,
    // so the access text is regenerated even when no field changed.
    connect(m_directives, &TDirectiveMenu::recreateRequested, this, [this] {
        m_project.site.TakeFromPage(*this);
        m_rebuild = true;
        rebuildAccessText();
    });

    // The FTP panel calls back into the window. saveAll saves, prepare validates and builds the
    // job (returning nothing when a check fails or the user declines), showResultsPage moves to
    // the last page, and makeLogonScript makes the script for a URL.
    TFtpApply& apply = m_ftpPanel->apply();
    apply.saveAll = [this] { btnSaveAllClick(); };
    apply.prepare = [this] { return prepareApply(); };
    apply.showResultsPage = [this] {
        if (pageIndex() != PageResults)
            showPage(PageResults);
    };
    apply.makeLogonScript = [this](const QByteArray& url) {
        MakeLogonScriptStep(m_settings, m_folders.programFolder, m_folders.dataFolder, url);
    };
    // While an apply runs, the panel can disable both wizard buttons at once.
    connect(m_ftpPanel, &TfrmFTPUpload::navigationEnabled, this, [this](bool enabled) {
        ui->btnNext->setEnabled(enabled);
        ui->btnPrev->setEnabled(enabled);
    });
    connect(m_ftpPanel, &TfrmFTPUpload::statusBarText, this, &TfrmMain::setStatusText);
    connect(m_ftpPanel, &TfrmFTPUpload::testUrlShown, ui->btnTestURL, &QWidget::show);
    // On the results page, btnNextClick wraps round to the users page.
    connect(m_ftpPanel, &TfrmFTPUpload::returnToStartRequested, this, &TfrmMain::btnNextClick);
    connect(ui->Contents1, &QAction::triggered, this, &TfrmMain::Contents1Click);
    connect(ui->actVisitWebsite, &QAction::triggered, this, &TfrmMain::VisitBramikWebsite1Click);
    connect(ui->actDownloadNoIP, &QAction::triggered, this, &TfrmMain::DownloadNoIP1Click);
    connect(ui->actDownloadApache, &QAction::triggered, this, &TfrmMain::DownloadApache1Click);
    connect(ui->ApacheHelp1, &QMenu::triggered, this, &TfrmMain::ApacheHelpClick);
    connect(ui->actDebugAddUser, &QAction::triggered, m_userView, &TUserListView::addUser);
    connect(ui->actDebugClearUsers, &QAction::triggered, m_userView, &TUserListView::clearUsers);
    connect(ui->actMakeHtaccess, &QAction::triggered, this, &TfrmMain::MakeHtaccess1Click);
    connect(ui->actMakeHtpasswd, &QAction::triggered, this, &TfrmMain::MakeHtpasswd1Click);
    connect(ui->lblPathHelp, &TLinkLabel::clicked, this, &TfrmMain::lblPathHelpClick);
    connect(ui->lblBrowse, &TLinkLabel::clicked, this, &TfrmMain::lblBrowseClick);
    connect(ui->lblLogonScriptLocation, &TLinkLabel::clicked, this, &TfrmMain::lblLogonScriptLocationClick);
    // Only a double-click restores the window; other tray activations are ignored.
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            trayDblClick();
    });
    // Project signals keep the title and the status panel current.
    connect(&m_project, &TProject::displayNameChanged, this, &TfrmMain::showTitle);
    connect(&m_project, &TProject::statusChanged, this, &TfrmMain::setStatusText);
}

// Editing the resource name, FTP path or full host path changes the access file, so it is rebuilt
// at the custom page's next showing; the FTP account fields only mark the project modified.
void TfrmMain::watchSiteFields()
{
    for (QLineEdit* field : { ui->edPasswordTitle, ui->edFTPpath, ui->edFullHost })
        connect(field, &QLineEdit::textChanged, this, [this] {
            // modified is the flag askToSave checks before New, Open or closing.
            m_project.users.modified = true;
            m_rebuild = true;
        });
    for (QLineEdit* field : { ui->edFTPserver, ui->edFTPusername, ui->edFTPpassword })
        connect(field, &QLineEdit::textChanged, this, [this] { m_project.users.modified = true; });
    // The project's site settings follow the fields as they are typed, so that a save the remote
    // server makes writes what the window shows instead of putting older values back into it.
    for (int k = 0; k < TSiteSettings::KeyCount; ++k) {
        const auto key = TSiteSettings::Key(k);
        // Each change stores fieldText(key) in the project's site, so the site holds the field's
        // stored bytes, not the widget text.
        connect(siteField(key), &QLineEdit::textChanged, this,
                [this, key] { m_project.site[key] = fieldText(key); });
    }
}

// The second start-up phase, run after construction. It opens the last project, loads the recent
// list, fills the user list and shows the window. Then it starts the update check, opens a project
// named on the command line, turns on the remote server and looks up the local address.
void TfrmMain::startUp(const QString& firstArgument)
{
    // lastFileOpen is kept as bytes (encodeName in closeEvent), so it is compared with the
    // untitled name's UTF-8 form and decoded before opening.
    if (m_settings.lastFileOpen != kUntitled.toUtf8())
        openProject(QFile::decodeName(m_settings.lastFileOpen)); // a failure leaves the project untitled
    showTitle();

    try {
        m_recent.Load();
        // The recent entries join the File menu only if the recent file exists; otherwise the
        // first build stays.
        if (QFileInfo::exists(m_recent.fileName()))
            rebuildFileMenu(false);
    } catch (const TFileError& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }

    m_userView->refresh();
    if (m_project.users.Count() > 0)
        m_userView->selectAccount(0);
    showPage(PageUsers);
    show();

    StartUpdateCheck(m_settings, *panUpdate, [this](const QString& text) { setUpdateStatusText(text); });

    // Opened only if the argument names an existing file. It replaces the current project without
    // the save question.
    if (!firstArgument.isEmpty() && QFileInfo(firstArgument).isFile()) {
        if (openProject(firstArgument))
            m_userView->setFocus();
    }

    // From here on, switchRemoteServer acts; the earlier calls from applySettings did nothing.
    m_serverSwitchable = true;
    switchRemoteServer();
    // The lookup is asynchronous. Its result fills panel 2 later and is kept in m_localAddress for
    // the options dialog.
    QHostInfo::lookupHost(QHostInfo::localHostName(), this, [this](const QHostInfo& info) {
        m_localAddress = LocalAddressOf(info.addresses());
        m_statusPanels[2]->setText(m_localAddress);
    });
    tray->setToolTip(QStringLiteral("Bramik 1.44"));
}

// A stored value of -1 keeps that part of the current geometry, and each value applies on its own.
// Example: top 100 with the rest at -1 moves only the top edge and keeps the height. windowState 0
// clears maximised and 1 sets it; any other value leaves the state alone.
void TfrmMain::applySettings()
{
    QRect bounds = geometry();
    if (m_settings.top != -1)
        bounds.moveTop(m_settings.top);
    if (m_settings.left != -1)
        bounds.moveLeft(m_settings.left);
    if (m_settings.height != -1)
        bounds.setHeight(m_settings.height);
    if (m_settings.width != -1)
        bounds.setWidth(m_settings.width);
    setGeometry(bounds);
    if (m_settings.windowState == 0)
        setWindowState(windowState() & ~Qt::WindowMaximized);
    else if (m_settings.windowState == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
    switchRemoteServer();
}

// --- operations --------------------------------------------------------------------------------

void TfrmMain::setStatusText(const QString& text)
{
    // Remembered so that event can bring it back when a hovered control's tip goes away.
    m_statusText = text;
    m_statusPanels[0]->setText(text);
}

// Reads what panel 0 shows, which during a hover may be a status tip rather than m_statusText.
QString TfrmMain::statusText() const { return m_statusPanels[0]->text(); }

void TfrmMain::setUpdateStatusText(const QString& text) { m_statusPanels[1]->setText(text); }

void TfrmMain::setStepHeader(const QString& text) { ui->panHeader->setText(QStringLiteral("       ") + text); }

void TfrmMain::showFieldHint(const QString& text) { ui->memInfo->setPlainText(forWidget(text)); }

int TfrmMain::pageIndex() const { return ui->nb->currentIndex(); }

// Every page change made by code goes through here, so the buttons, header and status follow. A
// change made on ui->nb directly needs an updateWizardPage call too, as btnPrevClick does.
void TfrmMain::showPage(int index)
{
    ui->nb->setCurrentIndex(index);
    updateWizardPage();
}

void TfrmMain::updateWizardPage()
{
    const int page = pageIndex();
    // Hidden on every page change; the FTP panel shows it again through testUrlShown.
    ui->btnTestURL->hide();
    ui->btnPrev->setVisible(page > 0);
    ui->lblNotes->setVisible(page == PageUsers);
    // page is used as an index into kPages, so it must be a valid page index.
    const QString header = QLatin1String(kPages[page].header);
    switch (page) {
    case PageUsers: {
        setStepHeader(header);
        const QString& file = m_project.users.fileName;
        // Names the project file once it exists on disk; otherwise the page's default text is
        // shown.
        setStatusText(file != kUntitled && QFileInfo::exists(file)
                          ? QStringLiteral("Now Editing ") + QFileInfo(file).fileName()
                          : QLatin1String(kPages[page].status));
        break;
    }
    case PageFtpInfo: {
        setStatusText(QLatin1String(kPages[page].status));
        // The hint area takes tool-tip colours: the group's Window role, the memo's Base role, and
        // the tooltip text colour for both.
        for (QWidget* w : { static_cast<QWidget*>(ui->grpInfo), static_cast<QWidget*>(ui->memInfo) }) {
            QPalette p = w->palette();
            p.setColor(w == ui->grpInfo ? QPalette::Window : QPalette::Base, p.color(QPalette::ToolTipBase));
            p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
            w->setPalette(p);
        }
        setStepHeader(header);
        ui->edPasswordTitle->setFocus();
        break;
    }
    case PageCustom:
        setStatusText(QLatin1String(kPages[page].status));
        m_project.site.TakeFromPage(*this);
        setStepHeader(header);
        // Rebuilt only when stale, so the user's edits to the memo survive moving back and forth
        // between pages.
        if (m_rebuild)
            rebuildAccessText();
        break;
    default:
        setStepHeader(header);
        setStatusText(QLatin1String(kPages[page].status));
        break;
    }
    // Prev is off on the first page, and Next is off on the results page, so leaving the results
    // page is left to the FTP panel's return request.
    ui->btnPrev->setEnabled(page != PageUsers);
    ui->btnNext->setEnabled(page != PageResults);
}

// Stops at the first empty FTP field, in the order server, user name, password, path, and warns
// and focuses it. The resource name, URL and full host path may be empty. Every site field is then
// checked for line breaks.
bool TfrmMain::validateFtpFields()
{
    const std::pair<QLineEdit*, const char*> checks[] = {
        { ui->edFTPserver, "Please enter the hostname or IP of your FTP server" },
        { ui->edFTPusername, "Please enter the username for your FTP account" },
        { ui->edFTPpassword, "Please enter the password for your FTP account" },
        { ui->edFTPpath, "Please enter the remote FTP path to the folder you wish to protect" },
    };
    for (const auto& [field, message] : checks) {
        if (field->text().isEmpty()) {
            m_ask.MessageBox(QLatin1String(message), QStringLiteral("Form Incomplete"), MessageFlags::Warning);
            field->setFocus();
            return false;
        }
    }
    // A line break would start another FTP command or access file directive.
    for (int k = 0; k < TSiteSettings::KeyCount; ++k) {
        QLineEdit* field = siteField(TSiteSettings::Key(k));
        // The validators only filter typing; text put in by setText (a loaded project, the path
        // finder) is not validated, so it is checked here.
        if (HoldsLineBreak(field->text().toUtf8())) {
            m_ask.MessageBox(QString::fromUtf8(TSiteSettings::LineBreakMessage(TSiteSettings::Key(k))),
                             QStringLiteral("Form Incomplete"), MessageFlags::Warning);
            field->setFocus();
            return false;
        }
    }
    return true;
}

QByteArray TfrmMain::htaccessText() const { return TDirectiveMenu::EditorText(ui->memHtAccess); }

// m_rebuild is cleared only when RebuildInto succeeds, so a failed rebuild is tried again at the
// next use.
void TfrmMain::rebuildAccessText()
{
    if (TDirectiveMenu::RebuildInto(ui->memHtAccess, m_project.site, m_folders.dataFolder, m_ask))
        m_rebuild = false;
}

// Returns the access text to upload or export, rebuilt first when stale. It returns nothing when
// that rebuild fails, and callers then stop. When the text is not stale, the memo's text is used
// as it stands, user edits included.
std::optional<QByteArray> TfrmMain::currentAccessText()
{
    if (m_rebuild) {
        m_project.site.TakeFromPage(*this);
        rebuildAccessText();
        if (m_rebuild)
            return std::nullopt;
    }
    return htaccessText();
}

// --- wizard ------------------------------------------------------------------------------------

void TfrmMain::btnNextClick()
{
    const int page = pageIndex();
    // With no accounts, the users page warns and opens the add-user dialog instead of moving on.
    if (page == PageUsers && m_project.users.Count() == 0) {
        m_ask.MessageBox(QStringLiteral("Please add at least 1 user who will have access to this resource."),
                         QStringLiteral("No users added"), MessageFlags::Warning);
        m_userView->addUser();
        return;
    }
    if (page == PageFtpInfo) {
        if (!validateFtpFields())
            return;
        // The ready page's summary is filled only after the FTP fields pass.
        prepareReadyPage();
    }
    if (page == PageReady) {
        btnApplyClick(); // applying moves to the results page itself
        return;
    }
    // Example: from page 1 it goes to page 2; from the results page it goes back to the users
    // page.
    showPage(page == PageResults ? PageUsers : page + 1);
}

void TfrmMain::btnPrevClick()
{
    if (pageIndex() > PageUsers)
        ui->nb->setCurrentIndex(pageIndex() - 1);
    // Called even on the first page, so the buttons and texts are refreshed there too.
    updateWizardPage();
}

// Fills the ready page's summary with the count of enabled accounts, the resource name and the FTP
// path, e.g. "3 users will have access to Members Only Area (/public_html/members/)".
void TfrmMain::prepareReadyPage()
{
    int enabled = 0;
    for (int i = 0; i < m_project.users.Count(); ++i)
        enabled += m_project.users.Item(i).enabled ? 1 : 0;
    const QString name = ui->edPasswordTitle->text();
    ui->lblWhat->setText(QString::number(enabled) + QStringLiteral(" users will have access to ") + name
                         + QStringLiteral(" (") + ui->edFTPpath->text() + QStringLiteral(")"));
    // Kept for both the browse link and the Test URL button, which open it through browseToTarget.
    m_browseTarget = ui->edURL->text();
    ui->lblBrowse->setText(QStringLiteral("Browse to ") + name + QStringLiteral(" (") + m_browseTarget + QStringLiteral(")"));
    ui->lblBrowse->setVisible(!m_browseTarget.isEmpty());
    // Only a web address is offered to the browser; anything else ("javascript:…") is shown as text.
    ui->lblBrowse->setLinkActive(!WebAddressOf(m_browseTarget.toUtf8()).isEmpty());
}

void TfrmMain::userSelected(int accountIndex)
{
    // An index of -1, or any index out of range, means no selection: Edit and Delete are disabled
    // and the notes are cleared.
    const bool selected = accountIndex >= 0 && accountIndex < m_project.users.Count();
    ui->tbEdit->setEnabled(selected);
    ui->tbDelete->setEnabled(selected);
    QString notes = selected ? Shown(m_project.users.Item(accountIndex).notes()) : QString();
    // The notes label holds one line: CR LF first, then any lone LF, become spaces, so "a\r\nb\nc"
    // shows as "a b c".
    notes.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    ui->lblNotes->setText(notes);
}

// --- site fields -------------------------------------------------------------------------------

QLineEdit* TfrmMain::siteField(TSiteSettings::Key key) const
{
    // Each key maps to exactly one field; fieldText, setFieldText and every loop over the keys
    // rely on this.
    switch (key) {
    case TSiteSettings::ResourceName: return ui->edPasswordTitle;
    case TSiteSettings::ResourceURL: return ui->edURL;
    case TSiteSettings::FtpServer: return ui->edFTPserver;
    case TSiteSettings::FtpUserName: return ui->edFTPusername;
    case TSiteSettings::FtpPassword: return ui->edFTPpassword;
    case TSiteSettings::FtpPath: return ui->edFTPpath;
    case TSiteSettings::FullHostPath: return ui->edFullHost;
    }
    return nullptr;
}

QByteArray TfrmMain::fieldText(TSiteSettings::Key key) const
{
    // The stored form comes from StoredField, given the field's current text and the bytes last
    // set for that key.
    return StoredField(siteField(key)->text(), m_fieldBytes[key]);
}

// When the shown text changes, setText fires textChanged, and the handler from watchSiteFields
// updates the site. An equal text fires no signal, so the site is set directly. In both cases the
// project's site is updated.
void TfrmMain::setFieldText(TSiteSettings::Key key, const QByteArray& text)
{
    // The bytes first: the change handlers read the field through fieldText.
    m_fieldBytes[key] = text;
    const QString shown = Shown(text);
    if (siteField(key)->text() != shown)
        siteField(key)->setText(shown);
    else
        m_project.site[key] = text;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Double-clicking the info group toggles the maintenance menu, and the click goes no further.
    if (watched == ui->grpInfo && event->type() == QEvent::MouseButtonDblClick) {
        grpInfoDblClick();
        return true;
    }
    // A site field getting focus shows its hint, and the focus event still goes on to the field.
    if (event->type() == QEvent::FocusIn) {
        for (int k = 0; k < TSiteSettings::KeyCount; ++k)
            if (watched == siteField(TSiteSettings::Key(k)))
                showFieldHint(fieldHint(TSiteSettings::Key(k)));
    }
    return QMainWindow::eventFilter(watched, event);
}

// The status bar's first panel shows the hint of the control under the mouse, then the status again.
bool TfrmMain::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        m_statusPanels[0]->setText(tip.isEmpty() ? m_statusText : tip);
        // Consumed so that QMainWindow does not also show the tip as a status bar message.
        return true;
    }
    return QMainWindow::event(event);
}

// --- links -------------------------------------------------------------------------------------

void TfrmMain::open(const QUrl& url) { m_openUrl(url); }

void TfrmMain::Contents1Click()
{
    // The help contents are a local file under the program folder.
    open(QUrl::fromLocalFile(m_folders.programFolder + QLatin1String(kHelpContents)));
}

void TfrmMain::lblPathHelpClick() { open(QUrl(QLatin1String(kProductWebSite) + QLatin1String(kPathHelpPage))); }

void TfrmMain::VisitBramikWebsite1Click() { open(QUrl(QLatin1String(kProductWebSite) + QLatin1String(kProductPage))); }

void TfrmMain::lblBrowseClick() { browseToTarget(); }

void TfrmMain::btnTestURLClick() { browseToTarget(); }

// Opens the target only when WebAddressOf accepts it, the same test that sets whether the browse
// link is active.
void TfrmMain::browseToTarget()
{
    const QByteArray address = WebAddressOf(m_browseTarget.toUtf8());
    // The address is already bytes in URL form, so it is read with fromEncoded.
    if (!address.isEmpty())
        open(QUrl::fromEncoded(address));
}

void TfrmMain::lblLogonScriptLocationClick() { open(QUrl::fromLocalFile(m_folders.dataFolder)); }

void TfrmMain::ApacheHelpClick(QAction* item) { open(QUrl(item->statusTip())); }

// The download page opens only when the user answers OK.
void TfrmMain::DownloadNoIP1Click()
{
    if (m_ask.MessageBox(QStringLiteral("If you want to use Bramik Mobile/Bramik Server, but have a changing dynamic IP "
                                        "address, you can install a free DNS service like No-IP to obtain a static "
                                        "hostname that always points toward your IP.\r\n\r\nGo to No-IP download page?"),
                         QStringLiteral("Get No-IP DNS service"), MessageFlags::InformationOkCancel)
        == MessageResult::Ok)
        open(QUrl(QLatin1String(kNoIPDownloadPage)));
}

void TfrmMain::DownloadApache1Click()
{
    if (m_ask.MessageBox(
            QStringLiteral("If you have trouble with password generation, try using Apache for Windows to generate your "
                           "passwords.\r\nWe recommend you download Apache HTTP Server 2.2.22, Win32 Binary without "
                           "crypto (MSI Installer).\r\n\r\nApache server does not need to be running, this is just to "
                           "obtain the file htpasswd.exe.\r\n\r\nAfter installing, check the \"Use MD5 encryption\" box "
                           "in options, and verify the location of htpasswd.exe.\r\n\r\nGo to download page?"),
            QStringLiteral("Download Apache server and htpasswd.exe"), MessageFlags::InformationOkCancel)
        == MessageResult::Ok)
        open(QUrl(QLatin1String(kApacheDownloadPage)));
}

// --- maintenance menu --------------------------------------------------------------------------

void TfrmMain::grpInfoDblClick()
{
    // The menu and the output memo are shown and hidden together; the memo holds what
    // MakeHtpasswd1Click makes.
    QAction* menu = ui->debug1->menuAction();
    menu->setVisible(!menu->isVisible());
    ui->mem->setVisible(menu->isVisible());
}

void TfrmMain::MakeHtaccess1Click()
{
    try {
        // Any std::exception is caught here and shown as an error box.
        MakeAccessFile(m_project.site, m_folders.dataFolder);
    } catch (const std::exception& e) { // TFileError, TLineBreakInSetting
        reportError(QString::fromLocal8Bit(e.what()));
    }
}

void TfrmMain::MakeHtpasswd1Click()
{
    // If the user declines after the names left out are shown, no file is made.
    if (!ConfirmLeftOutNames(m_project.users, m_ask))
        return;
    try {
        // The made file's text is shown in the maintenance memo with LF line ends.
        const QByteArray made = MakePasswordFile(m_project.users, m_folders.dataFolder, m_settings.useMD5pass, &m_md5);
        ui->mem->setPlainText(forWidget(QString::fromUtf8(made)));
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
}

// --- projects ----------------------------------------------------------------------------------

void TfrmMain::reportError(const QString& text) { m_ask.MessageBox(text, QStringLiteral("Error"), MessageFlags::Error); }

void TfrmMain::showTitle()
{
    const QString& file = m_project.users.fileName;
    // An untitled project shows "Untitled"; otherwise the project's display name is used.
    setWindowTitle(QLatin1String(kWindowTitle) + QStringLiteral(" - ")
                   + (file == kUntitled ? QStringLiteral("Untitled") : m_project.displayName()));
}

bool TfrmMain::openProject(const QString& path)
{
    try {
        // The path is made absolute before opening. A file error is reported and gives false,
        // without refreshing the view.
        m_project.OpenProject(absolute(path));
    } catch (const TFileError& e) {
        reportError(QString::fromLocal8Bit(e.what()));
        return false;
    }
    m_rebuild = true; // another project: its access file is made afresh
    m_userView->refresh();
    return true;
}

// Tries the save once, refusing to overwrite a file changed on disk. If it was changed, Yes
// retries with Overwrite, and No reloads the file from disk (Reloaded, or NotSaved if the reload
// fails). Cancel, or any other answer, gives NotSaved. A file error is reported and also gives
// NotSaved.
TfrmMain::SaveOutcome TfrmMain::saveTo(const QString& path)
{
    // The changed-file check runs under the project's lock, so no other writer slips in between.
    TProject::IfChanged ifChanged = TProject::IfChanged::Refuse;
    for (;;) {
        try {
            m_project.SaveProject(path, ifChanged);
            return SaveOutcome::Saved;
        } catch (const TProjectChanged&) {
            const int answer = m_ask.MessageBox(
                QStringLiteral("The project file %1 was changed by another program since it was opened.\r\n\r\n"
                               "Yes: overwrite it with this project.\r\nNo: reload it and lose the changes made here.\r\n"
                               "Cancel: do neither.")
                    .arg(QDir::toNativeSeparators(path)),
                QStringLiteral("Project changed on disk"), MessageFlags::WarningYesNoCancel);
            if (answer == MessageResult::No)
                return openProject(path) ? SaveOutcome::Reloaded : SaveOutcome::NotSaved;
            if (answer != MessageResult::Yes)
                return SaveOutcome::NotSaved;
            ifChanged = TProject::IfChanged::Overwrite;
        } catch (const TFileError& e) {
            reportError(QString::fromLocal8Bit(e.what()));
            return SaveOutcome::NotSaved;
        }
    }
}

void TfrmMain::addRecent(const QString& path)
{
    try {
        m_recent.AddRecentProject(path);
    } catch (const TFileError& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
    // The menu is rebuilt even when adding the path failed.
    rebuildFileMenu(false);
}

// An untitled project goes to Save As. Only a real save adds the path to the recent list. A reload
// also counts as success, so a command waiting on the save goes on.
bool TfrmMain::SaveProject1Click()
{
    m_project.site.TakeFromPage(*this);
    if (m_project.users.fileName == kUntitled)
        return SaveProjectAs1Click();
    const QString path = m_project.users.fileName;
    const SaveOutcome outcome = saveTo(path);
    if (outcome == SaveOutcome::Saved)
        addRecent(path);
    return outcome != SaveOutcome::NotSaved;
}

bool TfrmMain::SaveProjectAs1Click()
{
    m_project.site.TakeFromPage(*this);
    const QString& current = m_project.users.fileName;
    // The file dialog starts in the current project's folder if that file exists, otherwise in the
    // data folder.
    const QString folder = current != kUntitled && QFileInfo::exists(current) ? QFileInfo(current).absolutePath()
                                                                                : m_folders.dataFolder;
    QString path = m_ask.SaveFileName(QStringLiteral("Save Project As..."), folder, QLatin1String(kProjectFilter));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return false;
    path = absolute(path);
    // Only a name without a suffix gets ".bpj": "members" becomes "members.bpj", while "site.old"
    // keeps its suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".bpj");
    const SaveOutcome outcome = saveTo(path);
    if (outcome == SaveOutcome::Saved)
        addRecent(path);
    return outcome != SaveOutcome::NotSaved;
}

void TfrmMain::btnSaveAllClick()
{
    m_project.site.TakeFromPage(*this);
    if (m_project.users.fileName == kUntitled) {
        if (!SaveProjectAs1Click())
            return;
    } else if (saveTo(m_project.users.fileName) == SaveOutcome::NotSaved) {
        return;
    }
    // The settings, with the window placement, are saved only after the project was saved or
    // reloaded; a failed or cancelled save returns above.
    m_settings.saveReporting(m_store, m_ask, placement());
}

// Returns true when there is nothing unsaved, when the user answers No, or when the save went
// through. It returns false on Cancel, which stops the calling command.
bool TfrmMain::askToSave(const QString& text, const QString& caption, bool traceNoSave)
{
    if (!m_project.users.modified)
        return true;
    switch (m_ask.MessageBox(text, caption, MessageFlags::QuestionYesNoCancel)) {
    case MessageResult::Yes:
        // A save that did not happen (failed or cancelled) stops the command, so nothing is lost.
        return SaveProject1Click();
    case MessageResult::No:
        if (traceNoSave)
            trace(QStringLiteral("no save"));
        return true;
    default:
        return false;
    }
}

void TfrmMain::NewProject1Click()
{
    if (!askToSave(QStringLiteral("Save changes to project ") + m_project.displayName() + QStringLiteral(" before quitting?"),
                   QStringLiteral("Exit")))
        return;
    // Only the account list and file name are reset here.
    m_project.users.Clear();
    m_project.users.fileName = kUntitled;
    m_userView->refresh();
    showTitle();
    showPage(PageUsers);
}

void TfrmMain::OpenProject1Click()
{
    // The file is chosen before the save question, so cancelling the file dialog asks nothing.
    const QString path = m_ask.OpenFileName(QStringLiteral("Open Project"), m_folders.dataFolder, QLatin1String(kProjectFilter));
    if (path.isEmpty())
        return;
    if (!askToSave(QStringLiteral("Save changes to project ") + m_project.displayName() + QStringLiteral(" ?"),
                   QStringLiteral("Open new project")))
        return;
    // Only a project that opened is added to the recent list, under its absolute path.
    if (openProject(path))
        addRecent(absolute(path));
}

void TfrmMain::RecentProjectClick(int position)
{
    // The path is looked up by position in the current recent list; a position out of range gives
    // an empty path and nothing happens.
    const QString path = m_recent.paths().value(position);
    if (path.isEmpty())
        return;
    if (!askToSave(QStringLiteral("Save changes to project ") + m_project.displayName() + QStringLiteral(" ?"),
                   QStringLiteral("Open new project")))
        return;
    openProject(path);
}

// --- closing, minimising, activation -----------------------------------------------------------

bool TfrmMain::FormCloseQuery()
{
    return askToSave(QStringLiteral("Save changes to project ") + m_project.displayName() + QStringLiteral(" before quitting?"),
                     QStringLiteral("Exit"), true);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // A refused or cancelled save ignores the event, and the window stays open.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Stored as local 8-bit bytes; startUp decodes it with decodeName.
    m_settings.lastFileOpen = QFile::encodeName(m_project.users.fileName);
    m_settings.saveReporting(m_store, m_ask, placement());
    // Requests waiting for this thread are let go, so the stop never waits on itself.
    m_server->stop();
    tray->hide();
    event->accept();
}

TWindowPlacement TfrmMain::placement() const
{
    TWindowPlacement p;
    // Minimised is checked before maximised, so a minimised window that was maximised is saved as
    // minimised.
    p.show = isMinimized()   ? TWindowPlacement::Show::Minimised
             : isMaximized() ? TWindowPlacement::Show::Maximised
                             : TWindowPlacement::Show::Normal;
    const QRect bounds = geometry();
    p.left = bounds.left();
    p.top = bounds.top();
    p.width = bounds.width();
    p.height = bounds.height();
    return p;
}

void TfrmMain::changeEvent(QEvent* event)
{
    // Only a change into the minimised state of a visible window counts as a minimise.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        ApplicationEvents1Minimize();
    QMainWindow::changeEvent(event);
}

void TfrmMain::ApplicationEvents1Minimize()
{
    // Minimising to the tray needs both the setting and an available tray; otherwise the window
    // just minimises.
    if (!m_settings.minimizeToTray || !m_trayAvailable)
        return;
    tray->setToolTip(QStringLiteral("Bramik 1.44 (Web Server: ") + (m_settings.enableWebServer ? QStringLiteral("On")
                                                                                                : QStringLiteral("Off"))
                     + QStringLiteral(")"));
    tray->show();
    // Hidden once the state change is through, so the window keeps its minimised state.
    QTimer::singleShot(0, this, &QWidget::hide);
}

void TfrmMain::trayDblClick()
{
    tray->hide();
    showNormal();
    raise();
    activateWindow();
}

void TfrmMain::activateFromOtherInstance()
{
    // After 250 ms the window is restored if it is minimised or hidden, then raised and given
    // focus.
    QTimer::singleShot(250, this, [this] {
        if (isMinimized() || !isVisible())
            showNormal();
        raise();
        activateWindow();
    });
}

// --- commands of the pages and menus -----------------------------------------------------------

void TfrmMain::tbEmailClick()
{
    const int selected = m_userView->selectedAccount();
    // With no account selected, the mail dialog gets no account index. Its callback opens the
    // options on the email server page.
    TfrmSendEmail::Open(m_settings, m_project.users, selected >= 0 ? std::optional<int>(selected) : std::nullopt,
                        m_ask, [this] { runOptions(TfrmOptions::EmailServerPage); }, this);
}

void TfrmMain::Options1Click() { runOptions(TfrmOptions::GeneralPage); }

void TfrmMain::runOptions(int page)
{
    // Saved with the window's placement, so that re-applying the settings leaves the window where it is.
    TfrmOptions::Run(m_settings, m_store, m_ask, m_localAddress, m_folders.programFolder, this, page, placement());
    // Re-applies the settings, which also reconfigures the remote server.
    applySettings();
}

void TfrmMain::ExportCSV1Click()
{
    // Exports the accounts the view shows, in its current column order.
    ExportAccountsToCsv(m_ask, m_project.users, m_userView->shownAccounts(), m_userView->columnOrder());
}

// The FTP panel runs the apply and calls prepare, saveAll and the other callbacks set in
// connectControls.
void TfrmMain::btnApplyClick() { m_ftpPanel->runApply(); }

// Runs the checks in order: FTP fields, names left out, site taken from the page, then the access
// text. It returns nothing at the first failure. The port comes from Edit2 and the logon script
// flag from the settings.
std::optional<TApplyJob> TfrmMain::prepareApply()
{
    if (!validateFtpFields())
        return std::nullopt;
    if (!ConfirmLeftOutNames(m_project.users, m_ask))
        return std::nullopt;
    m_project.site.TakeFromPage(*this);
    const std::optional<QByteArray> accessText = currentAccessText();
    if (!accessText)
        return std::nullopt;
    TApplyJob job = ApplyJobFor(m_project.site, m_project.users, m_settings, &m_md5);
    job.port = FtpPortOf(ui->Edit2->text().toUtf8());
    job.accessText = *accessText;
    job.makeLogonScript = m_settings.makeLogonScript;
    return job;
}

void TfrmMain::btnExportClick()
{
    // Nothing is exported when the access text cannot be built.
    const std::optional<QByteArray> accessText = currentAccessText();
    if (!accessText)
        return;
    ExportFilesToFolder(m_ask, *accessText, m_project.users, m_settings.useMD5pass, &m_md5);
}

void TfrmMain::btnGenerateHTMLClick()
{
    GenerateLogonScriptCommand(m_ask, m_folders.programFolder, m_folders.dataFolder, fieldText(TSiteSettings::ResourceURL));
}

// Opens the path finder, seeded with the server, user name, password and URL. When it is accepted,
// its paths fill the full host and FTP path fields. The fields' change handlers then mark the
// project modified, mark the access text stale and update the site.
void TfrmMain::Label13Click()
{
    const TfrmPathFinder::TStart start { fieldText(TSiteSettings::FtpServer), fieldText(TSiteSettings::FtpUserName),
                                         fieldText(TSiteSettings::FtpPassword), fieldText(TSiteSettings::ResourceURL) };
    TfrmPathFinder finder(m_ask, m_folders.programFolder, FetchOverHttp, start, this);
    if (finder.exec() != QDialog::Accepted)
        return;
    ui->edFullHost->setText(Shown(finder.fullPath()));
    ui->edFTPpath->setText(Shown(finder.relativePath()));
}

void TfrmMain::CommandLinePasswords1Click()
{
    // One window is made and reused on later calls. It is a child of this window but gets its own
    // top-level frame through the Window flag.
    if (!m_windowsEncrypt) {
        m_windowsEncrypt = new TfrmWindowsEncrypt(m_project.users, m_settings, m_ask, this);
        m_windowsEncrypt->setWindowFlag(Qt::Window);
    }
    m_windowsEncrypt->show();
    m_windowsEncrypt->raise();
    m_windowsEncrypt->activateWindow();
}

TToolDisplay TfrmMain::toolDisplay()
{
    // The first callback shows a tool's result in a new information dialog; the second shows an
    // error in a message box.
    return { [this](const QString& captionLine, const QString& text) {
                TfrmInformation::ShowInformation(this, captionLine, text.toUtf8());
            },
             [this](const QString& error) { reportError(error); } };
}

void TfrmMain::WebServerInfo1Click() { GetWebServerInfo(m_ask, toolDisplay()); }

void TfrmMain::ExternalIP1Click() { GetExternalIp(m_settings, toolDisplay()); }

} // namespace bramik
