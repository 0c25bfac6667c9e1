/*
 * Runs the publish command: it reads the project, stops with exit code 1 and a hint naming the set
 * field when an FTP field is missing, settles the data folder for the temporary files, warns of
 * left-out accounts, then runs the headless apply. While the apply runs, a TLogPrinter mirrors its
 * progress log on standard output. The printer holds back the newest line so that text added to it
 * stays on the same printed line. A last flush after the apply prints the line still held.
 */
#include "cli/PublishCommand.h"

#include "accounts/Project.h"
#include "base/AppFolders.h"
#include "base/Settings.h"
#include "cli/CliArguments.h"
#include "cli/CliCommands.h"
#include "cli/HeadlessApply.h"
#include "publishing/FtpApply.h"

#include <QFile>

#include <cstdio>

namespace bramik {

namespace {

// Prints the progress log as it grows: a line goes out once the next one begins, so that the dots
// of a transfer stay on their line.
class TLogPrinter {
public:
    // Each connection has the apply as its context, so Qt drops it when the apply is destroyed.
    TLogPrinter(TFtpApply& apply, std::FILE* out)
        : m_out(out)
    {
        // The held line is complete once another begins, so it is printed before the new one is
        // held.
        QObject::connect(&apply, &TFtpApply::lineAdded, &apply, [this](const QByteArray& line) {
            flush();
            m_pending = line;
        });
        // Text that comes before any line starts a held line of its own.
        QObject::connect(&apply, &TFtpApply::lastLineExtended, &apply,
                         [this](const QByteArray& text) { m_pending = m_pending.value_or(QByteArray()) + text; });
    }
    void flush()
    {
        if (m_pending)
            Print(m_out, *m_pending + "\n", true);
        // Cleared so that a second flush, such as the one after the apply, prints nothing twice.
        m_pending.reset();
    }

private:
    std::FILE* m_out;
    std::optional<QByteArray> m_pending;
};

} // namespace

const TArgumentRules& PublishArgumentRules()
{
    static const TArgumentRules rules { { "--port" }, { "--passive" }, 1, 1 };
    return rules;
}

int RunPublishCommand(const TArguments& args, TCliContext& ctx)
{
    const std::optional<quint16> port = PortOption(args, "--port");

    TProject project;
    project.OpenProject(PathArgument(args.positional[0]));
    // Checked here as well as in RunHeadlessApply so that the message can name the field for the
    // set command; any other field gets "ftp-path".
    if (const auto missing = CheckFtpFields(project.site)) {
        Print(ctx.err, "bramik-cli: " + QByteArray(missing->message) + " (bramik-cli set PROJECT "
                           + (missing->field == TSiteSettings::FtpServer     ? "ftp-server"
                              : missing->field == TSiteSettings::FtpUserName ? "ftp-user"
                              : missing->field == TSiteSettings::FtpPassword ? "ftp-password"
                                                                             : "ftp-path")
                           + " VALUE)\n", true);
        return 1;
    }

    // The temporary files go to the data folder.
    const QString dataFolder = SettleDataFolder(ctx);
    if (dataFolder.isEmpty())
        return 1;
    WarnLeftOut(project.users, ctx);
    // Made by the watch callback, since the apply exists only inside RunHeadlessApply.
    std::optional<TLogPrinter> printer;
    // Without --port the FTP port is 21.
    const bool uploaded = RunHeadlessApply(project, ctx.settings(), dataFolder, { port.value_or(21), args.has("--passive") },
                                           nullptr, [&](TFtpApply& apply) { printer.emplace(apply, ctx.out); });
    // The apply's last line is still held when it returns.
    if (printer)
        printer->flush();
    return uploaded ? 0 : 1;
}

} // namespace bramik
