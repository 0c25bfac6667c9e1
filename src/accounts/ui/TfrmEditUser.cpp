/*
 * A modal dialog that adds an account to a TUserList or edits one in place. The caller picks the
 * mode with startAdd() or startEdit() before showing it, and m_editIndex records which (-1 means
 * add). In edit mode the fields are filled from the account, and a copy is kept in m_shown so that
 * fieldText() and notesText() can hand back the account's own bytes for any field left unchanged.
 * OK checks the name with UserNameRefusal, then writes every field either into the list's item or
 * into a new account that is appended. Cancel leaves the list untouched.
 */
#include "accounts/ui/TfrmEditUser.h"
#include "base/ShownText.h"
#include "ui_TfrmEditUser.h"

#include "accounts/PasswordGenerator.h"
#include "accounts/UserNames.h"

#include <QKeyEvent>
#include <QScreen>

namespace bramik {

TfrmEditUser::TfrmEditUser(TUserList& users, const TSettings& settings, TAsk& ask, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::TfrmEditUser>())
    , m_users(users)
    , m_settings(settings)
    , m_ask(ask)
{
    ui->setupUi(this);
    // A fixed-size dialog, with the context-help button removed from the title bar.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);

    connect(ui->btnOK, &QPushButton::clicked, this, &TfrmEditUser::btnOKClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmEditUser::btnCancelClick);
    connect(ui->btnRandomPass, &QToolButton::clicked, this, &TfrmEditUser::btnRandomPassClick);
    connect(ui->edUsername, &QLineEdit::textChanged, this, &TfrmEditUser::edUsernameChange);
    connect(ui->edPassword, &QLineEdit::textChanged, this, &TfrmEditUser::edPasswordChange);
    connect(ui->memNotes, &QPlainTextEdit::textChanged, this, &TfrmEditUser::memNotesChange);

    // Enter moves on from field to field instead of pressing OK.
    for (QLineEdit* field : { ui->edUsername, ui->edPassword, ui->edName, ui->edEmail })
        field->installEventFilter(this);
}

TfrmEditUser::~TfrmEditUser() = default;

void TfrmEditUser::startAdd()
{
    // A negative index is what addMode() tests. btnOKClick passes it to UserNameRefusal, so a new
    // account may not reuse any existing name.
    m_editIndex = -1;
    setWindowTitle(QStringLiteral("Add New User"));
    // The click runs btnRandomPassClick. Its setText fires textChanged, which reaches updateOK, so
    // OK turns on as soon as a name is typed.
    if (m_settings.alwaysMakePass)
        ui->btnRandomPass->click();
    ui->chkHasAccess->setChecked(m_settings.newAccountsOn);
    ui->edUsername->setFocus();
}

void TfrmEditUser::startEdit(int index)
{
    m_editIndex = index;
    const TUser& user = m_users.Item(index);
    // Kept so that a field shown unchanged is stored with its original bytes, even when Shown()
    // had to alter them for display.
    m_shown = user;
    setWindowTitle(QStringLiteral("Edit ") + Shown(user.userName()));
    ui->edUsername->setText(Shown(user.userName()));
    ui->edPassword->setText(Shown(user.password()));
    ui->edName->setText(Shown(user.realName()));
    ui->edEmail->setText(Shown(user.email()));
    ui->memNotes->setPlainText(MemoShown(user.notes()));
    ui->chkHasAccess->setChecked(user.enabled);
    // Set after the setText calls, which have already run updateOK. An account with an empty name
    // or password can therefore be confirmed unchanged; the first edit to either field re-applies
    // the check.
    ui->btnOK->setEnabled(true);
    ui->edUsername->setFocus();
}

bool TfrmEditUser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter moves user name to password, password to real name, and real name to email.
            // Email, the only other watched field, moves on to the notes memo.
            QWidget* next = watched == ui->edUsername ? static_cast<QWidget*>(ui->edPassword)
                            : watched == ui->edPassword ? static_cast<QWidget*>(ui->edName)
                            : watched == ui->edName     ? static_cast<QWidget*>(ui->edEmail)
                                                        : static_cast<QWidget*>(ui->memNotes);
            next->setFocus();
            // Returning true consumes the key, so the dialog's default button does not see Enter
            // and does not close the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmEditUser::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base class has sized the dialog, so rect() is final. The dialog is centred on
    // the available area of the screen it is on; if there is no screen, it is not moved.
    if (const QScreen* where = screen())
        move(where->availableGeometry().center() - rect().center());
}

void TfrmEditUser::updateOK()
{
    // OK needs both a user name and a password; the real name, email and notes may be empty.
    ui->btnOK->setEnabled(!ui->edUsername->text().isEmpty() && !ui->edPassword->text().isEmpty());
}

void TfrmEditUser::edUsernameChange() { updateOK(); }
void TfrmEditUser::edPasswordChange() { updateOK(); }

QByteArray TfrmEditUser::notesText() const
{
    return MemoStoredField(ui->memNotes->toPlainText(), m_shown.notes());
}

QByteArray TfrmEditUser::fieldText(TUser::Field field) const
{
    const QLineEdit* edit = field == TUser::UserName   ? ui->edUsername
                            : field == TUser::Password ? ui->edPassword
                            : field == TUser::RealName ? ui->edName
                                                       : ui->edEmail;
    // StoredField receives the text the field was filled with, which is how an untouched field
    // keeps the account's own bytes.
    return StoredField(edit->text(), m_shown.text(field));
}

void TfrmEditUser::memNotesChange()
{
    const QByteArray notes = notesText();
    // Checked against the stored byte form, not the visible character count, so the limit applies
    // to what will be saved.
    if (notes.size() <= kMaxTextBytes)
        return;
    QByteArray kept = CutText(notes);
    // The stored form uses CR LF, so a cut between the CR and the LF would leave a lone CR; that
    // CR is dropped.
    if (kept.endsWith('\r'))
        kept.chop(1); // never half a line break
    // Blocks textChanged so that setPlainText does not call this method again.
    const QSignalBlocker quiet(ui->memNotes);
    ui->memNotes->setPlainText(MemoShown(kept));
    ui->memNotes->moveCursor(QTextCursor::End);
}

void TfrmEditUser::btnRandomPassClick()
{
    ui->edPassword->setText(Shown(GeneratePassword(m_settings.RandomPassFormat)));
}

void TfrmEditUser::btnOKClick()
{
    const QByteArray userName = fieldText(TUser::UserName);
    // Passing m_editIndex lets an edited account keep its present name, while any other duplicate
    // is refused. Focus goes back to the name field and the dialog stays open.
    if (const auto refusal = UserNameRefusal(m_users, userName, m_editIndex)) {
        m_ask.MessageBox(*refusal, QStringLiteral("Invalid user name"), MessageFlags::Warning);
        ui->edUsername->setFocus();
        return;
    }
    TUser added;
    // In edit mode this is a reference into the list, so the setters below change the stored
    // account directly. In add mode they fill a local account that is only appended after all
    // fields are set.
    TUser& user = addMode() ? added : m_users.Item(m_editIndex);
    user.setUserName(userName);
    user.setPassword(fieldText(TUser::Password));
    user.setRealName(fieldText(TUser::RealName));
    user.setEmail(fieldText(TUser::Email));
    user.setNotes(notesText());
    user.enabled = ui->chkHasAccess->isChecked();
    if (addMode()) {
        // Only a new account gets a creation time; an edited one keeps its own.
        added.created = Now();
        m_users.Append(std::move(added));
    }
    accept();
}

void TfrmEditUser::btnCancelClick() { reject(); }

} // namespace bramik
