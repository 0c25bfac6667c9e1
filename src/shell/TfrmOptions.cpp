/*
 * Builds the options dialog from five designer pages, loads every setting into their fields, and
 * on OK writes the fields back into a copy of the settings that replaces the live ones only after
 * it has been stored. The page list on the left drives the stacked pages; showPage keeps the two
 * in step and moves the focus. The remote-management examples are rebuilt from the port field, the
 * key field and the local address each time either field changes. Run is the entry point: it
 * stores the settings first, runs the dialog modally, then reloads the settings from the store
 * whatever the outcome.
 */
#include "shell/TfrmOptions.h"

#include "base/ShownText.h"
#include "base/SafeFileWriter.h"
#include "base/Text.h"
#include "protection/HtpasswdTool.h"

#include "options/ui_OptionsEmailMessagesPage.h"
#include "options/ui_OptionsEmailServerPage.h"
#include "options/ui_OptionsGeneralPage.h"
#include "options/ui_OptionsPasswordsPage.h"
#include "options/ui_OptionsServerPage.h"
#include "remote/RemoteKey.h"

#include "ui_TfrmOptions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpressionValidator>

namespace bramik {

namespace {

// The example addresses, before the port, the key and the local address are filled in.
constexpr auto kSendPasswordExample = "http://your_ip_address:port/sendpassword?toemail=xxx&authkey=AUTHKEY";
// Each example is filled by replacing the words "port", "AUTHKEY" and "your_ip_address" in the
// text, so none of these words may appear in it anywhere else.
constexpr auto kManagerExample = "http://your_ip_address:port/manager?authkey=AUTHKEY";
// The add and update examples differ only in their command word; both list the same account
// fields.
constexpr auto kAddAccountExample = "http://your_ip_address:port/newaccount?username=XXX&password=XXX&realname=XXX"
                                    "&notes=XXX&email=XXX&acctEnabled=1&publish=1&authkey=AUTHKEY";
constexpr auto kUpdateUserExample = "http://your_ip_address:port/updateuser?username=XXX&password=XXX&realname=XXX"
                                    "&notes=XXX&email=XXX&acctEnabled=1&publish=1&authkey=AUTHKEY";

// The help page of each options page; the messages page has one anchor per tab.
constexpr const char* kHelpPages[] = { "help/settingsgeneral.html", "help/settingsemail.html",
                                       "help/settingsemailmessage.html", "help/settingspassword.html",
                                       "help/settingswebserver.html" };
// Indexed by the messages tab widget's current index, so this order must match the order of its
// tabs, hidden ones included.
constexpr const char* kMessageAnchors[] = { "welcome", "password", "reminder", "paymentcomplete" };

// Texts of the digit-only fields as the settings hold them; nothing when the text is no number.
std::optional<int> number(const QString& text)
{
    // QString::toInt fails on an empty text and on digits past the int range, so "" and
    // "99999999999" both give nothing, while "300" gives 300.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}
}

// Only the dialog's own members are set here; the settings are read by fill and written back only
// through btnOKClick.
TfrmOptions::TfrmOptions(TSettings& settings, TSettingsStore& store, TAsk& ask, const QString& localAddress,
                         const QString& programFolder, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_store(store)
    , m_ask(ask)
    , m_localAddress(localAddress)
    , m_programFolder(programFolder)
    , m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , ui(std::make_unique<Ui::TfrmOptions>())
    , general(std::make_unique<Ui::OptionsGeneralPage>())
    , emailServer(std::make_unique<Ui::OptionsEmailServerPage>())
    , messages(std::make_unique<Ui::OptionsEmailMessagesPage>())
    , passwords(std::make_unique<Ui::OptionsPasswordsPage>())
    , server(std::make_unique<Ui::OptionsServerPage>())
{
    // The outer form must exist before the pages, since each page is set up inside one of its page
    // widgets.
    ui->setupUi(this);
    general->setupUi(ui->pgGeneral);
    emailServer->setupUi(ui->pgEmailServer);
    messages->setupUi(ui->pgEmailMessages);
    passwords->setupUi(ui->pgPasswords);
    server->setupUi(ui->pgServer);

    // The validators let only digits through but still allow an empty field, which number later
    // turns into nothing.
    for (QLineEdit* field : { emailServer->edSMTPport, server->edtWSPort, general->txtMD5waittime })
        field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), field));
    // The advanced MD5 panel stays hidden until btnUnlockMD5Click shows it.
    general->pnlAdvancedMD5->hide();
    messages->tabsEmailMessages->setTabVisible(messages->tabsEmailMessages->indexOf(messages->tabPaymentReminder), false);
    messages->tabsEmailMessages->setTabVisible(messages->tabsEmailMessages->indexOf(messages->tabPaymentComplete), false);
    server->chkWSautoaccount->hide();
    server->chkWSACautoupload->hide();
    // Hidden tabs and boxes are still filled by fill and read by store, so their settings come
    // back unchanged through an OK.
    for (QWidget* tab : { server->tabWSPaymentReminder, server->tabWSPaymentComplete, server->tabWSNewAccount })
        server->tabsWebServer->setTabVisible(server->tabsWebServer->indexOf(tab), false);

