// bramik: the desktop program.
#include "base/AppFolders.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"
#include "base/Trace.h"
#include "shell/QtAsk.h"
#include "shell/ShellStyle.h"
#include "shell/SingleInstance.h"
#include "shell/TfrmMain.h"

#include <QApplication>

#include <memory>

// Any failure before the main window exists is shown through TQtAsk without an owner, because
// setOwner is only called once the window is made.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bramik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Bramik"));

    // A second start brings the first to the front and ends; its arguments are not passed on.
    bramik::TSingleInstance instance;
    // Only the first running copy gets past this point. A later start asks that copy to come to
    // the front and exits with 0.
    if (!instance.becomePrimary()) {
        instance.activatePrimary();
        return 0;
    }

    app.setStyle(new bramik::TShellStyle);
    const QString firstArgument = app.arguments().value(1);
    bramik::TQtAsk ask;

    // The tracing switch is set before the folders are settled, so that step can already be
    // traced.
    bramik::setTraceEnabled(bramik::TraceWantedBy(firstArgument));
    bramik::TAppFolders folders;
    switch (bramik::SettleAppFolders(folders)) {
    case bramik::FolderProblem::NoDataLocation:
        ask.MessageBox(QString::fromLatin1(bramik::kNoDataLocationMessage), QStringLiteral("Error"),
                       bramik::MessageFlags::Error);
        // With no data location at all there is nowhere to keep settings, so start-up ends with 1.
        return 1;
    case bramik::FolderProblem::CannotMakeDataFolder:
        ask.MessageBox(QString::fromLatin1(bramik::kCannotMakeDataFolderMessage), QStringLiteral("Error"),
                       bramik::MessageFlags::Error);
        // Unlike the case above, a data folder that could not be made only produces a warning, and
        // start-up carries on.
        break;
    case bramik::FolderProblem::None:
        break;
    }

    std::unique_ptr<bramik::TIniSettingsStore> store;
    try {
        // The store's constructor can throw TFileError; its message already names the file.
        store = std::make_unique<bramik::TIniSettingsStore>();
    } catch (const bramik::TFileError& e) {
        ask.MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Error"), bramik::MessageFlags::Error);
        return 1;
    }
    bramik::TSettings settings;
    settings.load(*store);

    bramik::TfrmMain window(settings, *store, ask, folders);
    ask.setOwner(&window);
    QObject::connect(&instance, &bramik::TSingleInstance::activationRequested, &window,
                     &bramik::TfrmMain::activateFromOtherInstance);
    // The window gets the raw first argument, the same one that chose tracing above.
    window.startUp(firstArgument);
    return app.exec();
}
