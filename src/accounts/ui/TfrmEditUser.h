#pragma once
// The account dialog: adds a new account to the list or edits one in place.
#include "accounts/TUserList.h"
#include "base/Ask.h"
#include "base/Settings.h"

#include <QDialog>

#include <memory>

namespace Ui {
class TfrmEditUser;
}

namespace bramik {

class TfrmEditUser : public QDialog {
    Q_OBJECT
public:
    TfrmEditUser(TUserList& users, const TSettings& settings, TAsk& ask, QWidget* parent = nullptr);
    ~TfrmEditUser() override;

    // Add mode: empty fields, the check box from newAccountsOn and, when alwaysMakePass is on, a
    // generated password. OK appends a new account.
    void startAdd();
    // Edit mode: the fields from the account at index; OK writes them back to that account.
    void startEdit(int index);

    bool addMode() const { return m_editIndex < 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void btnOKClick();
    void btnCancelClick();
    void btnRandomPassClick();
    void edUsernameChange();
    void edPasswordChange();
    void memNotesChange();
    void updateOK();
    // A field's text as bytes: the account's own bytes while the field shows them unchanged, else
    // the text as typed (UTF-8).
    QByteArray fieldText(TUser::Field field) const;
    QByteArray notesText() const; // the memo's text with CR LF line breaks

    std::unique_ptr<Ui::TfrmEditUser> ui;
    TUserList& m_users;
    const TSettings& m_settings;
    TAsk& m_ask;
    int m_editIndex = -1;
    TUser m_shown; // the texts the fields were filled with (all empty in add mode)
};

} // namespace bramik
