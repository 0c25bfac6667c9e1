/*
 * Builds the send dialog from the settings and the account list, then drives one TMailing. Send
 * collects the recipients for the chosen entry, fills a setup and blocks in run, while the
 * mailing's log and progress signals update the status box and bar. While a run is going, the same
 * button cancels it. Closing during a run becomes a cancel, and the dialog closes once run
 * returns.
 */
#include "mail/ui/TfrmSendEmail.h"

#include "base/ShownText.h"
#include "ui_TfrmSendEmail.h"

#include "accounts/TUserList.h"
#include "base/Ask.h"
#include "base/Settings.h"
#include "mail/PasswordMail.h"

#include <QMouseEvent>

namespace bramik {

namespace {
const QString kSendText = QStringLiteral("Send &Mail");
const QString kCancelText = QStringLiteral("&Cancel");
}

TfrmSendEmail::TfrmSendEmail(const TSettings& settings, const TUserList& users, std::optional<int> selectedIndex,
                             TAsk& ask, QWidget* parent, const QString& caFile)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSendEmail>()), m_settings(settings), m_users(users), m_ask(ask),
      m_mailing(ask), m_caFile(caFile)
{
    ui->setupUi(this);
    ui->memStatus->setMaximumBlockCount(20000); // a long mailing's exchange stays bounded
    ui->edSubject->setText(QString::fromUtf8(settings.defaultEmailSub));
    ui->memBody->setPlainText(QString::fromUtf8(settings.defaultEmailBody));

    // The entries stand in the order of TRecipientChoice.
    const bool hasSelection = selectedIndex && *selectedIndex >= 0 && *selectedIndex < users.Count();
    // An index outside the list counts as no selection: m_selectedIndex stays -1 and the first
    // entry is left empty.
    if (hasSelection)
        m_selectedIndex = *selectedIndex;
    ui->cboTo->addItem(hasSelection ? QString::fromUtf8(users.Item(m_selectedIndex).email()) : QString());
    ui->cboTo->addItem(QStringLiteral("(All Users)"));
    ui->cboTo->addItem(QStringLiteral("(All Enabled Users)"));
    ui->cboTo->addItem(QStringLiteral("(All Disabled Users)"));
    // The enum value doubles as the combo index: Selected is entry 0, All is entry 1.
    ui->cboTo->setCurrentIndex(static_cast<int>(hasSelection ? TRecipientChoice::Selected : TRecipientChoice::All));
    if (hasSelection)
        ui->edSubject->setFocus();

    connect(ui->btnSendMail, &QPushButton::clicked, this, &TfrmSendEmail::btnSendMailClick);
    connect(ui->btnClose, &QPushButton::clicked, this, &TfrmSendEmail::btnCloseClick);
    connect(ui->memBody, &QPlainTextEdit::textChanged, this, &TfrmSendEmail::memBodyChange);
    connect(&m_mailing, &TMailing::logLine, ui->memStatus, &QPlainTextEdit::appendPlainText);
    connect(&m_mailing, &TMailing::progress, ui->progbar, &QProgressBar::setValue);
    // Sets the button from the default body: with an empty body, Send starts disabled.
    memBodyChange();
}

TfrmSendEmail::~TfrmSendEmail() = default;

void TfrmSendEmail::Open(const TSettings& settings, const TUserList& users, std::optional<int> selectedIndex,
                         TAsk& ask, const std::function<void()>& openEmailOptions, QWidget* parent)
{
    if (settings.smtpServer.isEmpty()) {
        ask.MessageBox(QStringLiteral("Your outgoing SMTP email settings are incomplete.\r\rPlease fill in your SMTP "
                                      "details in order to send email."),
                       QStringLiteral("SMTP Settings not defined"), MessageFlags::Warning);
        // The dialog below opens even after this warning, built from the settings as they stand
        // once the callback has returned.
        if (openEmailOptions)
            openEmailOptions();
    }
    TfrmSendEmail dialog(settings, users, selectedIndex, ask, parent);
    dialog.exec();
}

void TfrmSendEmail::btnSendMailClick()
{
    // run keeps the event loop turning, so this click can arrive while send() is still inside run;
    // the button then acts as Cancel.
    if (m_mailing.isRunning())
        cancel();
    else
        send();
}

void TfrmSendEmail::btnCloseClick() { reject(); }

void TfrmSendEmail::reject()
{
    if (m_mailing.isRunning()) {
        // Closing is left to send(), which is still waiting in run further up the stack; it calls
        // QDialog::reject once run returns.
        m_closeWhenDone = true;
        cancel();
        return;
    }
    QDialog::reject();
}

void TfrmSendEmail::memBodyChange() { ui->btnSendMail->setEnabled(!ui->memBody->toPlainText().isEmpty()); }

void TfrmSendEmail::setFieldsEnabled(bool on)
{
    ui->cboTo->setEnabled(on);
    ui->edSubject->setEnabled(on);
    ui->memBody->setEnabled(on);
}

void TfrmSendEmail::send()
{
    // Disabled for the whole run, so the choice, subject and body cannot be edited while messages
    // go out.
    setFieldsEnabled(false);
    ui->btnSendMail->setText(kCancelText);
    ui->memStatus->clear();
    ui->progbar->setValue(0);

    // The empty first entry (no account was selected, index -1) names nobody.
    const std::vector<TUser> recipients =
        CollectRecipients(m_users, static_cast<TRecipientChoice>(ui->cboTo->currentIndex()), m_selectedIndex);

    TMailingSetup setup;
    setup.account = SmtpAccountFrom(m_settings, m_caFile);
    setup.fromName = m_settings.myEmailName;
    setup.fromAddress = m_settings.myEmail;
    setup.subject = ui->edSubject->text().toUtf8();
    setup.bodyTemplate = MemoStored(ui->memBody->toPlainText());
    // Blocks until every message has been tried or cancel() has been called; events, the Cancel
    // click included, are still handled meanwhile.
    m_mailing.run(recipients, setup);

    ui->btnSendMail->setText(kSendText);
    setFieldsEnabled(true);
    ui->btnClose->setFocus();
    if (m_closeWhenDone)
        QDialog::reject();
}

void TfrmSendEmail::cancel()
{
    m_mailing.cancel();
    // Restored at once, before run returns; send() restores them again afterwards.
    ui->btnSendMail->setText(kSendText);
    setFieldsEnabled(true);
}

void TfrmSendEmail::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Shows the recipient address of the last message tried.
    m_ask.MessageBox(QString::fromUtf8(m_mailing.lastRecipients()), windowTitle(), MessageFlags::Information);
    event->accept();
}

} // namespace bramik