    // All the controls are connected before fill, so the field texts set there already fire
    // examplesChange.
    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmOptions::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmOptions::btnCancelClick);
    connect(ui->lstPages, &QListWidget::currentRowChanged, this, &TfrmOptions::lstPagesChange);
    connect(general->chkUseMD5pass, &QCheckBox::clicked, this, &TfrmOptions::chkUseMD5passClick);
    connect(general->btnBrowseApache, &QToolButton::clicked, this, &TfrmOptions::btnBrowseApacheClick);
    connect(general->btnUnlockMD5, &QPushButton::clicked, this, &TfrmOptions::btnUnlockMD5Click);
    connect(ui->lblHelp, &QLabel::linkActivated, this, &TfrmOptions::lblHelpClick);
    connect(server->lnkManagerHome, &QLabel::linkActivated, this, &TfrmOptions::lnkManagerHomeClick);
    connect(server->edtWSPort, &QLineEdit::textChanged, this, &TfrmOptions::examplesChange);
    connect(server->txtWebAuthKey, &QLineEdit::textChanged, this, &TfrmOptions::examplesChange);
    // The copy menu takes the plain address kept in m_managerUrl, not the label's link markup.
    connect(server->lnkManagerHome, &QLabel::customContextMenuRequested, this,
            [this](const QPoint& at) { showCopyMenu(server->lnkManagerHome, m_managerUrl, at); });
    // This label's text is read when the menu is asked for, so it copies the example as it stands
    // at that moment.
    connect(server->pwsendUrl, &QLabel::customContextMenuRequested, this,
            [this](const QPoint& at) { showCopyMenu(server->pwsendUrl, server->pwsendUrl->text(), at); });

    fill();
    // Called again in case setting the port and key texts emitted no change, so the examples are
    // always filled once.
    examplesChange();
    // Run shows its own page afterwards; this only sets the starting page and focus for a dialog
    // made directly.
    showPage(GeneralPage);
    general->chkConfirmOnExit->setFocus();
}

TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::fill()
{
    // Works on a reference, not a copy: the dialog shows the settings as they are when it is
    // built.
    const TSettings& s = m_settings;
    general->chkConfirmOnExit->setChecked(s.confirmOnExit);
    general->chkCheckUpdates->setChecked(s.checkForUpdates);
    general->chkMakeDir->setChecked(s.makeDirIfNeeded);
    general->chkNewAccountsOn->setChecked(s.newAccountsOn);
    general->chkMinimizeToTray->setChecked(s.minimizeToTray);
    general->chkMakeLogonScript->setChecked(s.makeLogonScript);
    general->chkUseMD5pass->setChecked(s.useMD5pass);
    general->txtApacheLocation->setText(Shown(s.apacheMD5exe));
    // The number fields are filled with plain decimal text, which the digit-only validators
    // accept.
    general->txtMD5waittime->setText(QString::number(s.MD5waittime));

    emailServer->edSMTPserver->setText(Shown(s.smtpServer));
    emailServer->edSMTPport->setText(QString::number(s.smtpPort));
    emailServer->edSMTPusername->setText(Shown(s.smtpUsername));
    emailServer->edSMTPpassword->setText(Shown(s.smtpPassword));
    emailServer->edMyEmailName->setText(Shown(s.myEmailName));
    emailServer->edMyEmail->setText(Shown(s.myEmail));

    messages->edDefaultEmailSubject->setText(Shown(s.defaultEmailSub));
    messages->memDefaultEmailBody->setPlainText(Shown(s.defaultEmailBody));
    messages->txtSubjForgottenPass->setText(Shown(s.defaultEmailSubPassword));
    messages->txtEmailBodyForgottenPass->setPlainText(Shown(s.defaultEmailBodyPassword));
    messages->txtSubjPaymentReminder->setText(Shown(s.defaultEmailSubPaymentReminder));
    messages->txtEmailBodyPaymentReminder->setPlainText(Shown(s.defaultEmailBodyPaymentReminder));
    messages->txtSubjPaymentComplete->setText(Shown(s.defaultEmailSubPaymentComplete));
    messages->txtEmailBodyPaymentComplete->setPlainText(Shown(s.defaultEmailBodyPaymentComplete));

    passwords->cboPasswordFormat->setEditText(Shown(s.RandomPassFormat));
    passwords->chkAlwaysMakePass->setChecked(s.alwaysMakePass);

    server->chkEnableWebServ->setChecked(s.enableWebServer);
    server->edtWSPort->setText(QString::number(s.webServerPort));
    server->txtWebAuthKey->setText(Shown(s.webAuthKey));
    server->chkEnablePasswordMailing->setChecked(s.enableWSsendpass);
    server->edtForgotPassSubj->setText(Shown(s.sendPassEmailSubj));
    server->memPassMailText->setPlainText(Shown(s.sendPassEmailText));
    server->chkWSautoaccount->setChecked(s.enableAutoAccountCreation);
    server->chkWSACautoupload->setChecked(s.autoUploadAfterAccountCreation);
}

