#pragma once
// A small world for the remote server's tests: a program folder with templates, a data folder, two
// saved projects in the recent list (the second one open, three accounts), the model lock, the
// deferred command slot and a recording mailer.
#include "accounts/Project.h"
#include "accounts/RecentProjects.h"
#include "remote/DeferredCommands.h"
#include "remote/RemoteDispatcher.h"

#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace bramik::test {

inline constexpr auto kKey = "k3y";

class TRemoteFixture {
public:
    // templates: the real files from resources/ (the program folder of the build) or tiny ones whose
    // output the tests can read back exactly.
    enum class Templates { Tiny, Real };
    explicit TRemoteFixture(Templates templates = Templates::Tiny);

    QString programFolder() const { return m_dir.path() + QStringLiteral("/program/"); }
    QString dataFolder() const { return m_dir.path() + QStringLiteral("/data/"); }
    QString projectPath(int n) const { return m_dir.path() + QStringLiteral("/p%1.bpj").arg(n); }
    void writeProgramFile(const QString& name, const QByteArray& text) const;

    // "name/password/enabled" of every account, ";" between them.
    static QByteArray summary(const TUserList& users);
    QByteArray memorySummary() const { return summary(project.users); }
    QByteArray fileSummary() const; // of the open project's file as it is on disk

    TRemoteHost host();

private:
    QTemporaryDir m_dir; // first: the members below live in it

public:
    TProject project;
    TRecentProjects recent;
    std::mutex modelLock;
    TDeferredCommands commands;
    QByteArrayList progressLog { "Connecting", "Success!" };
    bool applySucceeded = true;
    struct SentMail {
        QByteArray address;
        QByteArray userName;
    };
    std::vector<SentMail> sentMail;
    std::mutex mailMutex;
    QByteArrayList loggedFailures; // what the server's log got (host().logFailure)
};

// One request through the dispatcher in-process, as the server would run it.
struct TDispatched {
    int status = 0;
    QByteArray reason;
    QByteArray contentType;
    QByteArray body;    // the body as the client would read it (also when written early)
    bool written = false;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& name) const;
};
TDispatched Dispatch(TRemoteDispatcher& dispatcher, const QByteArray& method, const QByteArray& target,
                     const QByteArray& body = {}, const QByteArray& peer = "127.0.0.1");

} // namespace bramik::test
