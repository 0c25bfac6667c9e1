#pragma once
// httpsCommandGet: the remote management server's one request handler. It serves the images,
// checks the key, and runs every route of the route table whose text occurs in the request line.
#include "accounts/TUser.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

namespace bramik {

class TProject;
class TUserList;
class TRecentProjects;
class TDeferredCommands;
class TModelThread;
class TSettings;
struct THttpRequest;
class THttpReply;

// The forgotten-password mail of the mail subsystem, handed in by the owner.
struct TPasswordMailer {
    std::function<bool(const QByteArray& address)> checkAddress;
    // The account whose e-mail matches address (letter case aside), copied out; found = false when none.
    std::function<TUser(const TUserList& users, const QByteArray& address, bool& found)> findAccount;
    // Sends the message to the account; runs without the model lock held. Failures are its own.
    std::function<void(const QByteArray& address, const TUser& account)> send;
};

// How a remote change reaches the project's file.
enum class TRemoteSaving {
    // bramik-cli serve: each change is made to the file as it is on disk, read, changed and written
    // under the project's lock, so that changes other writers made meanwhile stay.
    ReadChangeWrite,
    // The window, whose project may hold the operator's unsaved work: a change is made in memory and
    // saved only while the file is still as the program last read or saved it; otherwise nothing
    // changes and the client is told to reload the project in the program.
    RefuseIfChanged,
};

// What the routes work on, owned by whoever runs the server (the main window or bramik-cli).
struct TRemoteHost {
    TProject* project = nullptr;
    TRecentProjects* recent = nullptr;
    // The model lock: every change to the project or the recent list, by the window or a request,
    // happens while holding it. A request holds it for all of its work on the model.
    std::mutex* modelLock = nullptr;
    // When set, each request's work on the model runs on that thread (the window's), the model lock
    // taken there; otherwise on the server thread that took the request.
    TModelThread* modelThread = nullptr;
    TDeferredCommands* commands = nullptr;
    TRemoteSaving saving = TRemoteSaving::RefuseIfChanged;
    // The server's log: gets what a failure page leaves out (paths, the system's reasons). The
    // trace gets it as well.
    std::function<void(const QByteArray&)> logFailure;
    QString programFolder; // ends with "/"
    QString dataFolder;    // ends with "/"
    std::function<QByteArrayList()> progressLog; // the apply's progress log lines
    std::function<bool()> applySucceeded;        // the apply's success flag
    std::function<QByteArray()> urlFieldText;    // the window's URL field
    std::function<void()> repaintView;           // on the model thread, or a server thread without one
    TPasswordMailer mailer;
};

// The settings the dispatcher reads, copied when the server is switched.
struct TRemoteSettings {
    QByteArray webAuthKey;
    bool enableWSsendpass = false;
    QByteArray smtpServer;

    static TRemoteSettings From(const TSettings& settings);
};

// The server state shared by all clients, guarded by the model lock.
struct TRemoteState {
    QByteArray currentProjId;
    QByteArray currentUserId;
};

// Per-address back-off for wrong keys: after a few wrong keys in a row an address is refused (429)
// for a while, the while doubling with each further wrong key.
class TKeyBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFreeAttempts = 5;

    explicit TKeyBackoff(std::chrono::milliseconds firstPause = std::chrono::seconds(1),
                         std::chrono::milliseconds longestPause = std::chrono::minutes(5));
    // How long the address still has to wait; zero when it may try.
    std::chrono::milliseconds waitFor(const QByteArray& address, Clock::time_point now);
    void failed(const QByteArray& address, Clock::time_point now);
    void succeeded(const QByteArray& address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point until {};
    };
    std::mutex m_mutex;
    std::map<QByteArray, Entry> m_entries;
    std::chrono::milliseconds m_first;
    std::chrono::milliseconds m_longest;
};

class TRemoteDispatcher {
public:
    explicit TRemoteDispatcher(TRemoteHost host, TKeyBackoff* backoff = nullptr);

    void setSettings(const TRemoteSettings& settings);
    TRemoteSettings settings() const;

    // The handler the HTTP server calls for every request, on its worker threads.
    void httpsCommandGet(const THttpRequest& request, THttpReply& reply);

    TRemoteHost& host() { return m_host; }
    TRemoteState& state() { return m_state; } // hold the model lock

private:
    void serve(const THttpRequest& request, THttpReply& reply);
    void followFile();
    // A failure's reply: status and text for the client, detail for the log and the trace only.
    void fail(THttpReply& reply, int status, const QByteArray& text, const QByteArray& detail);
    void logDetail(const QByteArray& detail);

    TRemoteHost m_host;
    TRemoteState m_state;
    mutable std::mutex m_settingsMutex;
    TRemoteSettings m_settings;
    TKeyBackoff m_ownBackoff;
    TKeyBackoff* m_backoff;
};

} // namespace bramik