void TfrmOptions::examplesChange()
{
    // The port and key are taken as the operator typed them, even while invalid, so an empty port
    // shows ":" followed directly by the path.
    const QByteArray port = Stored(server->edtWSPort->text());
    const QByteArray key = Stored(server->txtWebAuthKey->text());
    const QByteArray address = Stored(m_localAddress);
    // The replacements nest: "port" is replaced in the example first, then "AUTHKEY", then
    // "your_ip_address", each working on the result of the one before.
    auto filled = [&](const char* example) {
        return Shown(SubstituteAll("your_ip_address", address,
                                   SubstituteAll("AUTHKEY", key, SubstituteAll("port", port, example))));
    };
    server->pwsendUrl->setText(filled(kSendPasswordExample));
    m_managerUrl = filled(kManagerExample);
    // The address is escaped for both the link target and its text, since the key may hold
    // characters that mean something in HTML.
    server->lnkManagerHome->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                                        .arg(m_managerUrl.toHtmlEscaped(), m_managerUrl.toHtmlEscaped()));
    server->lblAddAccount->setPlainText(filled(kAddAccountExample));
    server->lblEditAccount->setPlainText(filled(kUpdateUserExample));
}

void TfrmOptions::showPage(int page)
{
    // Setting the row emits currentRowChanged only when the row changes, so lstPagesChange is also
    // called directly to move the page and the focus every time.
    ui->lstPages->setCurrentRow(page);
    lstPagesChange(page);
}

int TfrmOptions::currentPage() const { return ui->pcOptions->currentIndex(); }

void TfrmOptions::lstPagesChange(int row)
{
    // The list reports row -1 when it has no current row; the shown page is left as it is then.
    if (row < 0)
        return;
    ui->pcOptions->setCurrentIndex(row);
    // On the messages page the subject gets the focus only when the welcome tab is the one
    // showing.
    if (row == EmailServerPage)
        emailServer->edSMTPserver->setFocus();
    else if (row == EmailMessagesPage && messages->tabsEmailMessages->currentWidget() == messages->tabWelcome)
        messages->edDefaultEmailSubject->setFocus();
    else if (row == PasswordsPage)
        passwords->cboPasswordFormat->setFocus();
}

QUrl TfrmOptions::helpUrl() const
{
    // The page index also indexes kHelpPages, so that array must follow the order of the stacked
    // pages.
    const int page = currentPage();
    // The relative help path is appended directly, so m_programFolder must already end in a
    // separator.
    QUrl url = QUrl::fromLocalFile(m_programFolder + QLatin1String(kHelpPages[page]));
    if (page == EmailMessagesPage)
        url.setFragment(QLatin1String(kMessageAnchors[messages->tabsEmailMessages->currentIndex()]));
    return url;
}

void TfrmOptions::lblHelpClick() { m_openUrl(helpUrl()); }

void TfrmOptions::lnkManagerHomeClick() { m_openUrl(QUrl(m_managerUrl)); }

void TfrmOptions::showCopyMenu(QLabel* label, const QString& text, const QPoint& at)
{
    QMenu menu(this);
    // The text is captured by value, so the menu copies what was passed in even if the label
    // changes while the menu is open.
    menu.addAction(QStringLiteral("Copy"), this, [text] { QGuiApplication::clipboard()->setText(text); });
    menu.exec(label->mapToGlobal(at));
}

