#pragma once
// Applying protection over FTP: writes the access and password files to temporary files in the
// data folder, connects, changes to the protected folder (making it when allowed), uploads both
// files, and reports every step through signals. The window panel, the command-line tool and the
// remote save-and-upload command all run this same object.
#include "accounts/SiteSettings.h"
#include "net/TNMFTP.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace bramik {

class TSettings;
class TUserList;
class TMD5PasswordFileMaker;


// The first of the four required FTP fields that is empty (no trimming), with its message.
struct TFtpFieldProblem {
    TSiteSettings::Key field;
    const char* message;
};
std::optional<TFtpFieldProblem> CheckFtpFields(const TSiteSettings& site);

// The port the apply connects to: the port field's number when it holds one (1 to 65535), else 21.
quint16 FtpPortOf(const QByteArray& portField);

// Everything one apply needs, gathered by its host.
struct TApplyJob {
    QByteArray host;
    QByteArray user;
    QByteArray password;
    QByteArray path;       // the FTP path exactly as typed
    quint16 port = 21;
    QByteArray accessText; // the access file as the directive editor holds it
    const TUserList* users = nullptr;
    bool useMD5 = false;
    TMD5PasswordFileMaker* md5 = nullptr;
    bool makeDirIfNeeded = true;
    bool makeLogonScript = false;
    QByteArray url;        // the resource URL, for the logon page
};

// A job with what the project and the settings give: the four FTP fields, the URL, the accounts and
// how their password file is made. The caller adds the port, the access text and the logon step.
TApplyJob ApplyJobFor(const TSiteSettings& site, const TUserList& users, const TSettings& settings,
                      TMD5PasswordFileMaker* md5);

class TFtpApply : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeOutMs = 5000;
    static constexpr int kClosingRuleWidth = 49;
    // The progress log keeps its latest lines within these bounds, below kLogCutLine.
    static constexpr qsizetype kMaxLogLines = 5000;
    static constexpr qsizetype kMaxLogBytes = 1024 * 1024;
    static constexpr auto kLogCutLine = "(earlier lines left out)";

    explicit TFtpApply(QString dataFolder, QObject* parent = nullptr);

    // The host's steps, run by every apply, the nested one of the make-directory recovery included.
    std::function<void()> saveAll;                          // save the project and the settings
    std::function<std::optional<TApplyJob>()> prepare;      // check the fields (telling the operator what
                                                            // is missing) and take the page fields;
                                                            // nothing stops the apply
    std::function<void()> showResultsPage;                  // the wizard moves to its results page
    std::function<void(const QByteArray& url)> makeLogonScript; // generate the logon page (result unused)
    int pauseBeforeDisconnectMs = 500; // lets the server settle the last upload before QUIT

    // Runs one apply. Returns true when both files were uploaded and put in place. A call while an
    // apply runs is ignored and returns false.
    bool Apply();
    // The Cancel button: stops the running FTP wait.
    void Cancel();

    bool running() const { return m_depth > 0; }
    // The success flag the remote pages read: set by each successful transaction while an apply
    // runs; once it has ended, whether both files were put in place.
    bool success() const { return m_success; }
    const QByteArrayList& log() const { return m_log; }
    net::TNMFTP& ftp() { return m_ftp; }

    // The return-to-start request: set by the remote save-and-upload command, consumed at the end
    // of an apply through returnToStartRequested().
    bool returnToStart = false;

signals:
    void logCleared();
    void lineAdded(const QByteArray& line);
    void lastLineExtended(const QByteArray& text); // text appended to the last line
    void statusChanged(const QByteArray& text);    // the panel's one-line status
    void progressChanged(const QByteArray& text);  // the status bar's first panel
    void navigationEnabled(bool enabled);          // the wizard's Next and Back
    void animationRunning(bool running);
    void stillImageShown(bool ok);                 // the outcome image, once an apply has ended
    void cancelEnabled(bool enabled);
    void tryAgainEnabled(bool enabled);
    void closed();                                 // the closing block is written: show the end of
                                                   // the log and the Test URL button
    void finished(bool uploaded);
    void returnToStartRequested();

private:
    void addLine(const QByteArray& line);
    void appendToLast(const QByteArray& text);
    void keepLogTail();
    void clearLog();
    void showFailure(); // the status "FTP Transaction Failed."
    bool writeTempFiles(const TApplyJob& job);
    void transfer(const TApplyJob& job);
    void changeToFolder(const TApplyJob& job);
    void putInPlace(const QString& local, const QByteArray& remote);
    void closeAfterFailure();
    void pause(int ms);
    void showPacketStatus();

    // FTP event handlers.
    void ftpFailure(bool& handled, net::TCmdType type);
    void ftpDisconnect();

    QString m_dataFolder;
    net::TNMFTP m_ftp;
    QByteArrayList m_log;
    qsizetype m_logBytes = 0;
    std::optional<TApplyJob> m_job; // of the running apply
    bool m_success = false;
    bool m_uploaded = false;
    bool m_failureShown = false;   // a failed step set the status "FTP Transaction Failed."
    int m_depth = 0;
    bool m_folderMissing = false;  // the change of folder was refused and will be recovered
    bool m_recovering = false;
    bool m_renaming = false;       // a refused rename falls back to a direct upload
    bool m_renameRefused = false;
};

} // namespace bramik
