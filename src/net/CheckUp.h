#pragma once
// TCheckUp: the update check. Runs one request on a thread of its own and hands its outcome to the
// thread that created it; it never touches a window.
#include "net/HttpClient.h"

#include <QThread>
#include <QUrl>

#include <functional>
#include <optional>

namespace bramik {

inline constexpr auto kVersionFilePath = "/dev/bramik-version.dat";
inline constexpr auto kCheckUpUserAgent = "Mozilla/3.0 (compatible; BRAMIK-VersionChecker)";
// This build's release: a published number above it means a newer release exists.
inline constexpr int kThisRelease = 41023;

// The release number a version file publishes: its first five characters as a decimal integer.
std::optional<int> ParseReleaseNumber(const QByteArray& body);

class TCheckUp : public QThread {
    Q_OBJECT
public:
    enum class Outcome { NewerRelease, NoNewerRelease };

    // Starts at once. onOutcome runs on the creating thread, and only when the version file was
    // read and held a number; every failure is silent. The object deletes itself when done.
    TCheckUp(const QUrl& versionFile, std::function<void(Outcome)> onOutcome, QObject* parent = nullptr,
             int timeoutMs = kHttpTimeoutMs);
    // Stops a request still running and waits for the thread.
    ~TCheckUp() override;

protected:
    void run() override;

private:
    QUrl m_versionFile;
    std::function<void(Outcome)> m_onOutcome;
    int m_timeoutMs;
};

} // namespace bramik