void TfrmOptions::setToolStatus(const QString& text) { general->lblHTPfoundstatus->setText(text); }

// Looks for htpasswd when the location field names no file; the field and the label show the outcome.
void TfrmOptions::chkUseMD5passClick()
{
    // LocateHtpasswd receives the field text by reference and may change it; the field is updated
    // only when it returns a status.
    QString location = general->txtApacheLocation->text();
    const std::optional<QString> status =
        LocateHtpasswd(location, m_ask, m_toolFolders ? *m_toolFolders : HtpasswdFolders());
    if (!status)
        return;
    general->txtApacheLocation->setText(location);
    setToolStatus(*status);
}

void TfrmOptions::btnBrowseApacheClick()
{
    // The dialog starts in the folder of the current location; a cancelled dialog returns an empty
    // path and the field is kept.
    const QString path = m_ask.OpenFileName(QStringLiteral("Locate htpasswd.exe"),
                                            QFileInfo(general->txtApacheLocation->text()).path(),
                                            QStringLiteral("htpasswd (htpasswd htpasswd.exe);;All files (*)"));
    if (!path.isEmpty())
        general->txtApacheLocation->setText(path);
}

void TfrmOptions::btnUnlockMD5Click()
{
    // This cannot be undone while the dialog is open; the panel stays shown until the dialog is
    // closed.
    general->pnlAdvancedMD5->show();
    general->pnlUnlock->hide();
}

bool TfrmOptions::portsValid()
{
    // Both port fields are checked in this order, so when both are wrong only the SMTP port is
    // reported, and the other one on the next OK.
    struct Field {
        QLineEdit* field;
        int page;
        const char* name;
    };
    const Field fields[] = { { emailServer->edSMTPport, EmailServerPage, "The SMTP server's \"Port\" field" },
                             { server->edtWSPort, ServerPage, "The field \"Enable Server on port\"" } };
    for (const auto& [field, page, name] : fields) {
        const std::optional<int> port = number(field->text());
        // An empty field gives "'' is not a valid integer value"; a number such as 70000 is left
        // to PortProblem, whose empty text means the port is accepted.
        const QString problem = !port ? QStringLiteral("'%1' is not a valid integer value").arg(field->text())
                                      : PortProblem(*port, QLatin1String(name));
        if (problem.isEmpty())
            continue;
        m_ask.MessageBox(problem, QStringLiteral("Error"), MessageFlags::Error);
        // Switching to the field's page before selecting it lets the operator see what the message
        // is about.
        showPage(page);
        field->selectAll();
        field->setFocus();
        return false;
    }
    return true;
}

// Must run only after portsValid has passed: both port numbers are dereferenced without a check.
void TfrmOptions::store(TSettings& s) const
{
    s.confirmOnExit = general->chkConfirmOnExit->isChecked();
    s.checkForUpdates = general->chkCheckUpdates->isChecked();
    s.makeDirIfNeeded = general->chkMakeDir->isChecked();
    s.newAccountsOn = general->chkNewAccountsOn->isChecked();
    s.minimizeToTray = general->chkMinimizeToTray->isChecked();
    s.makeLogonScript = general->chkMakeLogonScript->isChecked();
    s.useMD5pass = general->chkUseMD5pass->isChecked();
    s.apacheMD5exe = Stored(general->txtApacheLocation->text());
    // An empty or overflowing wait time falls back to 300, since this field is not checked by
    // portsValid.
    s.MD5waittime = number(general->txtMD5waittime->text()).value_or(300);
    s.defaultEmailSub = Stored(messages->edDefaultEmailSubject->text());
    s.defaultEmailSubPassword = Stored(messages->txtSubjForgottenPass->text());
    s.defaultEmailSubPaymentReminder = Stored(messages->txtSubjPaymentReminder->text());
    s.defaultEmailSubPaymentComplete = Stored(messages->txtSubjPaymentComplete->text());
    // The multi-line texts go through MemoStored, the single-line ones through Stored.
    s.defaultEmailBody = MemoStored(messages->memDefaultEmailBody->toPlainText());
    s.defaultEmailBodyPassword = MemoStored(messages->txtEmailBodyForgottenPass->toPlainText());
    s.defaultEmailBodyPaymentReminder = MemoStored(messages->txtEmailBodyPaymentReminder->toPlainText());
    s.defaultEmailBodyPaymentComplete = MemoStored(messages->txtEmailBodyPaymentComplete->toPlainText());
    s.smtpServer = Stored(emailServer->edSMTPserver->text());
    // Safe only because portsValid has already turned down an SMTP port that is not a number.
    s.smtpPort = *number(emailServer->edSMTPport->text());
    s.smtpUsername = Stored(emailServer->edSMTPusername->text());
    s.smtpPassword = Stored(emailServer->edSMTPpassword->text());
    s.myEmailName = Stored(emailServer->edMyEmailName->text());
    s.myEmail = Stored(emailServer->edMyEmail->text());
    s.RandomPassFormat = Stored(passwords->cboPasswordFormat->currentText());
    s.alwaysMakePass = passwords->chkAlwaysMakePass->isChecked();
    s.enableWebServer = server->chkEnableWebServ->isChecked();
    s.webAuthKey = Stored(server->txtWebAuthKey->text());
    s.webServerPort = *number(server->edtWSPort->text());
    s.enableWSsendpass = server->chkEnablePasswordMailing->isChecked();
    s.sendPassEmailSubj = Stored(server->edtForgotPassSubj->text());
    s.sendPassEmailText = MemoStored(server->memPassMailText->toPlainText());
    s.enableAutoAccountCreation = server->chkWSautoaccount->isChecked();
    s.autoUploadAfterAccountCreation = server->chkWSACautoupload->isChecked();
}

