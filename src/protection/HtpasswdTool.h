#pragma once
// Apache MD5 password files made by Apache's own htpasswd tool, run once per enabled account.
#include "protection/PasswordFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace bramik {

class TSettings;

class TAsk;

// How long one run of the tool may take before it is stopped, unless MD5waittime asks for longer.
inline constexpr int kHtpasswdRunLimitMs = 10000;
// The per-run limit for a stored MD5waittime: the larger of the two.
int HtpasswdRunLimitMs(int md5WaitTime);

// A run of the tool that did not add its account. what() names the account and the cause.
class THtpasswdError : public std::runtime_error {
public:
    THtpasswdError(const QByteArray& userName, const QString& cause);
    const QByteArray& userName() const { return m_userName; }

private:
    QByteArray m_userName;
};

// Runs the tool at toolPath: the create form for the first account written, the add form for each
// later one, every run with an argument list (no shell), the password on standard input, awaited up
// to runLimitMs and killed after that. The accounts LeftOutOfPasswordFile names are skipped; a user
// name whose bytes cannot reach the tool unchanged (not UTF-8) is refused with an error naming it.
// The file is built in a private temporary folder and replaces target only when every account
// written made it in under its own name; with none written target becomes empty.
class THtpasswdTool : public TMD5PasswordFileMaker {
public:
    THtpasswdTool(QString toolPath, int runLimitMs);
    // The tool the settings name (or the one found in its place), with their run limit.
    explicit THtpasswdTool(const TSettings& settings);
    // Called after each enabled account: its 1-based position in the whole list and the list's size.
    std::function<void(int position, int count)> progress;

    void MakePasswordFile(const TUserList& users, const QString& target) override; // THtpasswdError, TFileError

private:
    void runOnce(const QByteArray& userName, const QByteArray& password, const QString& file, bool create) const;

    QString m_toolPath;
    int m_runLimitMs;
};

// Where the tool is looked for: the PATH's folders, then the usual places for programs.
QStringList HtpasswdFolders();
// configured when it names an executable file; otherwise the first "htpasswd" in folders; empty when
// there is none.
QString FindHtpasswd(const QString& configured, const QStringList& folders = HtpasswdFolders());

inline constexpr auto kHtpasswdFoundStatus = "Bramik found this file automatically.";
inline constexpr auto kHtpasswdNotFoundStatus = "Bramik could not find htpasswd.exe";
inline constexpr auto kApacheNotFoundCaption = "Could not find Apache";
inline constexpr auto kApacheNotFoundText =
    "Could not find Apache for windows in the registry. Are you sure you have it installed?\r\n\r\n"
    "htpasswd comes with Apache HTTP Server (https://httpd.apache.org/download.cgi); on Debian and "
    "Ubuntu it is in the apache2-utils package.";

// The options dialog's MD5 check box was clicked with location in the tool path field. When that
// file exists nothing happens (no result). Otherwise the tool is looked for: found, location becomes
// its path; not found, the operator is told through ask. Returns the text for the status label.
std::optional<QString> LocateHtpasswd(QString& location, TAsk& ask,
                                      const QStringList& folders = HtpasswdFolders());

} // namespace bramik
