// bramik-bench: the core's heavy paths measured side by side with the plainest way to do the same
// work. Standard output gets one line per figure:
//
//   NAME ours=SECONDS baseline=SECONDS ratio=OURS/BASELINE
//   project_100k_open_peak_mb value=MB target=80 idle_mb=MB
//
// Timing details (every run, median and best, the parts of the project figure) go to standard error.
// mail_1k (bench_mail.cpp) starts a local SMTP server and is skipped when it cannot.
//
//   bramik-bench [--folder DIR] [--repeat N]
//
// DIR is where the temporary folder goes (default: the system temporary folder); put it on the
// disk the projects live on, since fsync cost depends on the disk.
#include "accounts/Project.h"
#include "accounts/ProjectFile.h"
#include "accounts/TUserList.h"
#include "protection/PasswordFile.h"
#include "base/SafeFileWriter.h"
#include "BenchTiming.h"
#include "BenchMail.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <crypt.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

extern char** environ;

using namespace bramik;
using namespace bench;

namespace {

constexpr int kAccounts = 100000;
constexpr double kPeakTargetMb = 80.0;
// The hidden first argument that turns the binary into the child whose peak memory is measured.
constexpr const char* kOpenChildArg = "--open-child";

[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "bramik-bench: %s\n", why.c_str());
    std::exit(1);
}

// ---- test data ----------------------------------------------------------------------------------

const char* const kFirstNames[] = {
    "anna", "ben", "carla", "david", "eva", "frank", "greta", "hugo", "ines", "jonas", "karin", "lukas",
    "maria", "nils", "olga", "paul", "rosa", "stefan", "tanja", "uwe", "vera", "walter", "yvonne", "zoe",
};
const char* const kLastNames[] = {
    "adler", "becker", "castillo", "dubois", "eriksson", "fischer", "garcia", "hansen", "ivanova",
    "jensen", "kowalski", "lindqvist", "moreau", "novak", "oconnor", "petrov", "quintero", "rossi",
    "schmidt", "tanaka", "urbanski", "virtanen", "wagner", "yilmaz",
};

// Accounts as a web site would hold them: "first.last" names made unique by a number where
// needed, distinct random 8-character passwords, a real name, an address, and a note on some.
std::vector<TUser> makeAccounts(int count)
{
    constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::mt19937 random(20061123);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
    std::unordered_set<std::string> passwordsSeen;
    std::vector<TUser> users;
    users.reserve(static_cast<size_t>(count));
    const int firsts = static_cast<int>(std::size(kFirstNames));
    const int lasts = static_cast<int>(std::size(kLastNames));
    for (int i = 0; i < count; ++i) {
        const QByteArray first = kFirstNames[i % firsts];
        const QByteArray last = kLastNames[(i / firsts) % lasts];
        const int round = i / (firsts * lasts);
        const QByteArray name = first + '.' + last + (round ? QByteArray::number(round) : QByteArray());
        std::string password;
        do {
            password.clear();
            for (int c = 0; c < 8; ++c)
                password += kAlphabet[pick(random)];
        } while (!passwordsSeen.insert(password).second);

        TUser user;
        user.setUserName(name);
        user.setPassword(QByteArray::fromStdString(password));
        QByteArray realName = first + ' ' + last;
        realName[0] = static_cast<char>(realName[0] - 'a' + 'A');
        realName[first.size() + 1] = static_cast<char>(realName[first.size() + 1] - 'a' + 'A');
        user.setRealName(realName);
        user.setEmail(name + "@example.org");
        if (i % 10 == 0)
            user.setNotes("Member since the spring meeting; renew by invoice " + QByteArray::number(i));
        user.enabled = true;
        user.created = 45000.0 + i / 1000.0;
        users.push_back(std::move(user));
    }
    return users;
}

TUserList listOf(const std::vector<TUser>& accounts)
{
    TUserList list;
    for (const TUser& user : accounts)
        list.Append(user);
    return list;
}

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

// The peak resident memory of this process so far (VmHWM), in KiB.
long peakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Runs this binary again as the open child with the given arguments and returns the child's peak
// resident memory in MiB. The child reports its own VmHWM through a pipe: ru_maxrss is no use here,
// as the kernel carries the parent's peak into a child started with vfork and exec.
double childPeakMb(const std::vector<QByteArray>& arguments)
{
    std::vector<char*> argv { const_cast<char*>("bramik-bench"), const_cast<char*>(kOpenChildArg) };
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        die("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0)
        die("cannot start the open child");
    std::string report;
    char buffer[64];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("the open child failed");
    const long kib = std::atol(report.c_str());
    if (kib <= 0)
        die("the open child reported no peak memory");
    return kib / 1024.0;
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

    const double idle = childPeakMb({});
    const double peak = childPeakMb({ encodedPath, QByteArray::number(kAccounts) });
    std::printf("project_100k_open_peak_mb value=%.1f target=%.0f idle_mb=%.1f\n", peak, kPeakTargetMb, idle);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], kOpenChildArg) == 0)
        return openChild(argc, argv);

    QString parent = QDir::tempPath();
    int repeat = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
            parent = QFile::decodeName(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            die(std::string("unknown argument ") + argv[i] + "; usage: bramik-bench [--folder DIR] [--repeat N]");
    }
    QTemporaryDir folder(parent + QStringLiteral("/bramik-bench-XXXXXX"));
    if (!folder.isValid())
        die("cannot make a temporary folder in " + parent.toStdString());

    try {
        benchPasswordFile(folder.path(), repeat);
        benchProject(folder.path(), repeat);
#ifdef BRAMIK_BENCH_MAIL
        benchMail(repeat);
#else
        std::printf("mail_1k skipped: built without the test helpers (BRAMIK_BUILD_TESTS=OFF)\n");
#endif
    } catch (const std::exception& e) {
        die(e.what());
    }
    return 0;
}
