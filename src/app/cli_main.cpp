// bramik-cli: the command-line tool on the core, for scripting and cron use.
#include "cli/CliCommands.h"
#include "base/AppFolders.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The arguments' own bytes: Qt's decoded copies would turn bytes that are not UTF-8 into U+FFFD.
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    // As in the program, "debug" in the first argument switches the trace on; here it is an option
    // of its own (such as --debug) and is taken off before the command.
    const QString first = QFile::decodeName(arguments.value(0));
    bramik::TAppFolders folders;
    const bramik::FolderProblem problem = bramik::SettleAppFolders(first, folders);
    if (bramik::TraceWantedBy(first))
        arguments.removeFirst();
    if (problem == bramik::FolderProblem::NoDataLocation) {
        std::fprintf(stderr, "bramik-cli: %s\n", bramik::kNoDataLocationMessage);
        return 1;
    }
    if (problem == bramik::FolderProblem::CannotMakeDataFolder)
        std::fprintf(stderr, "bramik-cli: %s\n", bramik::kCannotMakeDataFolderMessage);

    bramik::TSettings settings;
    try {
        bramik::TIniSettingsStore store;
        settings.load(store);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bramik-cli: %s\n", e.what());
        return 1;
    }
    bramik::TCliContext context { settings };
    return bramik::RunCli(arguments, context);
}