void TfrmOptions::btnOKClick()
{
    // The checks run from the General page to the Server page, and the first one that fails stops
    // the OK and leaves the dialog open.
    const QString tool = general->txtApacheLocation->text();
    // The tool path is checked only when MD5 passwords are asked for; otherwise any text, even an
    // empty one, is stored.
    if (general->chkUseMD5pass->isChecked() && !QFileInfo(tool).isFile()) {
        m_ask.MessageBox(QStringLiteral("File ") + tool + QStringLiteral(" does not exist."),
                         QStringLiteral("Error setting up MD5 encryption"), MessageFlags::Error);
        showPage(GeneralPage);
        general->txtApacheLocation->selectAll();
        general->txtApacheLocation->setFocus();
        return;
    }
    if (!portsValid())
        return;
    // Comes after the port checks, so a key question is asked only once the ports are acceptable.
    if (!remoteKeyAccepted())
        return;
    // The settings in memory take the new values only once they are stored: a refused or failed OK
    // leaves them as they were, whatever the operator does next.
    TSettings chosen = m_settings;
    store(chosen);
    if (!chosen.saveReporting(m_store, m_ask))
        return;
    m_settings = chosen;
    accept();
}

// A server guarded by an empty or the shipped key would be open to anyone, so it does not start;
// the operator is told so and may take a strong key instead, which stays on show until the next OK.
bool TfrmOptions::remoteKeyAccepted()
{
    if (!server->chkEnableWebServ->isChecked())
        return true;
    // The key is checked in its stored form, the same form store writes.
    const QString problem = RemoteKeyProblem(Stored(server->txtWebAuthKey->text()));
    if (problem.isEmpty())
        return true;
    const int answer = m_ask.MessageBox(problem + QStringLiteral("\r\n\r\nGenerate a strong random key now?"),
                                        QStringLiteral("Remote management key"), MessageFlags::WarningYesNo);
    // Answering No lets the OK go on with the key as typed.
    if (answer != MessageResult::Yes)
        return true;
    // The new key goes only into the field; returning false stops this OK so the operator sees it
    // and must press OK again to store it.
    server->txtWebAuthKey->setText(QString::fromLatin1(GenerateRemoteKey()));
    showPage(ServerPage);
    server->txtWebAuthKey->setFocus();
    return false;
}

void TfrmOptions::btnCancelClick() { reject(); }

int TfrmOptions::Run(TSettings& settings, TSettingsStore& store, TAsk& ask, const QString& localAddress,
                     const QString& programFolder, QWidget* parent, int page,
                     const std::optional<TWindowPlacement>& window)
{
    // Stores the current settings, with the window placement when one is given, before the dialog
    // opens, because the reload at the end would otherwise drop anything not yet stored.
    settings.saveReporting(store, ask, window);
    int result = QDialog::Rejected;
    {
        // The dialog lives in its own scope so it is destroyed, together with its reference to the
        // settings, before they are reloaded.
        TfrmOptions dialog(settings, store, ask, localAddress, programFolder, parent);
        dialog.showPage(page);
        result = dialog.exec();
    }
    // After OK the reload brings back what was just stored; after Cancel or a failed store it
    // restores the values stored before the dialog opened.
    settings.load(store);
    // The result is exec's, so QDialog::Accepted only when btnOKClick accepted.
    return result;
}

} // namespace bramik
