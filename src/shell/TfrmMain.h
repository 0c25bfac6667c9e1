#pragma once
// The main window: the five-step wizard (users, FTP information, custom directives, ready, results)
// around the one current project, with the File menu, the status bar and the notification-area icon.
#include "accounts/Project.h"
#include "accounts/RecentProjects.h"
#include "accounts/SiteSettings.h"
#include "base/AppFolders.h"
#include "base/Ask.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"
#include "protection/ui/TfrmAutoMD5.h"
#include "publishing/FtpApply.h"

#include <QMainWindow>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QAction;
class QHostAddress;
class QLabel;
class QLineEdit;
class QSystemTrayIcon;

namespace Ui {
class TfrmMain;
}

namespace bramik {

class TDeferredCommands;
class TDirectiveMenu;
class TModelThread;
class TRemoteServer;
class TfrmFTPUpload;
class TfrmWindowsEncrypt;
class TUpdateNotice;
class TUserListView;
struct TToolDisplay;

inline constexpr auto kWindowTitle = "Bramik htaccess Manager 1.44";
inline constexpr auto kProjectFilter = "Valto Users File (*.BPJ)";

// The wizard's pages, by their index.
enum WizardPage { PageUsers = 0, PageFtpInfo = 1, PageCustom = 2, PageReady = 3, PageResults = 4 };

// The local address shown in the status bar: the last IPv4 address among the first eleven that
// the host name resolves to, dotted decimal; empty when there is none.
QString LocalAddressOf(const QList<QHostAddress>& addresses);

class TfrmMain : public QMainWindow, public TSiteSettingsPage {
    Q_OBJECT
public:
    // The settings are loaded and the folders settled; the window applies the stored placement.
    TfrmMain(TSettings& settings, TSettingsStore& store, TAsk& ask, const TAppFolders& folders,
             QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The rest of start-up: the last project, the recent list, page 0, the window shown, the project
    // named by the first argument, the local address.
    void startUp(const QString& firstArgument);
    // Puts the window where the settings say: each stored coordinate that is not -1, then the
    // stored state (0 normal, 1 maximised; other values are ignored).
    void applySettings();

    TProject& project() { return m_project; }
    TUserListView* userView() const { return m_userView; }
    TfrmFTPUpload* ftpPanel() const { return m_ftpPanel; }
    const TRecentProjects& recentProjects() const { return m_recent; }
    // The remote management server. Its requests do their work on the project on this window's
    // thread (between the window's own events), so the window never changes the model at the
    // same time as a request.
    TRemoteServer& remoteServer() { return *m_server; }

    // Operations the other windows and commands use.
    void setStatusText(const QString& text);
    QString statusText() const;
    void setUpdateStatusText(const QString& text);
    void setStepHeader(const QString& text);
    void showFieldHint(const QString& text);
    void updateWizardPage();
    int pageIndex() const;
    void showPage(int index); // and updateWizardPage()
    // The four FTP fields must not be empty: the first empty one is reported ("Form Incomplete")
    // and gets the focus. No site field may hold a line break either.
    bool validateFtpFields();

    // The custom page's access file text, CR LF after every line; the rebuild flag.
    QByteArray htaccessText() const;
    bool rebuildFlag() const { return m_rebuild; }

    // Where help and web links go (the desktop by default).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    // Whether minimising may hide the window in the notification area (false when the desktop has
    // none, since the window could not come back).
    void setTrayAvailable(bool available) { m_trayAvailable = available; }

    // File menu commands. The save commands return true when the project was saved.
    void NewProject1Click();
    void OpenProject1Click();
    bool SaveProject1Click();
    bool SaveProjectAs1Click();
    void RecentProjectClick(int position);
    void btnSaveAllClick();
    // The ready page and the other pages' commands.
    void btnApplyClick();
    void btnExportClick();
    void btnGenerateHTMLClick();
    void ExportCSV1Click();
    void tbEmailClick();
    void Options1Click();
    void Label13Click(); // the path finder
    void CommandLinePasswords1Click();
    void WebServerInfo1Click();
    void ExternalIP1Click();

    // The close request's question; false keeps the window open.
    bool FormCloseQuery();
    // A later start asked this one to come to the front.
    void activateFromOtherInstance();

    // TSiteSettingsPage: the seven site fields.
    QByteArray fieldText(TSiteSettings::Key key) const override;
    void setFieldText(TSiteSettings::Key key, const QByteArray& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class SaveOutcome { Saved, Reloaded, NotSaved };

    void FormCreate();
    void paintStrips();
    void makeStatusPanels();
    void makeFileMenu();
    void rebuildFileMenu(bool initial);
    void connectControls();
    void watchSiteFields();

    void btnNextClick();
    void btnPrevClick();
    void btnTestURLClick();
    void Contents1Click();
    void lblPathHelpClick();
    void lblBrowseClick();
    void browseToTarget(); // the browse link's target, when it is a web address
    void lblLogonScriptLocationClick();
    void VisitBramikWebsite1Click();
    void DownloadNoIP1Click();
    void DownloadApache1Click();
    void ApacheHelpClick(QAction* item);
    void MakeHtaccess1Click();
    void MakeHtpasswd1Click();
    void runOptions(int page);
    TToolDisplay toolDisplay();
    // The apply's host step: the checks, then the job from the page fields and the editor.
    std::optional<TApplyJob> prepareApply();
    // The editor's access file text, rebuilt first when the rebuild flag is set; nothing when the
    // rebuild failed (the error has been shown).
    std::optional<QByteArray> currentAccessText();
    void grpInfoDblClick();
    void ApplicationEvents1Minimize();
    void trayDblClick();
    void userSelected(int accountIndex);
    void prepareReadyPage();
    void rebuildAccessText();
    void showTitle();
    void makeRemoteServer();
    // Switches the server as the settings say; a reason it is off is shown in the status bar.
    void switchRemoteServer();
    // The deferred save-and-upload: the wizard walked from the users page through the operator's
    // own apply; returns the apply's progress log.
    QByteArrayList remoteSaveAndUpload();

    // Opens path (made absolute) as the project, reporting a failure; true when it opened.
    bool openProject(const QString& path);
    // Saves to path after the changed-file question when path is the project's own file.
    SaveOutcome saveTo(const QString& path);
    void addRecent(const QString& path);
    // The save question on New, Open and close: false when the operator cancelled or the save
    // he asked for did not happen.
    bool askToSave(const QString& text, const QString& caption, bool traceNoSave = false);
    void reportError(const QString& text);
    TWindowPlacement placement() const;
    void open(const QUrl& url);
    QLineEdit* siteField(TSiteSettings::Key key) const;

    std::unique_ptr<Ui::TfrmMain> ui;
    TSettings& m_settings;
    TSettingsStore& m_store;
    TAsk& m_ask;
    TAppFolders m_folders;
    TProject m_project;
    TRecentProjects m_recent;
    TUserListView* m_userView = nullptr;
    bool m_rebuild = true;
    // The bytes each site field was last filled with: a field the operator leaves as shown gives
    // them back unchanged (see StoredField).
    std::array<QByteArray, TSiteSettings::KeyCount> m_fieldBytes;
    QString m_statusText;
    QString m_browseTarget;
    QLabel* m_statusPanels[3] = {};
    QSystemTrayIcon* tray = nullptr;
    TDirectiveMenu* m_directives = nullptr;
    TfrmFTPUpload* m_ftpPanel = nullptr;
    TUpdateNotice* panUpdate = nullptr;
    TfrmWindowsEncrypt* m_windowsEncrypt = nullptr; // made at first use, kept for the run
    TAutoMD5 m_md5;
    QString m_localAddress;
    bool m_trayAvailable = false;
    QAction* m_fileActions[6] = {}; // New, Open, Export, Save, Save As, Exit
    std::function<void(const QUrl&)> m_openUrl;
    std::mutex m_modelLock; // taken by the requests' work, which runs on this window's thread
    TModelThread* m_modelThread = nullptr;
    TDeferredCommands* m_commands = nullptr;
    std::unique_ptr<TRemoteServer> m_server;
    bool m_serverSwitchable = false; // from start-up on
};

} // namespace bramik
