// bramik-bench-remote: the remote management server's "/manager" page under load, side by side
// with a private Apache httpd serving the same assembled page as a static file.
//
//   remote_manager ours=SECONDS baseline=SECONDS ratio=OURS/BASELINE
//
// SECONDS is the time per request with 50 keep-alive connections (best of the runs); details go to
// standard error.
//
//   bramik-bench-remote [--seconds S] [--repeat N] [--connections C] [--threads T] [--soak]
//
// T is the number of server threads (default: as the program uses). --soak runs our server alone
// (e.g. --soak --connections 200 --seconds 30) and prints its rate, errors and resident memory
// before and after:
//
//   remote_manager_soak connections=C seconds=S requests_per_s=R rss_before_mb=M rss_after_mb=M
//
// Any failed request (an error, a status other than 200, a short page) ends the run with exit code 1.
#include "accounts/Project.h"
#include "accounts/RecentProjects.h"
#include "base/Settings.h"
#include "remote/RemoteServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace bramik;
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// The same key goes into the server's settings and into the request target's authkey query, so the
// two must stay equal for the page to be served.
constexpr auto kKey = "Bench-Key-7";

// Every fatal problem leaves through here, with exit code 1.
[[noreturn]] void die(const std::string& why)
{
    std::fprintf(stderr, "bramik-bench-remote: %s\n", why.c_str());
    std::exit(1);
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // A file that cannot be opened, or a write that stores fewer bytes than given, ends the
    // program.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        die("cannot write " + path.toStdString());
}

// Listening on port 0 makes the system pick an unused local port. The probe closes that port when
// it goes out of scope, so httpd can bind it.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        die("no free port");
    return probe.serverPort();
}

// 50 keep-alive clients on one thread, each sending the next GET as soon as a response is in.
struct Load {
    // The state of one keep-alive connection. The buffer persists across reads because it can hold
    // bytes already received past the current response.
    struct Client {
        tcp::socket socket;
        boost::beast::flat_buffer buffer;
        http::request<http::empty_body> request;
        // The response is emplaced anew before each read, so every response is parsed into an
        // empty message.
        std::optional<http::response<http::string_body>> response;
        explicit Client(asio::io_context& ioc) : socket(ioc) {}
    };

    asio::io_context ioc;
    // The clients are held by pointer so the references captured in pending handlers stay valid
    // while the vector grows.
    std::vector<std::unique_ptr<Client>> clients;
    std::string target;
    // Every response body must have exactly this many bytes. Any other size counts as a failed
    // request.
    std::size_t expectedLength = 0;
    long completed = 0;
    long errors = 0;
    // The counting flag limits `completed` to the measured window. The stopping flag ends every
    // request chain and silences the errors that closing the sockets causes.
    bool counting = false;
    bool stopping = false;

    // Each client has one request in flight: write, read, check, then call next again from the
    // read handler. The chain only ends on an error or once stopping is set.
    void next(Client& c)
    {
        if (stopping)
            return;
        http::async_write(c.socket, c.request, [this, &c](boost::system::error_code ec, std::size_t) {
            // An error calls fail and does not call next, so that client stops sending for the
            // rest of the run.
            if (ec)
                return fail("write: " + ec.message());
            c.response.emplace();
            http::async_read(c.socket, c.buffer, *c.response, [this, &c](boost::system::error_code ec, std::size_t) {
                if (ec)
                    return fail("read: " + ec.message());
                if (c.response->result_int() != 200 || c.response->body().size() != expectedLength)
                    return fail("status " + std::to_string(c.response->result_int()) + ", "
                                + std::to_string(c.response->body().size()) + " bytes");
                if (counting)
                    ++completed;
                next(c);
            });
        });
    }
    // Errors after stopping are ignored, because closing the sockets aborts their pending reads
    // and writes. Only the first error's text is printed, but all of them are counted.
    void fail(const std::string& what)
    {
        if (stopping)
            return;
        if (errors++ == 0)
            std::fprintf(stderr, "  first error: %s\n", what.c_str());
    }

