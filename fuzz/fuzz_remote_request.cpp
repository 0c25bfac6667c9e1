// libFuzzer target for the remote server's request handling. The input's first line is a request
// target (path and query string); whatever follows is sent as the body of a url-encoded POST (no
// body: a GET). The request goes through httpsCommandGet in-process against a small project, with
// the right key added to half of the inputs so that the routes run. It must hold that:
//
//  - only std::exception leaves the handler (the server's 500), with a message;
//  - the status is one the dispatcher sends: 200, 302, 429 or 500;
//  - a redirect's Location carries no byte that could end or split a header;
//  - no account text is over 255 bytes and no user name holds CR or LF;
//  - no page shows markup that came from the input: "<script" never appears in a body;
//  - no authkey parameter keeps its value in the redacted request line.
//
// A broken rule aborts, so libFuzzer keeps the input.
#include "accounts/Project.h"
#include "accounts/RecentProjects.h"
#include "base/Settings.h"
#include "net/HttpServer.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemoteRequest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

using namespace bramik;

namespace {

constexpr auto kKey = "Fuzz-Key-1";

[[noreturn]] void violated(const char* what, const QByteArray& detail = {})
{
    std::fprintf(stderr, "fuzz_remote_request: %s %s\n", what, detail.constData());
    std::abort();
}

void check(bool holds, const char* what, const QByteArray& detail = {})
{
    if (!holds)
        violated(what, detail);
}

struct World {
    QTemporaryDir dir { (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                        + QStringLiteral("/bramik-fuzz-XXXXXX") };
    QString folder = dir.path() + QStringLiteral("/");
    TProject project;
    TRecentProjects recent { folder };
    std::mutex lock;
    std::unique_ptr<TRemoteDispatcher> dispatcher;

    World()
    {
        const std::pair<const char*, const char*> files[] = {
            { "bramikindexheader.html", "<H>" }, { "bramikindexfooter.html", "<F>" },
            { "bramikauthneeded.html", "AUTH" }, { "bramikprojectview.html", "%%PROJECT1%%|%%PROJECT1LINK%%" },
            { "bramikuseredit.html", "%%REALNAME%%|%%USER%%|%%PASS%%|%%EMAIL%%|%%NOTES%%|%%AUTHKEY%%" },
            { "bramikuseradd.html", "%%AUTHKEY%%" }, { "bramikuploadwait.html", "%%AUTHKEY%%" },
            { "bramikftpresults.html", "%%AUTHKEY%%|%%PROJID%%|%%URL%%|%%FTPLOG%%" },
            { "wait.gif", "G" }, { "email14.png", "E" }, { "success.png", "S" }, { "error.png", "X" },
        };
        for (const auto& [name, text] : files) {
            QFile f(folder + QLatin1String(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(text) < 0)
                violated("cannot write a template");
        }
        reset();
        recent.AddRecentProject(folder + QStringLiteral("p.bpj"));
        TRemoteHost host;
        host.project = &project;
        host.recent = &recent;
        host.modelLock = &lock;
        host.programFolder = folder;
        host.dataFolder = folder;
        host.progressLog = [] { return QByteArrayList { "log <line>" }; };
        host.applySucceeded = [] { return false; };
        host.urlFieldText = [] { return QByteArray("http://x/"); };
        host.mailer.checkAddress = [](const QByteArray& a) { return a.contains('@'); };
        host.mailer.findAccount = [](const TUserList& users, const QByteArray& a, bool& found) {
            found = users.Count() > 0 && users.Item(0).email() == a;
            return found ? users.Item(0) : TUser();
        };
        host.mailer.send = [](const QByteArray&, const TUser&) {};
        // Wrong keys are the point here: no back-off between inputs.
        static TKeyBackoff noBackoff(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        dispatcher = std::make_unique<TRemoteDispatcher>(host, &noBackoff);
        TSettings settings;
        settings.webAuthKey = kKey;
        settings.enableWSsendpass = true;
        settings.smtpServer = "127.0.0.1";
        dispatcher->setSettings(TRemoteSettings::From(settings));
    }

    void reset()
    {
        project.users.Clear();
        TUser u;
        u.setUserName("amy");
        u.setEmail("amy@x.org");
        project.users.Append(u);
        project.SaveProject(folder + QStringLiteral("p.bpj"));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype eol = input.indexOf('\n');
    QByteArray target = eol < 0 ? input : input.left(eol);
    const QByteArray body = eol < 0 ? QByteArray() : input.mid(eol + 1);
    // The HTTP parser lets no space, CR, LF or control byte into a target.
    for (char& c : target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 127)
            c = '_';
    if (!target.startsWith('/'))
        target.prepend('/');
    if (size % 2 == 0)
        target += (target.contains('?') ? "&authkey=" : "?authkey=") + QByteArray(kKey);

    THttpRequest request;
    request.method = body.isEmpty() ? "GET" : "POST";
    request.target = target;
    request.requestLine = request.method + ' ' + target + " HTTP/1.1";
    request.peerAddress = "127.0.0.1";
    request.body = body;
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");

    const QByteArray redacted = RedactedRequestLine(request.requestLine);
    const qsizetype question = redacted.indexOf('?');
    if (question >= 0)
        for (const QByteArray& pair : redacted.mid(question + 1).split('&'))
            if (pair.toLower().startsWith("authkey="))
                check(pair.mid(8).startsWith("*****"), "a key left in a redacted line", redacted);

    THttpReply reply;
    QByteArray wire;
    reply.sink = [&](const QByteArray& bytes) { wire += bytes; };
    try {
        world.dispatcher->httpsCommandGet(request, reply);
    } catch (const std::exception& e) {
        check(e.what()[0] != '\0', "an error without a message");
        reply.status = 500;
    } catch (...) {
        violated("something other than std::exception left the handler");
    }
    const int s = reply.status;
    check(s == 200 || s == 302 || s == 429 || s == 500, "unexpected status", QByteArray::number(s));
    for (const auto& [name, value] : reply.headers)
        if (name == "Location")
            check(!value.contains('\r') && !value.contains('\n') && !value.contains(' '), "a Location that splits", value);
    const QByteArray shown = (reply.body() + wire).toLower();
    check(!shown.contains("<script"), "markup from the input in a page", shown.left(400));

    std::lock_guard lock(world.lock);
    for (int i = 0; i < world.project.users.Count(); ++i) {
        const TUser& u = world.project.users.Item(i);
        for (int f = 0; f < TUser::FieldCount; ++f)
            check(u.text(TUser::Field(f)).size() <= 255, "an account text over 255 bytes");
        check(!u.userName().contains('\r') && !u.userName().contains('\n'), "a user name with a line break", u.userName());
    }
    if (world.project.users.fileName != world.folder + QStringLiteral("p.bpj") || world.project.users.Count() > 40)
        world.reset();
    return 0;
}
