// bramik-bench: the core's heavy paths measured side by side with the plainest way to do the same
// work. Standard output gets one line per figure:
//
//   NAME ours=SECONDS baseline=SECONDS ratio=OURS/BASELINE
//   project_100k_open_peak_mb value=MB target=80 idle_mb=MB
//   settings_read_1mb ours=SECONDS baseline=SECONDS ratio=OURS/BASELINE   (goal: ours under 0.05)
//
// Timing details (every run, median and best, the parts of the project figure) go to standard error.
// mail_1k (bench_mail.cpp) starts a local SMTP server and is skipped when it cannot.
//
//   bramik-bench [--folder DIR] [--repeat N] [--only NAME]
//
// DIR is where the temporary folder goes (default: the system temporary folder); put it on the
// disk the projects live on, since fsync cost depends on the disk.
#include "accounts/Project.h"
#include "accounts/ProjectFile.h"
#include "accounts/TUserList.h"
#include "protection/HtpasswdTool.h"
#include "protection/PasswordFile.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/SettingsStore.h"
#include "BenchSupport.h"
#include "BenchMail.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
constexpr double kPeakTargetMb = 80.0;
// The hidden first argument that turns the binary into the child whose peak memory is measured.
constexpr const char* kOpenChildArg = "--open-child";


// ---- htpasswd_100k ------------------------------------------------------------------------------

// The plainest single-threaded way to the same hashes: crypt_rn over each password with one work
// area. Returns the hashes joined, so the work cannot be optimised away and can be checked.
std::string bareCryptLoop(const std::vector<std::string>& passwords, crypt_data& data)
{
    std::string joined;
    joined.reserve(passwords.size() * 13);
    for (const std::string& password : passwords) {
        const char* hash = crypt_rn(password.c_str(), "Jq", &data, sizeof data);
        if (!hash || hash[0] == '*')
            die("crypt_rn failed");
        joined += hash;
    }
    return joined;
}

void benchPasswordFile(const QString& folder, int repeat)
{
    const TUserList users = listOf(makeAccounts(kAccounts));
    std::vector<std::string> passwords;
    passwords.reserve(kAccounts);
    for (int i = 0; i < users.Count(); ++i)
        passwords.push_back(users.Item(i).password().toStdString());
    auto data = std::make_unique<crypt_data>();
    const QString target = folder + QStringLiteral("/.htpasswd");

    Timings ours, baseline, textOnly;
    std::string hashes;
    for (int r = 0; r < repeat; ++r) {
        ours.runs.push_back(seconds([&] { WritePasswordFile(users, target); }));
        baseline.runs.push_back(seconds([&] { hashes = bareCryptLoop(passwords, *data); }));
        // The text alone, without writing it: tells the hashing apart from the file's own cost.
        textOnly.runs.push_back(seconds([&] {
            if (PasswordFileText(users).isEmpty())
                die("no password file text");
        }));
        std::fprintf(stderr, "  htpasswd_100k run %d: ours=%.4f baseline=%.4f (text alone %.4f)\n", r + 1,
                     ours.runs.back(), baseline.runs.back(), textOnly.runs.back());
    }

    // Both sides must have done the same work: the file holds exactly the loop's hashes.
    QByteArray expected;
    for (int i = 0; i < users.Count(); ++i)
        expected += users.Item(i).userName() + ':' + QByteArray(hashes.data() + size_t(i) * 13, 13) + "\r\n";
    if (ReadWholeFile(target) != expected)
        die("the password file differs from the hashes of the bare crypt_rn loop");

    printFigure("htpasswd_100k", ours, baseline);
}

// ---- md5_tool_1k --------------------------------------------------------------------------------

constexpr int kMd5Accounts = 1000;
constexpr auto kHtpasswd = "/usr/bin/htpasswd";

// The plainest way to the same file: a shell loop running htpasswd -b once per account.
double shellLoop(const QString& folder, const TUserList& users, const QString& target)
{
    QByteArray list;
    for (int i = 0; i < users.Count(); ++i)
        list += users.Item(i).userName() + ' ' + users.Item(i).password() + '\n';
    const QString listPath = folder + QStringLiteral("/accounts.txt");
    WriteFileSafely(listPath, list, FileAccess::OwnerOnly);
    const QByteArray script = QByteArray("f=\"$1\"; c=-cb\n"
                                         "while read -r u p; do ") + kHtpasswd
                              + " $c \"$f\" \"$u\" \"$p\" 2>/dev/null || exit 1; c=-b; done < \"$2\"\n";
    QFile::remove(target);
    return seconds([&] {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(script), QStringLiteral("sh"),
                                                target, listPath});
        if (!shell.waitForFinished(600000) || shell.exitCode() != 0)
            die("the htpasswd shell loop failed");
    });
}