    // Requests per second over `seconds` after a short warm-up.
    double run(quint16 port, int connections, double seconds)
    {
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
        for (int i = 0; i < connections; ++i) {
            auto c = std::make_unique<Client>(ioc);
            boost::system::error_code cec;
            // Connecting is synchronous, and each client starts its chain right away. The 500 ms
            // warm-up covers the time until all are connected and running.
            c->socket.connect(endpoint, cec);
            if (cec)
                die("cannot connect to port " + std::to_string(port) + ": " + cec.message());
            // Disabling Nagle's algorithm sends each small request at once instead of waiting to
            // coalesce it.
            c->socket.set_option(tcp::no_delay(true));
            // Version 11 is HTTP/1.1, where connections stay open by default.
            c->request = http::request<http::empty_body>(http::verb::get, target, 11);
            c->request.set(http::field::host, "127.0.0.1");
            next(*c);
            clients.push_back(std::move(c));
        }
        asio::steady_timer timer(ioc);
        timer.expires_after(std::chrono::milliseconds(500));
        // The start time is set again when the warm-up ends. The value given here only matters if
        // the first wait never fires.
        auto start = std::chrono::steady_clock::now();
        timer.async_wait([&](auto) {
            counting = true;
            start = std::chrono::steady_clock::now();
            // The double second count is converted to the clock's own duration. For example, 3.0
            // becomes 3 s.
            timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(seconds)));
            timer.async_wait([&](auto) {
                counting = false;
                // After the measured window, sockets are closed so every pending operation
                // completes with an error. The io_context then runs out of work and run returns.
                stopping = true;
                for (auto& c : clients) {
                    boost::system::error_code ignored;
                    c->socket.close(ignored);
                }
            });
        });
        ioc.run();
        // The elapsed time is taken after run returns, so it includes the closing. For example,
        // 30,000 completed requests over 3.0 s give 10,000 requests per second.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return completed / elapsed;
    }
};

// This process's resident memory (server and load generator together).
double residentMb()
{
    // Reads the VmRSS line, which is in kB, and divides by 1024. For example, "VmRSS: 51200 kB"
    // gives 50.0. It returns -1 if the file cannot be read or the line is absent.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double measure(const char* who, quint16 port, const std::string& target, std::size_t length, int connections,
               double seconds)
{
    // A new Load per measurement gives fresh counters, clients and io_context, so nothing carries
    // over between runs.
    Load load;
    load.target = target;
    load.expectedLength = length;
    const double rate = load.run(port, connections, seconds);
    if (load.errors > 0)
        die(std::string("errors under load from ") + who + ": " + std::to_string(load.errors));
    return rate;
}

