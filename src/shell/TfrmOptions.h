#pragma once
// The options dialog: five pages of settings chosen from a list on the left. OK checks the input,
// copies every control into the settings and saves them; Cancel (or Esc) changes nothing.
#include "base/Ask.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TfrmOptions;
class OptionsGeneralPage;
class OptionsEmailServerPage;
class OptionsEmailMessagesPage;
class OptionsPasswordsPage;
class OptionsServerPage;
}

class QLabel;

namespace bramik {

class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    enum Page { GeneralPage, EmailServerPage, EmailMessagesPage, PasswordsPage, ServerPage };

    // localAddress fills the example addresses; programFolder (ending "/") holds the help pages.
    TfrmOptions(TSettings& settings, TSettingsStore& store, TAsk& ask, const QString& localAddress,
                const QString& programFolder, QWidget* parent = nullptr);
    ~TfrmOptions() override;

    // Selects the page's entry in the list, as a click on it would.
    void showPage(int page);
    int currentPage() const;
    // The help page of the current page (and, on the messages page, of the current tab).
    QUrl helpUrl() const;
    // The text shown beside the htpasswd location (the tool search reports here).
    void setToolStatus(const QString& text);
    // How links and help pages are opened (the desktop's default handler unless replaced).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    // The whole round trip as the main window runs it: save the settings (with the window's
    // placement when given), show the dialog modally on page, then load the settings again whether
    // it ended with OK or Cancel. The caller re-applies them to the window and the server. Returns
    // the dialog's result.
    static int Run(TSettings& settings, TSettingsStore& store, TAsk& ask, const QString& localAddress,
                   const QString& programFolder, QWidget* parent, int page = GeneralPage,
                   const std::optional<TWindowPlacement>& window = std::nullopt);

    // Where a click on "Use MD5 encryption instead of Crypt" looks for htpasswd (HtpasswdFolders()
    // unless replaced).
    void setToolFolders(QStringList folders) { m_toolFolders = std::move(folders); }

private slots:
    void btnOKClick();
    void btnCancelClick();
    void lstPagesChange(int row);
    void chkUseMD5passClick();
    void btnBrowseApacheClick();
    void btnUnlockMD5Click();
    void lblHelpClick();
    void lnkManagerHomeClick();
    void examplesChange();

private:
    void fill();
    bool portsValid();
    bool remoteKeyAccepted();
    void store(TSettings& settings) const; // the controls into settings
    void showCopyMenu(QLabel* label, const QString& text, const QPoint& at);

    TSettings& m_settings;
    TSettingsStore& m_store;
    TAsk& m_ask;
    QString m_localAddress;
    QString m_programFolder;
    QString m_managerUrl;
    std::optional<QStringList> m_toolFolders;
    std::function<void(const QUrl&)> m_openUrl;
    std::unique_ptr<Ui::TfrmOptions> ui;
    std::unique_ptr<Ui::OptionsGeneralPage> general;
    std::unique_ptr<Ui::OptionsEmailServerPage> emailServer;
    std::unique_ptr<Ui::OptionsEmailMessagesPage> messages;
    std::unique_ptr<Ui::OptionsPasswordsPage> passwords;
    std::unique_ptr<Ui::OptionsServerPage> server;
};

} // namespace bramik