bool md5Verified(const QString& file, const TUser& user)
{
    QProcess check;
    check.start(QLatin1String(kHtpasswd), {QStringLiteral("-vb"), file, QString::fromUtf8(user.userName()),
                                           QString::fromUtf8(user.password())});
    return check.waitForFinished(10000) && check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

void benchMd5Tool(const QString& folder, int repeat)
{
    const TUserList users = listOf(makeAccounts(kMd5Accounts));
    const QString ourFile = folder + QStringLiteral("/md5.htpasswd");
    const QString loopFile = folder + QStringLiteral("/loop.htpasswd");
    THtpasswdTool tool(QLatin1String(kHtpasswd), HtpasswdRunLimitMs(200));

    Timings ours, baseline;
    for (int r = 0; r < repeat; ++r) {
        ours.runs.push_back(seconds([&] { tool.MakePasswordFile(users, ourFile); }));
        baseline.runs.push_back(shellLoop(folder, users, loopFile));
        std::fprintf(stderr, "  md5_tool_1k run %d: ours=%.4f baseline=%.4f\n", r + 1, ours.runs.back(),
                     baseline.runs.back());
    }

    // Both files hold one line per account, and sampled accounts verify in each.
    for (const QString& file : {ourFile, loopFile}) {
        if (ReadWholeFile(file).count('\n') != kMd5Accounts)
            die("a password file lacks accounts: " + file.toStdString());
        for (int i : {0, kMd5Accounts / 2, kMd5Accounts - 1})
            if (!md5Verified(file, users.Item(i)))
                die("htpasswd -v refused an account in " + file.toStdString());
    }
    printFigure("md5_tool_1k", ours, baseline);
}

// ---- project_100k -------------------------------------------------------------------------------

// The baseline for a save and an open: copying the saved file as plainly as possible, with the
// durability the save gives. Read in 1 MiB blocks, write to a new file in the same folder, fsync,
// rename over the target. withSync false drops the fsync (shown on standard error only).
void copyFile(const QByteArray& from, const QByteArray& to, bool withSync)
{
    const QByteArray temp = to + ".tmp";
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0)
        die("cannot open the files to copy");
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, block.data(), block.size());
        if (got < 0)
            die("read failed");
        if (got == 0)
            break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, block.data() + done, static_cast<size_t>(got - done));
            if (put < 0)
                die("write failed");
            done += put;
        }
    }
    if (withSync && ::fsync(out) != 0)
        die("fsync failed");
    ::close(in);
    if (::close(out) != 0 || ::rename(temp.constData(), to.constData()) != 0)
        die("cannot finish the copy");
}


// The child: opens the project, checks the account count and prints its peak memory in KiB.
// Without a path it only starts, which shows what the process costs before it reads anything.
int openChild(int argc, char** argv)
{
    if (argc >= 4) {
        TProject project;
        project.OpenProject(QFile::decodeName(argv[2]));
        if (project.users.Count() != std::atoi(argv[3])) {
            std::fprintf(stderr, "open child: %d accounts read, %s expected\n", project.users.Count(), argv[3]);
            return 1;
        }
    }
    std::printf("%ld\n", peakKib());
    return 0;
}