// A private httpd (event MPM, keep-alive) serving one folder; stopped by its PID.
class Apache {
public:
    // Writes a minimal httpd.conf under root with its own port, pid file, logs and lock files,
    // then starts httpd and waits until its port accepts a connection.
    Apache(const QString& root, const QString& docs)
        : m_root(root)
    {
        m_port = freePort();
        QByteArray conf;
        const QByteArray r = QFile::encodeName(root);
        conf += "ServerRoot \"" + r + "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" + QByteArray::number(m_port) + "\n";
        conf += "PidFile \"" + r + "/httpd.pid\"\nErrorLog \"" + r + "/error.log\"\nDefaultRuntimeDir \"" + r + "\"\n";
        conf += "Mutex file:" + r + " default\n";
        for (const char* m : { "mpm_event", "authz_core", "mime" })
            conf += QByteArray("LoadModule ") + m + "_module /usr/lib/apache2/modules/mod_" + m + ".so\n";
        // User and Group are only set when this program runs as root. Otherwise httpd keeps the
        // current user.
        if (::geteuid() == 0)
            conf += "User www-data\nGroup www-data\n";
        // All processes from the start and none stopped as spare: a stopped process would end its
        // keep-alive connections in the middle of a run.
        conf += "StartServers 8\nServerLimit 8\nThreadsPerChild 50\nMaxRequestWorkers 400\n"
                "MinSpareThreads 400\nMaxSpareThreads 400\n";
        // In Apache, MaxKeepAliveRequests 0 means no limit, so connections are never closed after
        // a number of requests.
        conf += "KeepAlive On\nMaxKeepAliveRequests 0\nKeepAliveTimeout 30\nTimeout 30\n";
        // With an empty types file, only .html has a content type.
        conf += "TypesConfig /dev/null\nAddType text/html .html\nDocumentRoot \"" + QFile::encodeName(docs) + "\"\n";
        conf += "<Directory />\n  Require all granted\n</Directory>\n";
        writeFile(root + "/httpd.conf", conf);
        // Merged channels let the failure message below show whatever httpd printed.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // The child gets its own process group, so the destructor can kill every httpd process at
        // once. It is also sent SIGTERM if this program dies.
        m_process.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        // -DFOREGROUND keeps httpd as the process QProcess started, so its PID is the one the
        // destructor signals.
        m_process.start("/usr/sbin/apache2", { "-f", root + "/httpd.conf", "-DFOREGROUND" });
        if (!m_process.waitForStarted(20000))
            die("apache2 did not start");
        // This tries up to 200 times, each allowing 100 ms to connect and 50 ms for httpd to exit,
        // which is about 30 s at most. If httpd exits early, the loop stops and the program dies
        // with httpd's output.
        for (int i = 0; i < 200; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(100))
                return;
            if (m_process.waitForFinished(50))
                break;
        }
        die("apache2 did not answer: " + m_process.readAll().toStdString());
    }
    // The main process gets SIGTERM first. If it has not ended after 10 s, the whole process group
    // gets SIGKILL.
    ~Apache()
    {
        const pid_t pid = static_cast<pid_t>(m_process.processId());
        ::kill(pid, SIGTERM);
        if (!m_process.waitForFinished(10000))
            ::kill(-pid, SIGKILL);
    }
    quint16 port() const { return m_port; }

