// bramik-bench-grid: the users page's account grid holding 100,000 accounts, measured side by side
// with the core work underneath it. Standard output gets one line per figure, as bramik-bench:
//
//   grid_open_100k ours=SECONDS baseline=SECONDS ratio=OURS/BASELINE
//   grid_open_100k_peak_mb value=MB target=120 idle_mb=MB
//   grid_filter_100k ours=... baseline=... ratio=...
//   grid_sort_100k ours=... baseline=... ratio=...
//
// Every run's timings go to standard error. Times are the CPU time of the one thread doing the
// work (user and system): the work is all on that thread and never waits, and unlike the clock on
// the wall, CPU time does not grow when other programs take turns on a shared machine.
//
//   bramik-bench-grid [--folder DIR] [--repeat N]
//
// The window runs on the offscreen platform unless QT_QPA_PLATFORM names another.
#include "BenchSupport.h"
#include "accounts/AccountColumns.h"
#include "accounts/Project.h"
#include "base/Ask.h"
#include "base/Settings.h"
#include "shell/TUserListView.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace bramik;
using namespace bramik::bench;

namespace {

constexpr int kAccounts = 100000;
constexpr double kPeakTargetMb = 120.0;
// The hidden first argument that turns the binary into the child whose peak memory is measured.
constexpr const char* kWindowChildArg = "--window-child";
double cpuSeconds(const std::function<void()>& job)
{
    timespec start {}, end {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    job();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
}

// The users page gets no questions in these runs.
class TNoAsk final : public TAsk {
public:
    int MessageBox(const QString&, const QString&, int) override { die("unexpected question"); }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { die("unexpected input box"); }
    QString OpenFileName(const QString&, const QString&, const QString&) override { die("unexpected dialog"); }
    QString SaveFileName(const QString&, const QString&, const QString&) override { die("unexpected dialog"); }
};

// The users page in a window of the main window's size, shown and painted once.
struct Window {
    TProject project;
    TSettings settings;
    TNoAsk ask;
    TUserListView view { project, settings, ask };
    Window()
    {
        view.resize(720, 420);
        view.show();
        QCoreApplication::processEvents();
    }
    QTableView* lv() const { return view.findChild<QTableView*>(QStringLiteral("lv")); }
    int rows() const { return lv()->model()->rowCount(); }
    // What the operator waits for: the grid drawn with its new rows. The parts' times go to parts.
    void open(const QString& path, double* parts = nullptr)
    {
        double local[3];
        double* t = parts ? parts : local;
        t[0] = cpuSeconds([&] { project.OpenProject(path); });
        t[1] = cpuSeconds([&] { view.refresh(); });
        t[2] = cpuSeconds([&] { view.repaint(); });
    }
};

// The child: opens the project in the window, checks the row count, prints its peak memory in KiB.
// Without a path it only shows the empty window.
int windowChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window window;
    if (argc >= 4) {
        window.open(QFile::decodeName(argv[2]));
        if (window.rows() != std::atoi(argv[3])) {
            std::fprintf(stderr, "window child: %d rows, %s expected\n", window.rows(), argv[3]);
            return 1;
        }
    }
    std::printf("%ld\n", peakKib());
    return 0;
}

void benchOpen(Window& window, const QString& path, int repeat)
{
    TProject alone;
    Timings ours, baseline;
    for (int r = 0; r < repeat; ++r) {
        double parts[3];
        ours.runs.push_back(cpuSeconds([&] { window.open(path, parts); }));
        baseline.runs.push_back(cpuSeconds([&] { alone.OpenProject(path); }));
        std::fprintf(stderr, "  grid_open_100k run %d: ours=%.4f (open %.4f, model reset %.4f, paint %.4f) baseline=%.4f\n",
                     r + 1, ours.runs.back(), parts[0], parts[1], parts[2], baseline.runs.back());
    }
    if (window.rows() != kAccounts || alone.users.Count() != kAccounts)
        die("the window does not show every account");
    printFigure("grid_open_100k", ours, baseline);

    const QByteArray encodedPath = QFile::encodeName(path);
    const double idle = childPeakMb(kWindowChildArg, {});
    const double peak = childPeakMb(kWindowChildArg, { encodedPath, QByteArray::number(kAccounts) });
    std::printf("grid_open_100k_peak_mb value=%.1f target=%.0f idle_mb=%.1f\n", peak, kPeakTargetMb, idle);
    std::fflush(stdout);
}

// The plainest way to the same search result: upper-case each text, look for the upper-cased filter.
std::vector<int> bareFilter(const TUserList& users, const QByteArray& filter)
{
    const QByteArray wanted = UpperAZ(filter);
    std::vector<int> found;
    for (int i = 0; i < users.Count(); ++i)
        if (UpperAZ(users.Item(i).userName()).contains(wanted))
            found.push_back(i);
    return found;
}

void benchFilter(Window& window, int repeat)
{
    const QByteArray filter = "anna";
    window.view.setSearchOn(true);
    QLineEdit* box = window.lv()->horizontalHeader()->findChild<QLineEdit*>(QStringLiteral("filter1"));
    if (!box)
        die("no filter box for the Username column");
    Timings ours, baseline;
    std::vector<int> found;
    for (int r = 0; r < repeat; ++r) {
        box->clear();
        QCoreApplication::processEvents();
        // Typing the last letter of the filter: the command runs on the text change.
        box->setText(QString::fromLatin1(filter.chopped(1)));
        ours.runs.push_back(cpuSeconds([&] { box->setText(QString::fromLatin1(filter)); }));
        const double paint = cpuSeconds([&] { window.view.repaint(); });
        baseline.runs.push_back(cpuSeconds([&] { found = bareFilter(window.project.users, filter); }));
        std::fprintf(stderr, "  grid_filter_100k run %d: ours=%.4f baseline=%.4f (then the repaint %.4f)\n", r + 1,
                     ours.runs.back(), baseline.runs.back(), paint);
    }
    if (!window.view.searchMode() || window.rows() != static_cast<int>(found.size()) || found.empty())
        die("the grid's search result differs from the bare loop's");
    for (int row = 0; row < window.rows(); ++row)
        if (window.lv()->model()->index(row, 1).data().toString().toUtf8()
            != window.project.users.Item(found[static_cast<size_t>(row)]).userName())
            die("the grid's search result differs from the bare loop's");
    printFigure("grid_filter_100k", ours, baseline);
    window.view.setSearchOn(false);
}

void benchSort(Window& window, const std::vector<TUser>& accounts, int repeat)
{
    Timings ours, baseline;
    std::vector<TUser> sorted;
    for (int r = 0; r < repeat; ++r) {
        window.view.sortByColumn(ColAccount); // the next Username click then sorts A to Z
        window.project.users.ReplaceAll(std::vector<TUser>(accounts));
        window.view.refresh();
        ours.runs.push_back(cpuSeconds([&] {
            window.view.sortByColumn(ColUsername);
            window.view.repaint();
        }));
        sorted = accounts;
        baseline.runs.push_back(cpuSeconds([&] { std::stable_sort(sorted.begin(), sorted.end(), AccountOrder(ColUsername)); }));
        std::fprintf(stderr, "  grid_sort_100k run %d: ours=%.4f baseline=%.4f\n", r + 1, ours.runs.back(),
                     baseline.runs.back());
    }
    if (window.view.sortKey() != ColUsername)
        die("the click did not sort by Username");
    for (int i = 0; i < kAccounts; ++i)
        if (window.project.users.Item(i).userName() != sorted[static_cast<size_t>(i)].userName())
            die("the grid's order differs from std::stable_sort's");
    printFigure("grid_sort_100k", ours, baseline);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 2 && std::strcmp(argv[1], kWindowChildArg) == 0)
        return windowChild(argc, argv);

    const TBenchOptions options = ParseBenchOptions(argc, argv, "bramik-bench-grid");
    const QString parent = options.folder;
    const int repeat = options.repeat;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QTemporaryDir folder(parent + QStringLiteral("/bramik-bench-XXXXXX"));
    if (!folder.isValid())
        die("cannot make a temporary folder in " + parent.toStdString());

    try {
        const std::vector<TUser> accounts = makeAccounts(kAccounts);
        const QString path = folder.path() + QStringLiteral("/members.bpj");
        {
            TProject project;
            project.users = listOf(accounts);
            project.SaveProject(path);
        }
        Window window;
        benchOpen(window, path, repeat);
        benchFilter(window, repeat);
        benchSort(window, accounts, repeat);
    } catch (const std::exception& e) {
        die(e.what());
    }
    return 0;
}