void benchProject(const QString& folder, int repeat)
{
    const std::vector<TUser> accounts = makeAccounts(kAccounts);
    const QString path = folder + QStringLiteral("/members.bramik");
    const QByteArray encodedPath = QFile::encodeName(path);
    const QByteArray copyPath = QFile::encodeName(folder + QStringLiteral("/members-copy.bramik"));

    Timings ours, baseline, saves, opens, copiesNoSync;
    for (int r = 0; r < repeat; ++r) {
        // Each save starts from the list as the user would have it: the accounts just typed in.
        TProject project;
        project.users = listOf(accounts);
        project.site[TSiteSettings::ResourceName] = "Members only";
        project.site[TSiteSettings::FtpPassword] = "s3cret!";
        const double save = seconds([&] { project.SaveProject(path); });
        TProject reopened;
        const double open = seconds([&] { reopened.OpenProject(path); });
        if (reopened.users.Count() != kAccounts || reopened.site != project.site)
            die("the project read back differs from the one saved");
        for (int i = 0; i < kAccounts; ++i)
            if (!(reopened.users.Item(i) == accounts[size_t(i)]))
                die("account " + std::to_string(i) + " read back differs from the one saved");
        saves.runs.push_back(save);
        opens.runs.push_back(open);
        ours.runs.push_back(save + open);
        baseline.runs.push_back(seconds([&] { copyFile(encodedPath, copyPath, true); }));
        copiesNoSync.runs.push_back(seconds([&] { copyFile(encodedPath, copyPath, false); }));
        std::fprintf(stderr, "  project_100k run %d: save=%.4f open=%.4f ours=%.4f | copy+fsync=%.4f copy=%.4f\n",
                     r + 1, save, open, ours.runs.back(), baseline.runs.back(), copiesNoSync.runs.back());
    }
    if (ReadWholeFile(path) != ReadWholeFile(QFile::decodeName(copyPath)))
        die("the copy differs from the project file");
    std::fprintf(stderr, "  project_100k: file %lld bytes; best save=%.4f open=%.4f copy without fsync=%.4f\n",
                 static_cast<long long>(QFile(path).size()), saves.best(), opens.best(), copiesNoSync.best());
    printFigure("project_100k", ours, baseline);

    const double idle = childPeakMb(kOpenChildArg, {});
    const double peak = childPeakMb(kOpenChildArg, { encodedPath, QByteArray::number(kAccounts) });
    std::printf("project_100k_open_peak_mb value=%.1f target=%.0f idle_mb=%.1f\n", peak, kPeakTargetMb, idle);
    std::fflush(stdout);
}

} // namespace

// ---- settings file ------------------------------------------------------------------------------

// Reading a 1 MB settings file (26,000 values in four sections, as a file an older version or a
// hand edit grew) and loading the settings from it, against reading the same file and finding its
// line ends. The goal is under 50 ms for ours.
void benchSettings(const QString& folder, int repeat)
{
    const QString path = folder + QStringLiteral("/settings.ini");
    QByteArray text;
    const char* const sections[] = { "General", "Passwords", "Email", "Web Server" };
    for (int s = 0; s < 4; ++s) {
        text += QByteArray("[") + sections[s] + "]\r\n";
        for (int i = 0; i < 6500; ++i)
            text += "value" + QByteArray::number(s * 6500 + i) + "=some text of a setting, kept\r\n";
    }
    text += "[Passwords]\r\nRandomPassFormat=aaAa$a#\r\n";
    WriteFileSafely(path, text, FileAccess::OwnerOnly);
    std::fprintf(stderr, "  settings file: %lld bytes\n", static_cast<long long>(text.size()));

    Timings ours, baseline;
    for (int r = 0; r < repeat; ++r) {
        TSettings settings;
        ours.runs.push_back(seconds([&] { settings.load(TIniSettingsStore(path)); }));
        if (settings.RandomPassFormat != "aaAa$a#")
            die("the settings file was not read back");
        qsizetype lines = 0;
        baseline.runs.push_back(seconds([&] {
            const QByteArray bytes = ReadWholeFile(path);
            for (const char* at = bytes.constData(), *end = at + bytes.size();
                 (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)))); ++at)
                ++lines;
        }));
        if (lines < 26000)
            die("the baseline did not see the lines");
    }
    printFigure("settings_read_1mb", ours, baseline);
}

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], kOpenChildArg) == 0)
        return openChild(argc, argv);

    QCoreApplication app(argc, argv); // the htpasswd runs are awaited in an event loop
    const TBenchOptions options = ParseBenchOptions(argc, argv, "bramik-bench", true);
    const QString parent = options.folder;
    const int repeat = options.repeat;
    QTemporaryDir folder(parent + QStringLiteral("/bramik-bench-XXXXXX"));
    if (!folder.isValid())
        die("cannot make a temporary folder in " + parent.toStdString());

    try {
        if (options.wanted("htpasswd_100k"))
            benchPasswordFile(folder.path(), repeat);
        if (options.wanted("project_100k"))
            benchProject(folder.path(), repeat);
        if (options.wanted("md5_tool_1k"))
            benchMd5Tool(folder.path(), repeat);
        if (options.wanted("settings_read_1mb"))
            benchSettings(folder.path(), repeat);
#ifdef BRAMIK_BENCH_MAIL
        if (options.wanted("mail_1k"))
            benchMail(repeat);
#else
        std::printf("mail_1k skipped: built without the test helpers (BRAMIK_BUILD_TESTS=OFF)\n");
#endif
    } catch (const std::exception& e) {
        die(e.what());
    }
    return 0;
}
