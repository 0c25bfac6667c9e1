#pragma once
// The send-e-mail dialog: one message per chosen account, from a subject and a body template the
// operator may edit, with progress, the SMTP exchange in the status log and Cancel.
#include "mail/Mailing.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TfrmSendEmail;
}

namespace bramik {

class TAsk;
class TSettings;
class TUserList;

class TfrmSendEmail : public QDialog {
    Q_OBJECT
public:
    // selectedIndex: the account selected in the main window, if any. caFile is trusted for the
    // mail server's certificate besides the system's store (empty in the program).
    TfrmSendEmail(const TSettings& settings, const TUserList& users, std::optional<int> selectedIndex, TAsk& ask,
                  QWidget* parent = nullptr, const QString& caFile = QString());
    ~TfrmSendEmail() override;

    // The main window's "Send E-mail": with no SMTP server set the operator is told so and
    // openEmailOptions runs first (the owner saves the settings and shows the options dialog on its
    // "Email Server" page); then the dialog opens modally with whatever settings there are.
    static void Open(const TSettings& settings, const TUserList& users, std::optional<int> selectedIndex, TAsk& ask,
                     const std::function<void()>& openEmailOptions, QWidget* parent = nullptr);

    bool isSending() const { return m_mailing.isRunning(); }

public slots:
    void reject() override; // Esc and Close: a running mailing is cancelled first

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void btnSendMailClick();
    void btnCloseClick();
    void memBodyChange();
    void send();
    void cancel();
    void setFieldsEnabled(bool on);

    std::unique_ptr<Ui::TfrmSendEmail> ui;
    const TSettings& m_settings;
    const TUserList& m_users;
    TAsk& m_ask;
    TMailing m_mailing;
    QString m_caFile;
    int m_selectedIndex = -1; // -1 when no account was selected
    bool m_closeWhenDone = false;
};

} // namespace bramik
