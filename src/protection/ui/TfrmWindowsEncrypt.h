#pragma once
// TfrmWindowsEncrypt: Tools > "Generate passwords through command line". Makes a password file
// from the current account list with Apache's htpasswd under a chosen Apache root. The main window
// creates it once, shows it without blocking itself, and keeps it (and its fields) for the run.
#include <QWidget>

#include <memory>

namespace Ui {
class TfrmWindowsEncrypt;
}

namespace bramik {

class TAsk;
class TSettings;
class TUserList;

inline constexpr auto kDefaultApacheRoot = "/usr/";
inline constexpr auto kHtpasswdUnderRoot = "bin/htpasswd";
inline constexpr auto kDefaultOutputFileName = "htpasswd.txt"; // in the home folder

class TfrmWindowsEncrypt : public QWidget {
public:
    TfrmWindowsEncrypt(const TUserList& users, const TSettings& settings, TAsk& ask, QWidget* parent = nullptr);
    ~TfrmWindowsEncrypt() override;

    // Runs the tool over the enabled accounts into the Output File, then reports the outcome.
    void btnGoClick();

private:
    std::unique_ptr<Ui::TfrmWindowsEncrypt> ui;
    const TUserList& m_users;
    const TSettings& m_settings;
    TAsk& m_ask;
};

} // namespace bramik
