#include "cli/CliCommands.h"

#include "accounts/PasswordGenerator.h"
#include "accounts/Project.h"
#include "protection/AccessFile.h"
#include "protection/PasswordFile.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "cli/ServeCommand.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace bramik {

namespace {

// A usage error: the message is printed with the command's usage and the exit code is 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Command {
    const char* usage;
    const char* summary;
    std::function<int(const QByteArrayList&, TCliContext&)> run;
};

void print(std::FILE* to, const QByteArray& text) { std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), to); }

// Arguments stay the bytes the shell passed: account texts are stored as given, and only file
// names are decoded.
QString pathOf(const QByteArray& argument) { return QFile::decodeName(argument); }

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

// Splits arguments into positionals and "--name value" / "--flag" options.
struct Parsed {
    QByteArrayList positional;
    std::map<QByteArray, QByteArray> options;
    bool has(const QByteArray& name) const { return options.count(name) != 0; }
    QByteArray value(const QByteArray& name) const { return has(name) ? options.at(name) : QByteArray(); }
};

Parsed parse(const QByteArrayList& args, const QByteArrayList& valueOptions, const QByteArrayList& flags, int positionals)
{
    Parsed parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray& a = args[i];
        if (a.startsWith("--") && a.size() > 2) {
            if (valueOptions.contains(a)) {
                if (i + 1 >= args.size())
                    throw UsageError((a + " needs a value").toStdString());
                parsed.options[a] = args[++i];
            } else if (flags.contains(a)) {
                parsed.options[a] = QByteArray();
            } else {
                throw UsageError(("unknown option " + a).toStdString());
            }
        } else {
            parsed.positional.append(a);
        }
    }
    if (parsed.positional.size() != positionals)
        throw UsageError("wrong number of arguments");
    return parsed;
}

const std::map<QByteArray, TSiteSettings::Key> kFields {
    { QByteArray("resource-name"), TSiteSettings::ResourceName },
    { QByteArray("url"), TSiteSettings::ResourceURL },
    { QByteArray("ftp-server"), TSiteSettings::FtpServer },
    { QByteArray("ftp-user"), TSiteSettings::FtpUserName },
    { QByteArray("ftp-password"), TSiteSettings::FtpPassword },
    { QByteArray("ftp-path"), TSiteSettings::FtpPath },
    { QByteArray("full-host-path"), TSiteSettings::FullHostPath },
};

int cmdNew(const QByteArrayList& args, TCliContext&)
{
    const Parsed p = parse(args, {}, { QByteArray("--force") }, 1);
    const QString path = pathOf(p.positional[0]);
    // A project file holds accounts: it is never replaced unless asked for.
    if (QFileInfo::exists(path) && !p.has(QByteArray("--force")))
        throw TFileError(path, QStringLiteral("the file exists already (use --force to replace it)"));
    TProject project;
    project.SaveProject(path);
    return 0;
}

int cmdAdd(const QByteArrayList& args, TCliContext& ctx)
{
    const Parsed p = parse(args, { QByteArray("--name"), QByteArray("--email"), QByteArray("--notes") },
                           { QByteArray("--disabled") }, 3);
    const QByteArray userName = p.positional[1];
    if (userName.isEmpty())
        throw UsageError("the user name must not be empty");
    if (userName.startsWith('%'))
        throw UsageError("user names beginning with % are reserved for the project's settings");
    if (userName.contains('\r') || userName.contains('\n'))
        throw UsageError("a user name must not hold a line break");
    QByteArray password = p.positional[2];
    if (password == "-") {
        password = GeneratePassword(ctx.settings.RandomPassFormat);
        if (password.isEmpty())
            throw std::runtime_error("RandomPassFormat is empty, so no password can be generated");
    }

    TProject project;
    project.OpenProject(pathOf(p.positional[0]));
    TUser user;
    user.setUserName(userName);
    user.setPassword(password);
    user.setRealName(p.value(QByteArray("--name")));
    user.setEmail(p.value(QByteArray("--email")));
    user.setNotes(p.value(QByteArray("--notes")));
    user.enabled = !p.has(QByteArray("--disabled"));
    user.created = Now();
    // The password is printed before the account is saved: when it cannot be printed, nothing is
    // added; when the save fails, the exit code says the password belongs to no account.
    print(ctx.out, user.password() + "\n");
    flushOut(ctx);
    project.users.Append(std::move(user));
    project.SaveProject(pathOf(p.positional[0]));
    return 0;
}

int cmdSet(const QByteArrayList& args, TCliContext&)
{
    const Parsed p = parse(args, {}, {}, 3);
    const auto field = kFields.find(p.positional[1]);
    if (field == kFields.end())
        throw UsageError(("unknown field " + p.positional[1]).toStdString());
    TProject project;
    project.OpenProject(pathOf(p.positional[0]));
    project.site[field->second] = p.positional[2];
    project.SaveProject(pathOf(p.positional[0]));
    return 0;
}

