#pragma once
// TfrmAutoMD5: the modal "MD5 Generation" window shown while Apache's htpasswd makes a password
// file, and TAutoMD5, the MD5 maker that the password file writer gets in the program.
#include "protection/PasswordFile.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <exception>
#include <memory>

namespace Ui {
class TfrmAutoMD5;
}

namespace bramik {

class TSettings;

class TfrmAutoMD5 : public QDialog {
public:
    // The run starts 100 ms after the window is created and the window closes when it ends.
    TfrmAutoMD5(const TUserList& users, QString target, QString toolPath, int runLimitMs, QWidget* owner = nullptr);
    ~TfrmAutoMD5() override;

    // What stopped the run (THtpasswdError, TFileError); null when the file was made.
    std::exception_ptr error() const { return m_error; }

    void Timer1Timer();
    // Asks the window to close; the run in progress is not interrupted, the window closes after it.
    void Button1Click();

    void reject() override; // Escape and the close button count as Cancel

private:
    std::unique_ptr<Ui::TfrmAutoMD5> ui;
    QTimer Timer1;
    const TUserList& m_users;
    QString m_target;
    QString m_toolPath;
    int m_runLimitMs;
    bool m_running = false;
    std::exception_ptr m_error;
};

// Makes the password file through TfrmAutoMD5, shown modally over owner with the tool and run limit
// the settings name; a run that failed is raised again for the calling command to report.
class TAutoMD5 : public TMD5PasswordFileMaker {
public:
    TAutoMD5(const TSettings& settings, QWidget* owner);
    void MakePasswordFile(const TUserList& users, const QString& target) override;

private:
    const TSettings& m_settings;
    QWidget* m_owner;
};

} // namespace bramik
