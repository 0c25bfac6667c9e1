#include "BenchSupport.h"

#include <QDir>

#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_set>

extern char** environ;

namespace bramik::bench {

void die(const std::string& why)
{
    std::fprintf(stderr, "bramik-bench: %s\n", why.c_str());
    std::exit(1);
}

double seconds(const std::function<void()>& job)
{
    const auto start = std::chrono::steady_clock::now();
    job();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Timings::best() const { return *std::min_element(runs.begin(), runs.end()); }

double Timings::median() const
{
    std::vector<double> sorted = runs;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void printFigure(const char* name, const Timings& ours, const Timings& baseline)
{
    // The printed figure is the best run of each side: on a shared two-core machine anything else
    // running only ever adds time, so the fastest run is the closest to the cost of the code itself.
    std::printf("%s ours=%.4f baseline=%.4f ratio=%.3f\n", name, ours.best(), baseline.best(),
                ours.best() / baseline.best());
    std::fflush(stdout);
    std::fprintf(stderr, "  %s: ours median=%.4f, baseline median=%.4f, median ratio=%.3f\n", name, ours.median(),
                 baseline.median(), ours.median() / baseline.median());
}

namespace {

const char* const kFirstNames[] = {
    "anna", "ben", "carla", "david", "eva", "frank", "greta", "hugo", "ines", "jonas", "karin", "lukas",
    "maria", "nils", "olga", "paul", "rosa", "stefan", "tanja", "uwe", "vera", "walter", "yvonne", "zoe",
};
const char* const kLastNames[] = {
    "adler", "becker", "castillo", "dubois", "eriksson", "fischer", "garcia", "hansen", "ivanova",
    "jensen", "kowalski", "lindqvist", "moreau", "novak", "oconnor", "petrov", "quintero", "rossi",
    "schmidt", "tanaka", "urbanski", "virtanen", "wagner", "yilmaz",
};

} // namespace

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

// Runs this binary again with childArgument first, then the given arguments, and returns the child's peak
// resident memory in MiB. The child reports its own VmHWM through a pipe: ru_maxrss is no use here,
// as the kernel carries the parent's peak into a child started with vfork and exec.
double childPeakMb(const char* childArgument, const std::vector<QByteArray>& arguments)
{
    std::vector<char*> argv { const_cast<char*>("bramik-bench"), const_cast<char*>(childArgument) };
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

TBenchOptions ParseBenchOptions(int argc, char** argv, const char* program, bool offerOnly)
{
    TBenchOptions options;
    options.folder = QDir::tempPath();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
            options.folder = QFile::decodeName(argv[++i]);
        else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            options.repeat = std::max(1, std::atoi(argv[++i]));
        else if (offerOnly && std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            options.only = argv[++i];
        else
            die(std::string("unknown argument ") + argv[i] + "; usage: " + program + " [--folder DIR] [--repeat N]"
                + (offerOnly ? " [--only NAME]" : ""));
    }
    return options;
}

} // namespace bramik::bench