int cmdList(const QByteArrayList& args, TCliContext& ctx)
{
    const Parsed p = parse(args, {}, {}, 1);
    TProject project;
    project.OpenProject(pathOf(p.positional[0]));
    QByteArray text;
    for (int i = 0; i < project.users.Count(); ++i) {
        const TUser& u = project.users.Item(i);
        const QDateTime created = FromDayNumber(u.created);
        text += (u.enabled ? "On" : "Off") + QByteArray("\t") + u.userName() + '\t' + u.password() + '\t'
                + u.realName() + '\t' + u.email() + '\t'
                + (created.isValid() ? created.date().toString(Qt::ISODate).toLatin1() : QByteArray()) + '\n';
    }
    print(ctx.out, text);
    return 0;
}

int cmdHtpasswd(const QByteArrayList& args, TCliContext& ctx)
{
    const Parsed p = parse(args, {}, {}, 2);
    TProject project;
    project.OpenProject(pathOf(p.positional[0]));
    const QList<QByteArray> leftOut = WritePasswordFile(project.users, pathOf(p.positional[1]), ctx.settings.useMD5pass);
    for (const QByteArray& name : leftOut)
        print(ctx.err, "bramik-cli: left out of the password file, its user name holds a line break: "
                           + name.toPercentEncoding(" :@") + "\n");
    return 0;
}

int cmdHtaccess(const QByteArrayList& args, TCliContext&)
{
    const Parsed p = parse(args, {}, {}, 2);
    TProject project;
    project.OpenProject(pathOf(p.positional[0]));
    BuildAccessFile(project.site, pathOf(p.positional[1]));
    return 0;
}

int cmdGenpass(const QByteArrayList& args, TCliContext& ctx)
{
    const Parsed p = parse(args, {}, {}, static_cast<int>(std::min<qsizetype>(args.size(), 1)));
    const QByteArray pattern = p.positional.isEmpty() ? ctx.settings.RandomPassFormat : p.positional[0];
    print(ctx.out, GeneratePassword(pattern) + "\n");
    return 0;
}

const std::map<QByteArray, Command>& commands()
{
    static const std::map<QByteArray, Command> table {
        { QByteArray("new"), { "new PROJECT [--force]", "write a project with no accounts and empty settings", cmdNew } },
        { QByteArray("add"),
          { "add PROJECT USER PASSWORD [--name TEXT] [--email TEXT] [--notes TEXT] [--disabled]",
            "append an account (PASSWORD - generates one from RandomPassFormat); prints the password", cmdAdd } },
        { QByteArray("set"),
          { "set PROJECT FIELD VALUE",
            "set a site setting; FIELD is resource-name, url, ftp-server, ftp-user, ftp-password, ftp-path or "
            "full-host-path",
            cmdSet } },
        { QByteArray("list"),
          { "list PROJECT", "one line per account: On/Off, user, password, real name, e-mail, created (tab-separated)",
            cmdList } },
        { QByteArray("htpasswd"), { "htpasswd PROJECT OUTFILE", "write the password file", cmdHtpasswd } },
        { QByteArray("htaccess"), { "htaccess PROJECT OUTFILE", "write the default access file", cmdHtaccess } },
        { QByteArray("genpass"),
          { "genpass [PATTERN]", "print one generated password (PATTERN defaults to RandomPassFormat)", cmdGenpass } },
        { QByteArray("serve"), { kServeUsage, kServeSummary, RunServe } },
    };
    return table;
}

QByteArray overallHelp()
{
    QByteArray text = "usage: bramik-cli COMMAND [ARGUMENTS]\n\nCommands:\n";
    for (const auto& [name, command] : commands())
        text += "  " + QByteArray(command.usage) + "\n      " + command.summary + "\n";
    text += "\nbramik-cli COMMAND --help shows one command's usage.\n";
    return text;
}

// Help is asked for right after the program's or the command's name; later on, "-h" and "--help"
// are arguments like any other (a password may be "-h").
bool wantsHelp(const QByteArrayList& args)
{
    return !args.isEmpty() && (args[0] == "--help" || args[0] == "-h");
}

// A successful exit only when what was printed reached stdout.
int finish(int code, TCliContext& ctx)
{
    try {
        flushOut(ctx);
    } catch (const std::exception& e) {
        print(ctx.err, "bramik-cli: " + QByteArray(e.what()) + "\n");
        return 1;
    }
    return code;
}

} // namespace

int RunCli(const QByteArrayList& arguments, TCliContext& context)
{
    if (arguments.isEmpty()) {
        print(context.err, overallHelp());
        return 2;
    }
    if (wantsHelp(arguments)) {
        print(context.out, overallHelp());
        return finish(0, context);
    }
    const auto found = commands().find(arguments[0]);
    if (found == commands().end()) {
        print(context.err, "bramik-cli: unknown command " + arguments[0] + "\n\n" + overallHelp());
        return 2;
    }
    const Command& command = found->second;
    const QByteArrayList args = arguments.mid(1);
    if (wantsHelp(args)) {
        print(context.out, "usage: bramik-cli " + QByteArray(command.usage) + "\n  " + command.summary + "\n");
        return finish(0, context);
    }
    try {
        return finish(command.run(args, context), context);
    } catch (const UsageError& e) {
        print(context.err, "bramik-cli: " + QByteArray(e.what()) + "\nusage: bramik-cli " + command.usage + "\n");
        return 2;
    } catch (const std::exception& e) {
        print(context.err, "bramik-cli: " + QByteArray(e.what()) + "\n");
        return 1;
    }
}

} // namespace bramik
