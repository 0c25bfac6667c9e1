/*
 * Builds a temporary world for the remote server's tests. The program folder gets either the real
 * templates copied from BRAMIK_PROGRAM_DIR or tiny ones made only of "|"-separated placeholders.
 * Two project files go on disk and into the recent list, and the second stays open in memory with
 * three accounts. host() hands out pointers and lambdas capturing this, so the fixture must
 * outlive every host built from it. Dispatch runs one fake request through the dispatcher
 * in-process and turns the reply, or a thrown exception, into a TDispatched.
 */
#include "RemoteFixture.h"

#include "accounts/ProjectFile.h"
#include "net/HttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <stdexcept>

namespace bramik::test {

namespace {
// Every account gets the same fixed created value.
TUser account(const char* name, const char* pass, const char* real, const char* email, bool on)
{
    TUser u;
    u.setUserName(name);
    u.setPassword(pass);
    u.setRealName(real);
    u.setEmail(email);
    u.enabled = on;
    u.created = 45000.5;
    return u;
}
}

// Members are initialised in declaration order, and m_dir is declared before recent and commands,
// so m_dir.path() is already valid here.
TRemoteFixture::TRemoteFixture(Templates templates)
    : recent(m_dir.path() + QStringLiteral("/data/"))
    , commands(m_dir.path() + QStringLiteral("/data/"))
{
    QDir().mkpath(programFolder());
    QDir().mkpath(dataFolder());

    if (templates == Templates::Real) {
        const QString from = qEnvironmentVariable("BRAMIK_PROGRAM_DIR");
        // Copies only the templates ("bramik*") and the .png and .gif images.
        for (const QString& name : QDir(from).entryList(QDir::Files))
            if (name.startsWith(QLatin1String("bramik")) || name.endsWith(QLatin1String(".png"))
                || name.endsWith(QLatin1String(".gif")))
                QFile::copy(from + QLatin1Char('/') + name, programFolder() + name);
    } else {
        // Each tiny template holds just its placeholders, so a test can compare a rendered page
        // exactly.
        writeProgramFile("bramikindexheader.html", "<H>");
        writeProgramFile("bramikindexfooter.html", "<F>");
        writeProgramFile("bramikauthneeded.html", "AUTHNEEDED");
        writeProgramFile("bramikprojectview.html",
                         "[%%PROJECT1%%|%%PROJECT1LINK%%][%%PROJECT2%%|%%PROJECT2LINK%%][%%PROJECT3%%|%%PROJECT3LINK%%]");
        writeProgramFile("bramikuseredit.html", "EDIT %%REALNAME%%|%%USER%%|%%PASS%%|%%EMAIL%%|%%NOTES%%|%%AUTHKEY%%|"
                                                "%%ACCTENABLED%%|%%ENABLEDCHECKED%%|%%EDITUSERFORMURL%%");
        writeProgramFile("bramikuseradd.html", "ADD %%AUTHKEY%%|%%ACCTENABLED%%|%%ENABLEDCHECKED%%|%%ADDUSERFORMURL%%");
        writeProgramFile("bramikuploadwait.html", "WAIT %%AUTHKEY%%");
        writeProgramFile("bramikftpresults.html",
                         "RESULT %%FTPRESULT%%|%%FTPSTATUSIMAGE%%|%%AUTHKEY%%|%%PROJID%%|%%URL%%|%%FTPLOG%%");
        writeProgramFile("wait.gif", "GIF-W");
        writeProgramFile("email14.png", "PNG-E");
        writeProgramFile("success.png", "PNG-S");
        writeProgramFile("error.png", "PNG-X");
    }

    // Project 0 holds one account and is written straight to disk, never opened.
    TUserList other;
    other.Append(account("zed", "z9", "Zed", "zed@example.org", true));
    WriteProjectFile(projectPath(0), other, TSiteSettings(), 45000.0);

    project.users.Append(account("alice", "a1", "Alice A", "alice@example.org", true));
    // bob is disabled, has no real name, and has a mixed-case email that findAccount still
    // matches.
    project.users.Append(account("bob", "b2", "", "Bob@Example.org", false));
    project.users.Append(account("carol", "c3", "Carol C", "carol@example.org", true));
    project.site[TSiteSettings::ResourceName] = "Members";
    project.site[TSiteSettings::ResourceURL] = "http://example.org/members/";
    project.SaveProject(projectPath(1));
    // Project 0 is added first, then the open project 1.
    recent.AddRecentProject(projectPath(0));
    recent.AddRecentProject(projectPath(1));
}

void TRemoteFixture::writeProgramFile(const QString& name, const QByteArray& text) const
{
    QFile file(programFolder() + name);
    // Throws when the file cannot be opened or is written short.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write a fixture file");
}

// For the fixture's open project this gives "alice/a1/1;bob/b2/0;carol/c3/1". An empty list gives
// an empty string.
QByteArray TRemoteFixture::summary(const TUserList& users)
{
    QByteArrayList parts;
    for (int i = 0; i < users.Count(); ++i) {
        const TUser& u = users.Item(i);
        parts << u.userName() + '/' + u.password() + '/' + (u.enabled ? '1' : '0');
    }
    return parts.join(';');
}

QByteArray TRemoteFixture::fileSummary() const
{
    TUserList read;
    // Re-reads the accounts from disk, so they can be compared with memorySummary().
    read.ReplaceAll(ReadProjectFile(project.users.fileName).accounts);
    return summary(read);
}

TRemoteHost TRemoteFixture::host()
{
    TRemoteHost h;
    h.project = &project;
    h.recent = &recent;
    h.modelLock = &modelLock;
    h.commands = &commands;
    h.programFolder = programFolder();
    h.dataFolder = dataFolder();
    // These read the fields when called, so a test can change progressLog or applySucceeded after
    // host() is built.
    h.progressLog = [this] { return progressLog; };
    h.applySucceeded = [this] { return applySucceeded; };
    h.urlFieldText = [] { return QByteArray("http://example.org/members/"); };
    h.logFailure = [this](const QByteArray& detail) {
        std::lock_guard lock(mailMutex);
        loggedFailures.append(detail);
    };
    // Accepts any address with an '@' after its first byte: "a@b" passes, "@b" and "ab" do not.
    h.mailer.checkAddress = [](const QByteArray& a) { return a.contains('@') && a.indexOf('@') > 0; };
    // Returns the first account whose email matches ignoring case. Otherwise found is false and a
    // default TUser comes back.
    h.mailer.findAccount = [](const TUserList& users, const QByteArray& a, bool& found) {
        for (int i = 0; i < users.Count(); ++i)
            if (users.Item(i).email().toLower() == a.toLower()) {
                found = true;
                return users.Item(i);
            }
        found = false;
        return TUser();
    };
    h.mailer.send = [this](const QByteArray& a, const TUser& u) {
        std::lock_guard lock(mailMutex);
        // Recorded under the same mutex as logFailure.
        sentMail.push_back({ a, u.userName() });
    };
    return h;
}

QByteArray TDispatched::header(const QByteArray& name) const
{
    // The first header whose name matches ignoring case wins. An empty value means none matched.
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

TDispatched Dispatch(TRemoteDispatcher& dispatcher, const QByteArray& method, const QByteArray& target,
                     const QByteArray& body, const QByteArray& peer)
{
    THttpRequest request;
    request.method = method;
    request.target = target;
    request.requestLine = method + ' ' + target + " HTTP/1.1";
    request.peerAddress = peer;
    request.body = body;
    // POST bodies are marked as form data.
    if (method == "POST")
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    THttpReply reply;
    QByteArray wire;
    // Collects whatever the dispatcher writes directly, status line and headers included.
    reply.sink = [&](const QByteArray& data) { wire += data; };
    TDispatched out;
    try {
        dispatcher.httpsCommandGet(request, reply);
        out.status = reply.status;
        out.reason = reply.reason;
        out.contentType = reply.contentType;
        out.headers = reply.headers;
        out.written = reply.written();
        // A reply written early holds its headers on the wire, so the body starts after the first
        // "\r\n\r\n". Otherwise the buffered body is used.
        out.body = reply.written() ? wire.mid(wire.indexOf("\r\n\r\n") + 4) : reply.body();
    } catch (const std::exception& e) {
        // Any exception becomes a 500 whose body is the exception's message.
        out.status = 500;
        out.reason = "Internal Server Error";
        out.body = e.what();
        out.written = reply.written();
    }
    return out;
}

} // namespace bramik::test
