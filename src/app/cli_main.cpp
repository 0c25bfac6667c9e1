// bramik-cli: the command-line tool on the core, for scripting and cron use.
#include "cli/CliCommands.h"
#include "base/AppFolders.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"
#include "base/Trace.h"

#include <QCoreApplication>
#include <QFile>

#include <optional>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The arguments' own bytes: Qt's decoded copies would turn bytes that are not UTF-8 into U+FFFD.
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    // As in the program, "debug" in the first argument switches the trace on; here it is an option
    // of its own (such as --debug) and is taken off before the command.
    if (bramik::TraceWantedBy(QFile::decodeName(arguments.value(0)))) {
        bramik::setTraceEnabled(true);
        arguments.removeFirst();
    }

    // Read on first use: no command needs the settings folder to be writable, and a usage error
    // or a command that needs no settings leaves it untouched.
    std::optional<bramik::TSettings> settings;
    bramik::TCliContext context { [&]() -> const bramik::TSettings& {
        if (!settings) {
            bramik::TSettings loaded;
            loaded.load(bramik::TIniSettingsStore());
            settings = loaded;
        }
        return *settings;
    } };
    return bramik::RunCli(arguments, context);
}
