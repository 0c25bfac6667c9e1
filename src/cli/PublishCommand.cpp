#include "cli/PublishCommand.h"

#include "accounts/Project.h"
#include "base/AppFolders.h"
#include "base/Settings.h"
#include "cli/CliCommands.h"
#include "protection/AccessFile.h"
#include "publishing/FtpApply.h"

#include <QFile>

#include <cstdio>

namespace bramik {

namespace {

void print(std::FILE* to, const QByteArray& text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), to);
    std::fflush(to);
}

struct PublishArguments {
    QByteArray project;
    std::optional<quint16> port;
    bool passive = false;
};

// Options may come anywhere before "--"; what follows "--" is positional.
std::optional<PublishArguments> parseArguments(const QByteArrayList& args, QByteArray* problem)
{
    PublishArguments parsed;
    QByteArrayList positional;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        if (optionsEnded || !a.startsWith("--")) {
            positional.append(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "--passive") {
            parsed.passive = true;
        } else if (a == "--port") {
            bool ok = false;
            const uint port = i + 1 < args.size() ? args[i + 1].toUInt(&ok) : 0;
            if (!ok || port < 1 || port > 65535) {
                *problem = "--port needs a number from 1 to 65535";
                return std::nullopt;
            }
            parsed.port = static_cast<quint16>(port);
            ++i;
        } else {
            *problem = "unknown option " + a;
            return std::nullopt;
        }
    }
    if (positional.size() != 1) {
        *problem = "wrong number of arguments";
        return std::nullopt;
    }
    parsed.project = positional[0];
    return parsed;
}

// Prints the progress log as it grows: a line goes out once the next one begins, so that the dots
// of a transfer stay on their line.
class TLogPrinter {
public:
    TLogPrinter(TFtpApply& apply, std::FILE* out)
        : m_out(out)
    {
        QObject::connect(&apply, &TFtpApply::lineAdded, &apply, [this](const QByteArray& line) {
            flush();
            m_pending = line;
        });
        QObject::connect(&apply, &TFtpApply::lastLineExtended, &apply,
                         [this](const QByteArray& text) { m_pending = m_pending.value_or(QByteArray()) + text; });
    }
    void flush()
    {
        if (m_pending)
            print(m_out, *m_pending + "\n");
        m_pending.reset();
    }

private:
    std::FILE* m_out;
    std::optional<QByteArray> m_pending;
};

} // namespace

int RunPublishCommand(const QByteArrayList& args, TCliContext& ctx)
{
    QByteArray problem;
    const std::optional<PublishArguments> parsed = parseArguments(args, &problem);
    if (!parsed) {
        print(ctx.err, "bramik-cli: " + problem + "\nusage: bramik-cli " + kPublishUsage + "\n");
        return 2;
    }

    TProject project;
    project.OpenProject(QFile::decodeName(parsed->project));
    if (const auto missing = CheckFtpFields(project.site)) {
        print(ctx.err, "bramik-cli: " + QByteArray(missing->message) + " (bramik-cli set PROJECT "
                           + (missing->field == TSiteSettings::FtpServer     ? "ftp-server"
                              : missing->field == TSiteSettings::FtpUserName ? "ftp-user"
                              : missing->field == TSiteSettings::FtpPassword ? "ftp-password"
                                                                             : "ftp-path")
                           + " VALUE)\n");
        return 1;
    }

    const QString dataFolder = AppFolders().dataFolder;
    if (dataFolder.isEmpty()) {
        print(ctx.err, "bramik-cli: no data folder for the temporary files\n");
        return 1;
    }
    TFtpApply apply(dataFolder);
    apply.ftp().Passive = parsed->passive;
    apply.prepare = [&]() -> std::optional<TApplyJob> {
        TSiteSettings site = project.site; // the access text normalises the paths of its copy only
        TApplyJob job;
        job.host = site[TSiteSettings::FtpServer];
        job.user = site[TSiteSettings::FtpUserName];
        job.password = site[TSiteSettings::FtpPassword];
        job.path = site[TSiteSettings::FtpPath];
        job.port = parsed->port.value_or(21);
        job.accessText = BuildAccessText(site);
        job.users = &project.users;
        job.useMD5 = ctx.settings.useMD5pass;
        job.makeDirIfNeeded = ctx.settings.makeDirIfNeeded;
        job.url = site[TSiteSettings::ResourceURL];
        return job;
    };
    TLogPrinter printer(apply, ctx.out);
    const bool uploaded = apply.Apply();
    printer.flush();
    return uploaded ? 0 : 1;
}

} // namespace bramik
