// bramik-bench-ftp: the FTP client and the apply against a local FTP server (pyftpdlib on 127.0.0.1),
// side by side with curl doing the same transfer. Standard output gets one line per figure:
//
//   apply_loopback ours=SECONDS baseline=SECONDS ratio=OURS/BASELINE
//   ftp_upload_100k ours=SECONDS baseline=SECONDS ratio=OURS/BASELINE
//   apply_repeat_200 failures=N fd_before=N fd_after=N rss_before_kb=N rss_after_kb=N
//
// Every run's timing goes to standard error.
//
//   bramik-bench-ftp [--repeat N] [--applies N]
#include "accounts/TUserList.h"
#include "base/SafeFileWriter.h"
#include "net/TNMFTP.h"
#include "protection/AccessFile.h"
#include "protection/PasswordFile.h"
#include "publishing/FtpApply.h"
#include "support/FtpServer.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace bramik;
using namespace bramik::bench;

namespace {

constexpr auto kUser = "bench";
constexpr auto kPassword = "bench-pw-1";

// curl storing files into folder of the server over one connection, active mode like ours.
void curlUpload(quint16 port, const QStringList& files, const QString& folder)
{
    QStringList arguments { QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-P"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--user"), QStringLiteral("%1:%2").arg(QLatin1String(kUser), QLatin1String(kPassword)) };
    arguments << QStringLiteral("-T") << (files.size() == 1 ? files[0] : QLatin1Char('{') + files.join(QLatin1Char(',')) + QLatin1Char('}'));
    arguments << QStringLiteral("ftp://127.0.0.1:%1/%2/").arg(port).arg(folder);
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(60000) || curl.exitCode() != 0)
        die("curl failed: " + curl.readAllStandardError().toStdString());
}

int openFileDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int repeat = 7;
    int applies = 200;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--repeat"))
            repeat = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--applies"))
            applies = std::max(1, args[i + 1].toInt());
    }

    QTemporaryDir root;
    QTemporaryDir data;
    if (!root.isValid() || !data.isValid())
        die("no temporary folder");
    QDir(root.path()).mkpath(QStringLiteral("site"));
    QDir(root.path()).mkpath(QStringLiteral("curl"));
    test::TFtpServer server(root.path(), kUser, kPassword);
    QString error;
    if (!server.start(&error))
        die(error.toStdString());
    const QString dataFolder = data.path() + QLatin1Char('/');

    // apply_loopback: a whole apply (temporary files, connect, CWD, two uploads with their renames,
    // QUIT) without the fixed pause, against curl storing the same two files over one connection.
    const TUserList members = listOf(makeAccounts(20));
    TSiteSettings site;
    site[TSiteSettings::FullHostPath] = QFile::encodeName(root.path());
    site[TSiteSettings::FtpPath] = "site";
    site[TSiteSettings::ResourceName] = "Members";
    TApplyJob job;
    job.host = "127.0.0.1";
    job.port = server.port();
    job.user = kUser;
    job.password = kPassword;
    job.path = "site";
    job.accessText = BuildAccessText(site);
    job.users = &members;
    job.makeDirIfNeeded = false;

    TFtpApply apply(dataFolder);
    apply.pauseBeforeDisconnectMs = 0;
    apply.prepare = [&]() -> std::optional<TApplyJob> { return job; };
    if (!apply.Apply()) // also leaves the two temporary files for curl
        die("the first apply failed:\n" + apply.log().join('\n').toStdString());
    const QStringList tempFiles { dataFolder + QLatin1String(kAccessTempName), dataFolder + QLatin1String(kPasswordTempName) };

    Timings ours, baseline;
    for (int i = 0; i < repeat; ++i) {
        ours.runs.push_back(seconds([&] {
            if (!apply.Apply())
                die("an apply failed:\n" + apply.log().join('\n').toStdString());
        }));
        baseline.runs.push_back(seconds([&] { curlUpload(server.port(), tempFiles, QStringLiteral("curl")); }));
        std::fprintf(stderr, "apply_loopback run %d: ours %.4f s, curl %.4f s\n", i + 1, ours.runs.back(), baseline.runs.back());
    }
    printFigure("apply_loopback", ours, baseline);

    // ftp_upload_100k: the password file of 100,000 accounts, one connection each way.
    const QString bigFile = data.filePath(QStringLiteral("htpasswd-100k"));
    WritePasswordFile(listOf(makeAccounts(100000)), bigFile);
    std::fprintf(stderr, "ftp_upload_100k: %lld bytes\n", static_cast<long long>(QFileInfo(bigFile).size()));
    ours.runs.clear();
    baseline.runs.clear();
    for (int i = 0; i < repeat; ++i) {
        ours.runs.push_back(seconds([&] {
            net::TNMFTP ftp;
            ftp.Host = "127.0.0.1";
            ftp.Port = server.port();
            ftp.UserID = kUser;
            ftp.Password = kPassword;
            ftp.Connect();
            ftp.ChangeDir("site");
            ftp.Upload(bigFile, "htpasswd-100k");
            ftp.Disconnect();
        }));
        baseline.runs.push_back(seconds([&] { curlUpload(server.port(), { bigFile }, QStringLiteral("curl")); }));
        std::fprintf(stderr, "ftp_upload_100k run %d: ours %.4f s, curl %.4f s\n", i + 1, ours.runs.back(), baseline.runs.back());
    }
    // The transfer type is ASCII: the server stores the lines with its own line end (LF).
    const QByteArray sent = ReadWholeFile(bigFile);
    const QByteArray stored = ReadWholeFile(root.filePath(QStringLiteral("site/htpasswd-100k")));
    if (stored != QByteArray(sent).replace("\r\n", "\n"))
        die("the uploaded password file differs from the local one");
    printFigure("ftp_upload_100k", ours, baseline);

    // apply_repeat_200: applies in a row on one apply object; descriptors and memory before and after.
    const int fdBefore = openFileDescriptors();
    const long rssBefore = residentKb();
    int failures = 0;
    for (int i = 0; i < applies; ++i) {
        if (!apply.Apply()) {
            ++failures;
            std::fprintf(stderr, "apply %d failed:\n%s\n", i + 1, apply.log().join('\n').constData());
        }
    }
    QCoreApplication::processEvents(); // deleteLater of the last data sockets
    std::printf("apply_repeat_%d failures=%d fd_before=%d fd_after=%d rss_before_kb=%ld rss_after_kb=%ld\n", applies,
                failures, fdBefore, openFileDescriptors(), rssBefore, residentKb());
    return failures == 0 ? 0 : 1;
}
