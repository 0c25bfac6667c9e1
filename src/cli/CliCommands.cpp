#include "cli/CliCommands.h"
#include "cli/PublishCommand.h"

#include "accounts/PasswordGenerator.h"
#include "accounts/Project.h"
#include "accounts/UserNames.h"
#include "base/AppFolders.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "cli/CliArguments.h"
#include "protection/AccessFile.h"
#include "protection/HtpasswdTool.h"
#include "protection/LeftOutNames.h"
#include "protection/PasswordFile.h"
#include "cli/ServeCommand.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bramik {

namespace {

// One command: its usage line, what it does, how its arguments look and the function that runs it.
// A new command is one more function and one more row in commands().
struct Command {
    const char* name;
    const char* usage;
    const char* summary;
    TArgumentRules arguments;
    int (*run)(const TArguments&, TCliContext&);
};

// What a command prints is its result (add prints the only copy of a generated password), so
// output that did not reach stdout fails the command.
void flushOut(TCliContext& ctx)
{
    errno = 0;
    if (std::fflush(ctx.out) != 0 || std::ferror(ctx.out)) {
        const int err = errno;
        throw std::runtime_error("standard output could not be written"
                                 + (err != 0 ? ": " + std::string(std::strerror(err)) : std::string()));
    }
}

const std::vector<std::pair<QByteArray, TSiteSettings::Key>> kFields {
    { "resource-name", TSiteSettings::ResourceName }, { "url", TSiteSettings::ResourceURL },
    { "ftp-server", TSiteSettings::FtpServer },       { "ftp-user", TSiteSettings::FtpUserName },
    { "ftp-password", TSiteSettings::FtpPassword },   { "ftp-path", TSiteSettings::FtpPath },
    { "full-host-path", TSiteSettings::FullHostPath },
};

// The write commands replace a file only when this program could have written it, so that a
// mistyped path (a shell profile, a document) is not turned into a project.
void requireProject(const TProjectContents& read, const QString& path, const TArguments& args)
{
    if (!read.looksLikeProject() && !args.has("--force"))
        throw TFileError(path, QStringLiteral("not a project file (use --force to write it anyway)"));
}

// An output file must not be the project it is made from: writing it would destroy the accounts.
void refuseProjectAsOutput(const TProject& project, const QString& output)
{
    const std::optional<TFileIdentity> out = FileIdentity(output);
    if (out && project.fileIdentity() && out->sameFile(*project.fileIdentity()))
        throw TFileError(output, QStringLiteral("is the project file itself; nothing was written"));
}

// One line from standard input without its line end (LF or CR LF).
QByteArray readPasswordLine(std::FILE* in)
{
    QByteArray line;
    int c = 0;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (std::ferror(in))
        throw std::runtime_error("standard input could not be read: " + std::string(std::strerror(errno)));
    if (c == EOF && line.isEmpty())
        throw std::runtime_error("no password on standard input");
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

int cmdNew(const TArguments& args, TCliContext&)
{
    const QString path = PathArgument(args.positional[0]);
    // A project file holds accounts: it is never replaced unless asked for.
    if (QFileInfo::exists(path) && !args.has("--force"))
        throw TFileError(path, QStringLiteral("the file exists already (use --force to replace it)"));
    TProject project;
    project.SaveProject(path);
    return 0;
}

int cmdAdd(const TArguments& args, TCliContext& ctx)
{
    const QString path = PathArgument(args.positional[0]);
    const QByteArray userName = args.positional[1];
    const bool fromStdin = args.has("--password-stdin");
    if (fromStdin == (args.positional.size() == 3))
        throw TUsageError(fromStdin ? "--password-stdin takes the place of PASSWORD" : "wrong number of arguments");
    if (userName.isEmpty())
        throw TUsageError("the user name must not be empty");
    // Judged on its own first, so that a name no project could take is a usage error before anything
    // is read; against the project's accounts once it has been read.
    if (const auto refusal = UserNameRefusal(TUserList(), userName))
        throw TUsageError(refusal->toStdString());

    QByteArray password = fromStdin ? readPasswordLine(ctx.in) : args.positional[2];
    if (!fromStdin && password == "-") {
        password = GeneratePassword(ctx.settings().RandomPassFormat);
        if (password.isEmpty())
            throw std::runtime_error("RandomPassFormat is empty, so no password can be generated");
    }

    TProject project;
    project.UpdateProject(path, [&](TProject& p, const TProjectContents& read) {
        requireProject(read, path, args);
        if (const auto refusal = UserNameRefusal(p.users, userName))
            throw std::runtime_error(refusal->toStdString());
        TUser user;
        user.setUserName(userName);
        user.setPassword(password);
        user.setRealName(args.value("--name"));
        user.setEmail(args.value("--email"));
        user.setNotes(args.value("--notes"));
        user.enabled = !args.has("--disabled");
        user.created = Now();
        // The password is printed before the account is saved: when it cannot be printed, nothing
        // is added; when the save fails, the exit code says the password belongs to no account.
        Print(ctx.out, user.password() + "\n");
        flushOut(ctx);
        p.users.Append(std::move(user));
    });
    return 0;
}

int cmdSet(const TArguments& args, TCliContext&)
{
    const QString path = PathArgument(args.positional[0]);
    const QByteArray& name = args.positional[1];
    const auto field = std::find_if(kFields.begin(), kFields.end(), [&](const auto& f) { return f.first == name; });
    if (field == kFields.end())
        throw TUsageError(("unknown field " + name).toStdString());
    const QByteArray& value = args.positional[2];
    // Site settings go into the access file and into FTP commands, one per line.
    if (HoldsLineBreak(value))
        throw TUsageError(("the value of " + name + " must not hold a line break").toStdString());
    TProject project;
    project.UpdateProject(path, [&](TProject& p, const TProjectContents& read) {
        requireProject(read, path, args);
        p.site[field->second] = value;
    });
    return 0;
}

int cmdList(const TArguments& args, TCliContext& ctx)
{
    TProject project;
    project.OpenProject(PathArgument(args.positional[0]));
    QByteArray text;
    for (int i = 0; i < project.users.Count(); ++i) {
        const TUser& u = project.users.Item(i);
        const QDateTime created = FromDayNumber(u.created);
        text += (u.enabled ? "On" : "Off") + QByteArray("\t") + BackslashEscaped(u.userName()) + '\t'
                + BackslashEscaped(u.password()) + '\t' + BackslashEscaped(u.realName()) + '\t' + BackslashEscaped(u.email()) + '\t'
                + (created.isValid() ? created.date().toString(Qt::ISODate).toLatin1() : QByteArray()) + '\n';
    }
    Print(ctx.out, text);
    return 0;
}

int cmdHtpasswd(const TArguments& args, TCliContext& ctx)
{
    const QString output = PathArgument(args.positional[1]);
    TProject project;
    project.OpenProject(PathArgument(args.positional[0]));
    refuseProjectAsOutput(project, output);
    const TSettings& settings = ctx.settings();
    THtpasswdTool md5(settings);
    WarnLeftOut(project.users, ctx);
    WritePasswordFile(project.users, output, settings.useMD5pass, &md5);
    return 0;
}

int cmdHtaccess(const TArguments& args, TCliContext&)
{
    const QString output = PathArgument(args.positional[1]);
    TProject project;
    project.OpenProject(PathArgument(args.positional[0]));
    refuseProjectAsOutput(project, output);
    BuildAccessFile(project.site, output);
    return 0;
}

int cmdGenpass(const TArguments& args, TCliContext& ctx)
{
    if (!args.positional.isEmpty() && args.positional[0].isEmpty())
        throw TUsageError("the pattern must not be empty");
    const QByteArray pattern = args.positional.isEmpty() ? ctx.settings().RandomPassFormat : args.positional[0];
    Print(ctx.out, GeneratePassword(pattern) + "\n");
    return 0;
}

const std::vector<Command>& commands()
{
    static const std::vector<Command> table {
        { "add", "add PROJECT USER PASSWORD [--name TEXT] [--email TEXT] [--notes TEXT] [--disabled] [--force]",
          "append an account (PASSWORD - generates one from RandomPassFormat); prints the password.\n"
          "      add PROJECT USER --password-stdin [...] reads the password as one line from standard input",
          { { "--name", "--email", "--notes" }, { "--disabled", "--force", "--password-stdin" }, 2, 3 }, cmdAdd },
        { "genpass", "genpass [PATTERN]", "print one generated password (PATTERN defaults to RandomPassFormat)",
          { {}, {}, 0, 1 }, cmdGenpass },
        { "htaccess", "htaccess PROJECT OUTFILE", "write the default access file", { {}, {}, 2, 2 }, cmdHtaccess },
        { "htpasswd", "htpasswd PROJECT OUTFILE", "write the password file", { {}, {}, 2, 2 }, cmdHtpasswd },
        { "list", "list PROJECT",
          "one line per account: On/Off, user, password, real name, e-mail, created (tab-separated; \\\\, \\t, "
          "\\r and \\n inside a field are escaped)",
          { {}, {}, 1, 1 }, cmdList },
        { "new", "new PROJECT [--force]", "write a project with no accounts and empty settings",
          { {}, { "--force" }, 1, 1 }, cmdNew },
        { "publish", kPublishUsage, kPublishSummary, PublishArgumentRules(), RunPublishCommand },
        { "serve", kServeUsage, kServeSummary, ServeArgumentRules(), RunServe },
        { "set", "set PROJECT FIELD VALUE [--force]",
          "set a site setting; FIELD is resource-name, url, ftp-server, ftp-user, ftp-password, ftp-path or "
          "full-host-path",
          { {}, { "--force" }, 3, 3 }, cmdSet },
    };
    return table;
}

QByteArray overallHelp()
{
    QByteArray text = "usage: bramik-cli COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const Command& command : commands())
        text += "  " + QByteArray(command.usage) + "\n      " + command.summary + "\n";
    text += "\nbramik-cli COMMAND --help shows one command's usage. -- ends the options: later arguments "
            "may begin with --.\nadd and set refuse a file that is not a project unless --force is given.\n";
    return text;
}

// Help is asked for right after the program's or the command's name; later on, "-h" and "--help"
// are arguments like any other (a password may be "-h").
bool wantsHelp(const QByteArrayList& args) { return !args.isEmpty() && (args[0] == "--help" || args[0] == "-h"); }

// A successful exit only when what was printed reached stdout.
int finish(int code, TCliContext& ctx)
{
    try {
        flushOut(ctx);
    } catch (const std::exception& e) {
        Print(ctx.err, "bramik-cli: " + QByteArray(e.what()) + "\n");
        return 1;
    }
    return code;
}

} // namespace

int RunCli(const QByteArrayList& arguments, TCliContext& context)
{
    if (arguments.isEmpty()) {
        Print(context.err, overallHelp());
        return 2;
    }
    if (wantsHelp(arguments)) {
        Print(context.out, overallHelp());
        return finish(0, context);
    }
    const auto found = std::find_if(commands().begin(), commands().end(),
                                    [&](const Command& c) { return arguments[0] == c.name; });
    if (found == commands().end()) {
        Print(context.err, "bramik-cli: unknown command " + arguments[0] + "\n\n" + overallHelp());
        return 2;
    }
    const Command& command = *found;
    const QByteArrayList args = arguments.mid(1);
    if (wantsHelp(args)) {
        Print(context.out, "usage: bramik-cli " + QByteArray(command.usage) + "\n  " + command.summary + "\n");
        return finish(0, context);
    }
    try {
        return finish(command.run(ParseArguments(args, command.arguments), context), context);
    } catch (const TUsageError& e) {
        Print(context.err, "bramik-cli: " + QByteArray(e.what()) + "\nusage: bramik-cli " + command.usage + "\n");
        return 2;
    } catch (const std::exception& e) {
        Print(context.err, "bramik-cli: " + QByteArray(e.what()) + "\n");
        return 1;
    }
}

void Print(std::FILE* to, const QByteArray& text, bool flush)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), to);
    if (flush)
        std::fflush(to);
}

void WarnLeftOut(const TUserList& users, TCliContext& ctx)
{
    const QString warning = LeftOutWarning(users);
    QByteArray text;
    for (const QByteArray& line : SplitLines(warning.toUtf8()))
        if (!line.isEmpty())
            text += "bramik-cli: " + line + "\n";
    Print(ctx.err, text, true);
}

QString SettleDataFolder(TCliContext& ctx)
{
    TAppFolders folders;
    const FolderProblem problem = SettleAppFolders(folders);
    if (problem == FolderProblem::None)
        return folders.dataFolder;
    Print(ctx.err, QByteArray("bramik-cli: ")
                       + (problem == FolderProblem::NoDataLocation ? kNoDataLocationMessage : kCannotMakeDataFolderMessage)
                       + "\n");
    return QString();
}

} // namespace bramik
