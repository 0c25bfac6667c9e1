#pragma once
// TSettings: the user's application preferences, one member per stored value, named after it.
#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace bramik {

class TAsk;
class TSettingsStore;

inline constexpr auto kDefaultEmailBody =
    "Hi,\r\nThank you for joining _________ ! We are pleased to have you with us.  Here is your account "
    "information: \r\n\r\nUsername: %USERNAME%\r\nPassword: %PASSWORD%\r\n\r\nUse this logon information "
    "to access our members only section, which is located here: ___URL___\r\n\r\nIf you ever have any "
    "questions about your account, please email _________. \r\n\r\nBest Regards,\r\n_____________";
inline constexpr auto kDefaultSendPassEmailText =
    "Hi, here is your requested logon information for ________:\r\n\r\nUsername: %USERNAME% \r\nPassword: "
    "%PASSWORD% ";

// The maker's web site: the update check's version file, the IP echo script and the home page lie
// under it. Its host is set here; tests point it at a local server.
inline constexpr auto kDefaultMakerWebSite = "https://www.bramik.example";

// The main window's placement as the save rule needs it.
struct TWindowPlacement {
    enum class Show { Normal, Maximised, Minimised };
    Show show = Show::Normal;
    int left = -1, top = -1, width = -1, height = -1;
};

// Why port cannot be used for a connection (ports run from 1 to 65535), naming where it came from
// (a field or a setting); empty when it can.
QString PortProblem(long long port, const QString& where);

class TSettings {
public:
    // Member initialisers are the defaults used for every missing or unreadable value.
    QByteArray lastFileOpen = "nil";
    bool makeLogonScript = false;
    bool useMD5pass = false;
    QByteArray apacheMD5exe;
    int MD5waittime = 200;
    QByteArray RandomPassFormat = "aaAa$a#";
    QByteArray defaultEmailSub = "Your Account Information";
    QByteArray defaultEmailBody = kDefaultEmailBody;
    QByteArray defaultEmailSubWelcome;
    QByteArray defaultEmailBodyWelcome;
    QByteArray defaultEmailSubPassword;
    QByteArray defaultEmailBodyPassword;
    QByteArray defaultEmailSubPaymentReminder;
    QByteArray defaultEmailBodyPaymentReminder;
    QByteArray defaultEmailSubPaymentComplete;
    QByteArray defaultEmailBodyPaymentComplete;
    QByteArray smtpServer;
    QByteArray smtpUsername;
    QByteArray smtpPassword;
    int smtpPort = 25;
    QByteArray webAuthKey = "7C2B";
    QByteArray myEmailName = "Bramik User";
    QByteArray myEmail = "you@example.invalid";
    bool confirmOnExit = true;
    bool checkForUpdates = true;
    bool makeDirIfNeeded = true;
    bool newAccountsOn = true;
    bool minimizeToTray = true;
    bool alwaysMakePass = true;
    int left = -1;
    int top = -1;
    int width = -1;
    int height = -1;
    int windowState = 0;
    bool enableWebServer = false;
    int webServerPort = 9777;
    bool enableWSsendpass = false;
    bool enableWSresetPass = false;
    bool enableWSchangepass = false;
    QByteArray sendPassEmailSubj = "Your requested password information";
    QByteArray sendPassEmailText = kDefaultSendPassEmailText;
    bool enableAutoAccountCreation = false;
    bool autoUploadAfterAccountCreation = false;
    QByteArray makerWebSite = kDefaultMakerWebSite;

    // Reads every member from the store; missing or unreadable values take their defaults.
    void load(const TSettingsStore& store);
    // Writes every member back and commits the store (throws TFileError when that fails). With a
    // placement, the window rule applies: windowState follows the window (a minimised window keeps
    // the last state) and the bounds are taken from the window and written only when not maximised.
    void save(TSettingsStore& store, const std::optional<TWindowPlacement>& window = std::nullopt);
    // save(), with a failure shown to the operator as an error box naming the file. True when saved.
    bool saveReporting(TSettingsStore& store, TAsk& ask, const std::optional<TWindowPlacement>& window = std::nullopt);

    // One row per stored value, in declared order.
    struct Value {
        const char* name;
        const char* section;
        std::variant<QByteArray TSettings::*, int TSettings::*, bool TSettings::*> member;
    };
    static const std::vector<Value>& values();
};

} // namespace bramik
