#pragma once
// The program folder (beside the executable), the data folder (per user) and the trace switch,
// settled once at start-up before anything else is touched.
#include <QString>

namespace bramik {

struct TAppFolders {
    QString programFolder; // ends with "/"
    QString dataFolder;    // ends with "/"
};

enum class FolderProblem { None, NoDataLocation, CannotMakeDataFolder };

inline constexpr auto kNoDataLocationMessage = "Could not find MyDocuments folder location.";
inline constexpr auto kCannotMakeDataFolderMessage = "Could not make AppData folder.";

// True when the first command-line argument holds "debug" (letter case counting).
bool TraceWantedBy(const QString& firstArgument);

// The program folder for an executable in executableFolder: that folder itself when the program's
// files lie beside it (the build tree), else <prefix>/share/bramik/ when it exists (an executable
// installed in <prefix>/bin). Ends with "/".
QString ProgramFolderFor(const QString& executableFolder);

// The per-user data folder: the platform's data location followed by "Bramik/". Empty when the
// platform supplies no data location.
QString DataFolderLocation();

// Settles both folders (a QCoreApplication must exist). Creates the data folder (one level,
// owner-only) when it is missing. The returned problem tells the caller what to show; the folders
// are filled whenever a location exists.
FolderProblem SettleAppFolders(TAppFolders& folders);

// The folders settled at start-up; empty before SettleAppFolders ran.
const TAppFolders& AppFolders();

} // namespace bramik
