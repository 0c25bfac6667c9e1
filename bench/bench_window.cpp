// bramik-bench-window: the main window's account grid with 100,000 accounts, measured side by side
// with the core alone. Standard output gets one line per figure:
//
//   window_open_100k ours=SECONDS baseline=SECONDS ratio=OURS/BASELINE
//   window_open_100k_peak_mb value=MB target=120
//   window_startup_10k value=SECONDS
//
// window_open_100k: File > Open in the window (read, recent list, model reset, first paint) against
// TProject::OpenProject of the same file. The peak is that of a process that starts the window and
// opens the project in it. window_startup_10k: from making the window to its first paint, with a
// last project of 10,000 accounts. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise. Details go to standard error.
//
//   bramik-bench-window [--folder DIR] [--repeat N]
#include "accounts/Project.h"
#include "accounts/RecentProjects.h"
#include "base/AppFolders.h"
#include "base/Ask.h"
#include "base/SettingsStore.h"
#include "BenchSupport.h"
#include "shell/TfrmMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace bramik;
using namespace bramik::bench;

namespace {

constexpr int kAccounts = 100000;
constexpr int kStartupAccounts = 10000;
constexpr double kPeakTargetMb = 120.0;
constexpr const char* kChildArg = "--open-child";

// Answers the open dialog with one path; any question is a fault of the benchmark.
class TFixedAsk final : public TAsk {
public:
    explicit TFixedAsk(QString path) : m_path(std::move(path)) {}
    int MessageBox(const QString& text, const QString&, int) override { die("unexpected question: " + text.toStdString()); }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return std::nullopt; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return m_path; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }

private:
    QString m_path;
};

void writeProject(const QString& path, int count)
{
    TProject project;
    project.users = listOf(makeAccounts(count));
    project.SaveProject(path);
}

// A window on private folders, as the program makes it.
struct TWindowRun {
    explicit TWindowRun(const QString& folder, const QString& answer)
        : store(folder + QStringLiteral("/settings.ini"))
        , ask(answer)
    {
        folders.dataFolder = folder + QStringLiteral("/data/");
        folders.programFolder = folder + QLatin1Char('/');
        QDir().mkpath(folders.dataFolder);
        settings.checkForUpdates = false;
    }
    TIniSettingsStore store;
    TSettings settings;
    TFixedAsk ask;
    TAppFolders folders;
};

double openInWindow(const QString& folder, const QString& path)
{
    TWindowRun run(folder, path);
    TfrmMain window(run.settings, run.store, run.ask, run.folders);
    window.startUp(QString());
    QApplication::processEvents();
    const double taken = seconds([&] {
        window.OpenProject1Click();
        window.repaint();
    });
    if (window.project().users.Count() != kAccounts)
        die("the window did not open the project");
    return taken;
}

int openChild(const QString& folder, const QString& path)
{
    openInWindow(folder, path);
    std::printf("%ld\n", peakKib());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], kChildArg) == 0)
        return openChild(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));

    const TBenchOptions options = ParseBenchOptions(argc, argv, "bramik-bench-window");
    const QString parent = options.folder;
    const int repeat = options.repeat;
    QTemporaryDir folder(parent + QStringLiteral("/bramik-bench-window-XXXXXX"));
    if (!folder.isValid())
        die("cannot make a temporary folder in " + parent.toStdString());

    try {
        const QString path = folder.filePath(QStringLiteral("members.bpj"));
        writeProject(path, kAccounts);
        Timings ours, baseline;
        for (int r = 0; r < repeat; ++r) {
            ours.runs.push_back(openInWindow(folder.path(), path));
            TProject project;
            baseline.runs.push_back(seconds([&] { project.OpenProject(path); }));
            // The File menu's open also writes the recent list (with fsync); shown apart.
            TRecentProjects recent(folder.path() + QStringLiteral("/data/"));
            const double recentWrite = seconds([&] { recent.AddRecentProject(path); });
            std::fprintf(stderr, "  window_open_100k run %d: ours=%.4f baseline=%.4f (recent list write alone %.4f)\n",
                         r + 1, ours.runs.back(), baseline.runs.back(), recentWrite);
        }
        printFigure("window_open_100k", ours, baseline);
        std::printf("window_open_100k_peak_mb value=%.1f target=%.0f\n",
                    childPeakMb(kChildArg, { QFile::encodeName(folder.path()), QFile::encodeName(path) }), kPeakTargetMb);
        std::fflush(stdout);

        const QString small = folder.filePath(QStringLiteral("club.bpj"));
        writeProject(small, kStartupAccounts);
        Timings startups;
        for (int r = 0; r < repeat; ++r) {
            TWindowRun run(folder.path(), QString());
            run.settings.lastFileOpen = QFile::encodeName(small);
            std::unique_ptr<TfrmMain> window;
            startups.runs.push_back(seconds([&] {
                window = std::make_unique<TfrmMain>(run.settings, run.store, run.ask, run.folders);
                window->startUp(QString());
                window->repaint();
            }));
            if (window->project().users.Count() != kStartupAccounts)
                die("the window did not reopen the last project");
        }
        std::printf("window_startup_10k value=%.4f\n", startups.best());
    } catch (const std::exception& e) {
        die(e.what());
    }
    return 0;
}