private:
    QString m_root;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    double seconds = 3.0;
    int repeat = 3;
    int connections = 50;
    bool soak = false;
    THttpLimits limits;
    // Options are read in pairs of name and value. --soak has no value, so it steps back one. For
    // example, "--soak --seconds 30" reads --soak at 1, then --seconds at 2 with 30 at 3.
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--soak") {
            soak = true;
            --i;
            continue;
        }
        // A name without a following value ends the program with the usage text.
        if (i + 1 >= argc)
            die("usage: bramik-bench-remote [--seconds S] [--repeat N] [--connections C] [--threads T] [--soak]");
        if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--repeat")
            repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--connections")
            connections = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--threads")
            limits.threads = std::max(1, std::atoi(argv[i + 1]));
        else
            die("usage: bramik-bench-remote [--seconds S] [--repeat N] [--connections C]");
    }

    // mkdtemp replaces the X characters in place, so the array then holds the folder's real name.
    char folderTemplate[] = "/tmp/bramik-bench-remote-XXXXXX";
    if (!::mkdtemp(folderTemplate))
        die("cannot make a temporary folder");
    const QString folder = QString::fromLocal8Bit(folderTemplate);
    ::chmod(folderTemplate, 0755); // httpd's workers read the page as www-data
    const QString program = folder + "/program/", data = folder + "/data/", docs = folder + "/docs";
    for (const QString& f : { program, data, docs, folder + "/httpd" })
        QDir().mkpath(f);
    // The files of the program folder are copied into the private program folder handed to the
    // server.
    for (const QString& name : QDir(QStringLiteral(BRAMIK_PROGRAM_DIR)).entryList(QDir::Files))
        QFile::copy(QStringLiteral(BRAMIK_PROGRAM_DIR) + "/" + name, program + name);

    // Six copies of a one-account project go into the recent list. The page check below looks for
    // the last of them, project5.bpj.
    TProject project;
    TUser u;
    u.setUserName("amy");
    project.users.Append(u);
    TRecentProjects recent(data);
    for (int i = 0; i < 6; ++i) {
        const QString path = folder + QStringLiteral("/project%1.bpj").arg(i);
        project.SaveProject(path);
        recent.AddRecentProject(path);
    }
    std::mutex lock;
    TRemoteHost host;
    host.project = &project;
    host.recent = &recent;
    host.modelLock = &lock;
    host.programFolder = program;
    host.dataFolder = data;
    // With --threads, limits sets the server's thread count. Otherwise the defaults apply.
    TRemoteServer server(host, limits);
    server.setListenAddress("127.0.0.1");
    TSettings settings;
    settings.webAuthKey = kKey;
    // Port 0 lets the server pick its port. server.port() reads it afterwards.
    if (const QString problem = server.startOn(settings, 0); !problem.isEmpty())
        die(problem.toStdString());

    const std::string target = std::string("/manager?authkey=") + kKey;
    // The page as our server assembles it becomes Apache's static file.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    socket.waitForConnected(5000);
    // An HTTP/1.0 request makes the server close the connection after the page. Reading stops at
    // that close or after 5 s without data.
    socket.write(QByteArray("GET ") + target.c_str() + " HTTP/1.0\r\n\r\n");
    QByteArray raw;
    while (socket.waitForReadyRead(5000))
        raw += socket.readAll();
    // The body is whatever follows the first blank line of the response.
    const QByteArray page = raw.mid(raw.indexOf("\r\n\r\n") + 4);
    if (!raw.startsWith("HTTP/1.1 200") || !page.contains("project5.bpj"))
        die("the manager page did not come: " + raw.left(300).toStdString());
    writeFile(docs + "/manager.html", page);
    ::chmod(QFile::encodeName(docs + "/manager.html").constData(), 0644);
    ::chmod(QFile::encodeName(docs).constData(), 0755);
    // This length is the expected body size for both servers, so each response must be exactly the
    // page fetched here.
    const std::size_t length = static_cast<std::size_t>(page.size());
    // In soak mode, a 3-second unmeasured run comes first. The memory is then read just before and
    // just after the real run.
    if (soak) {
        // Our server alone for a long run: no error, and the memory after equals the memory before
        // (measured after a warm-up, so that buffers and thread stacks are in place).
        measure("ours", server.port(), target, length, connections, 3.0);
        const double before = residentMb();
        const double rate = measure("ours", server.port(), target, length, connections, seconds);
        const double after = residentMb();
        std::printf("remote_manager_soak connections=%d seconds=%.0f requests_per_s=%.0f rss_before_mb=%.1f "
                    "rss_after_mb=%.1f\n", connections, seconds, rate, before, after);
        server.stop();
        QDir(folder).removeRecursively();
        return 0;
    }
    // httpd is only started for the comparison, never in soak mode.
    Apache apache(folder + "/httpd", docs);

    std::vector<double> ours, theirs;
    // Each run measures ours and then httpd, stored as seconds per request. For example, 20,000
    // req/s becomes 0.00005.
    for (int i = 0; i < repeat; ++i) {
        ours.push_back(1.0 / measure("ours", server.port(), target, length, connections, seconds));
        theirs.push_back(1.0 / measure("apache", apache.port(), "/manager.html", length, connections, seconds));
        std::fprintf(stderr, "  run %d: ours %.0f req/s, apache %.0f req/s\n", i + 1, 1.0 / ours.back(),
                     1.0 / theirs.back());
    }
    // The lowest time per request is the best run. A ratio below 1 means our server answered
    // faster than httpd.
    const double bestOurs = *std::min_element(ours.begin(), ours.end());
    const double bestTheirs = *std::min_element(theirs.begin(), theirs.end());
    std::printf("remote_manager ours=%.7f baseline=%.7f ratio=%.3f\n", bestOurs, bestTheirs, bestOurs / bestTheirs);
    std::fprintf(stderr, "  remote_manager: %d connections, page %zu bytes, best ours %.0f req/s, best apache %.0f req/s\n",
                 connections, length, 1.0 / bestOurs, 1.0 / bestTheirs);
    server.stop();
    // Removing the folder also removes httpd's configuration, logs and page.
    QDir(folder).removeRecursively();
    return 0;
}
