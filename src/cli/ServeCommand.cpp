/*
 * Runs the remote management server in the foreground until SIGINT or SIGTERM. It reads the ports,
 * settles the data folder, opens the project by its absolute path and puts it in the
 * recent-project list. It then wires a TRemoteHost whose callbacks share the project, one mutex
 * and the result of the last publish. A deferred save-and-upload reloads the project when it
 * changed on disk, then runs the headless apply. Signals become one byte on a pipe, and a socket
 * notifier on the pipe quits the Qt event loop outside the handler; afterwards the old handlers
 * come back and the server stops.
 */
#include "cli/ServeCommand.h"

#include "accounts/Project.h"
#include "accounts/RecentProjects.h"
#include "base/AppFolders.h"
#include "base/Settings.h"
#include "cli/CliArguments.h"
#include "cli/CliCommands.h"
#include "cli/HeadlessApply.h"
#include "net/HttpServer.h"
#include "remote/DeferredCommands.h"
#include "remote/PasswordMailer.h"
#include "remote/RemoteRequest.h"
#include "remote/RemoteServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace bramik {

namespace {

// Read and write ends of the pipe from the signal handler to the event loop; -1 while none is
// open.
int g_signalPipe[2] = { -1, -1 };

// Does nothing but write, which POSIX allows in a signal handler; the result is ignored because
// the notifier only needs the pipe to become readable.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

const TArgumentRules& ServeArgumentRules()
{
    static const TArgumentRules rules { { "--port", "--ftp-port" }, { "--passive" }, 1, 1 };
    return rules;
}

int RunServe(const TArguments& args, TCliContext& ctx)
{
    const TSettings& settings = ctx.settings();
    const std::optional<quint16> portOption = PortOption(args, "--port");
    // webServerPort is checked only when no --port was given, since PortOption has already checked
    // the range of an explicit one.
    if (!portOption) {
        const QString problem = WebServerPortProblem(settings.webServerPort);
        if (!problem.isEmpty()) {
            Print(ctx.err, "bramik-cli: " + problem.toLocal8Bit() + "\n", true);
            return 1;
        }
    }
    // For example, with no --port and webServerPort 8080, the server listens on 8080.
    const std::uint16_t port = portOption ? *portOption : static_cast<std::uint16_t>(settings.webServerPort);

    THeadlessApplyOptions ftp;
    ftp.passive = args.has("--passive");
    // Without --ftp-port the default of 21 from THeadlessApplyOptions stays.
    ftp.port = PortOption(args, "--ftp-port").value_or(ftp.port);

    const QString dataFolder = SettleDataFolder(ctx);
    if (dataFolder.isEmpty())
        return 1;
    // Absolute, so that the recent list and the startup line name the file whatever the working
    // directory is.
    const QString path = QFileInfo(PathArgument(args.positional[0])).absoluteFilePath();
    // Shared with the remote server through host.modelLock; saveAndUpload takes it for the whole
    // reload and apply.
    std::mutex modelLock;
    TProject project;
    project.OpenProject(path);
    TRecentProjects recent(dataFolder);
    recent.Load();
    // The served project is the first one the project list offers to open.
    if (!recent.paths().contains(path))
        recent.AddRecentProject(path);

    QByteArrayList lastLog;
    bool lastSuccess = false;
    TDeferredCommands commands(dataFolder);
    // Returns the same log it keeps in lastLog for host.progressLog.
    commands.saveAndUpload = [&] {
        std::lock_guard lock(modelLock);
        // Another program may have changed the project since a request last looked at it.
        try {
            // Reloaded from the project's own file name, so a change made by another command is
            // published too.
            if (project.changedOnDisk())
                project.OpenProject(project.users.fileName);
        } catch (const TFileError& e) {
            Print(ctx.err, "bramik-cli: " + QByteArray(e.what()) + "\n", true);
            lastSuccess = false;
            lastLog = { "The project could not be read, so nothing was published." };
            return lastLog;
        }
        // lastSuccess and lastLog are what host.applySucceeded and host.progressLog report
        // afterwards.
        lastSuccess = RunHeadlessApply(project, settings, dataFolder, ftp, &lastLog);
        return lastLog;
    };

    TRemoteHost host;
    host.project = &project;
    host.recent = &recent;
    host.modelLock = &modelLock;
    host.commands = &commands;
    // Other programs (bramik-cli add, set) change the same file: every remote change is made to
    // the file as it is on disk.
    host.saving = TRemoteSaving::ReadChangeWrite;
    host.programFolder = AppFolders().programFolder;
    host.dataFolder = dataFolder;
    host.progressLog = [&] { return lastLog; };
    host.applySucceeded = [&] { return lastSuccess; };
    host.urlFieldText = [&] { return project.site[TSiteSettings::ResourceURL]; };
    host.mailer = MakePasswordMailer([&settings] { return settings; });

    // Captured by value, so the logging lambdas hold only the stream and not the context.
    std::FILE* log = ctx.err;
    host.logFailure = [log](const QByteArray& detail) { Print(log, "bramik-cli: " + detail + "\n", true); };
    TRemoteServer server(host);
    server.http().setRequestLog([log](const THttpRequest& request, int status) {
        Print(log, request.peerAddress + " \"" + RedactedRequestLine(request.requestLine) + "\" "
                     + QByteArray::number(status) + "\n", true);
    });
    // Started before any signal handler is installed, so a failure here returns with nothing to
    // undo.
    const QString problem = server.startOn(settings, port);
    if (!problem.isEmpty()) {
        Print(ctx.err, "bramik-cli: " + problem.toLocal8Bit() + "\n", true);
        return 1;
    }

    // O_CLOEXEC keeps both pipe ends out of any child process.
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) {
        Print(ctx.err, "bramik-cli: cannot watch for signals\n", true);
        return 1;
    }
    // Fires on the event loop's thread once the handler's byte arrives, which is where quit is
    // called.
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    // Zero-initialised, so no sa_flags are set; the mask is emptied below.
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Saved so that the handlers in place before serve are restored once the loop ends.
    struct sigaction oldInt {}, oldTerm {};
    ::sigaction(SIGINT, &action, &oldInt);
    ::sigaction(SIGTERM, &action, &oldTerm);

    Print(ctx.err, "bramik-cli: serving " + QFile::encodeName(path) + " on port " + QByteArray::number(server.port())
                     + "; stop with Ctrl+C\n", true);
    // Blocks until the notifier quits the loop.
    QCoreApplication::exec();

    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    server.stop();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    // -1 again marks that no pipe is open.
    g_signalPipe[0] = g_signalPipe[1] = -1;
    Print(ctx.err, "bramik-cli: stopped\n", true);
    return 0;
}

} // namespace bramik
