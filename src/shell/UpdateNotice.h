#pragma once
// The update notice in the main window's status bar, and starting the update check that shows it.
#include "net/HttpClient.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace bramik {

class TCheckUp;
class TSettings;

inline constexpr auto kCheckingForUpdate = "Checking for update...";
inline constexpr auto kUpdateAvailable = "Update Available";
inline constexpr auto kUpdateAvailableHint = "A new version of Bramik is available.";
inline constexpr int kUpdateNoticeDelayMs = 500;

// A bulb and the link "Update Available", hidden until a newer release is found. Clicking either
// opens the product's home page and hides the notice.
class TUpdateNotice : public QWidget {
public:
    explicit TUpdateNotice(QWidget* parent = nullptr);

    void setHomePage(const QUrl& page) { m_homePage = page; }
    // How a web page is opened; QDesktopServices unless replaced (tests record it instead).
    std::function<void(const QUrl&)> openUrl;

    void UpdateNoticeClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_bulb;
    QLabel* m_link;
    QUrl m_homePage;
};

// The start-up update check: when checkForUpdates is on, sets the status text to "Checking for
// update..." and starts TCheckUp (owned by notice, which stops it when destroyed). A newer release
// clears the status text and shows the notice half a second later; none clears the text; a failure
// leaves both alone. Returns the check, or null when switched off.
TCheckUp* StartUpdateCheck(const TSettings& settings, TUpdateNotice& notice,
                           std::function<void(const QString&)> setUpdateStatusText, int timeoutMs = kHttpTimeoutMs);

} // namespace bramik
