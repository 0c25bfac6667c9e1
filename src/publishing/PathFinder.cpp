/*
 * Splits the path search into plain text functions and TPathFinder, which drives one FTP session.
 * Connect must run first: it logs in and gathers the list lines that OnListItem delivers into
 * m_listing, and FolderNames picks the folders from them. TestRun then uploads the three scripts
 * into the chosen folder, fetches each through the injected fetch function and deletes what it
 * uploaded. The caller turns a chosen answer into paths with TestResult, FullPathFrom and
 * RelativePathFrom. FTP status and errors, and each finished step, leave as the statusLine and
 * progress signals.
 */
#include "publishing/PathFinder.h"

#include "base/Text.h"
#include "net/HttpClient.h"

#include <stdexcept>

namespace bramik {

QByteArray BaseUrl(const QByteArray& url)
{
    const qsizetype scheme = url.indexOf("://");
    // With no "://" the host starts at 0, so "example.com/a" gives "example.com/"; the slash
    // search starts after the scheme so the scheme's own slashes are skipped.
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    const qsizetype slash = url.indexOf('/', hostStart);
    return (slash < 0 ? url : url.left(slash)) + '/';
}

QByteArray UrlPath(const QByteArray& url)
{
    const qsizetype scheme = url.indexOf("://");
    const qsizetype hostStart = scheme < 0 ? 0 : scheme + 3;
    const qsizetype slash = url.indexOf('/', hostStart);
    return slash < 0 ? QByteArray("/") : url.mid(slash);
}

QByteArrayList FolderNames(const QByteArrayList& listing)
{
    QByteArrayList names;
    for (const QByteArray& line : listing) {
        // Only lines whose permission field marks a directory are taken.
        if (!line.startsWith('d'))
            continue;
        // When the line holds no blank, lastIndexOf gives -1, so the whole line is the name.
        const QByteArray name = line.mid(line.lastIndexOf(' ') + 1);
        if (name != "." && name != "..")
            names.append(name);
    }
    return names;
}

QByteArray TestResult(const QByteArray& body)
{
    const QByteArray text = body.trimmed();
    const qsizetype slash = text.lastIndexOf('/');
    // "/home/u/www/wherephp.php\n" is trimmed, then cut to "/home/u/www".
    return slash < 0 ? QByteArray() : text.left(slash);
}

QByteArray FullPathFrom(const QByteArray& testResult, const QByteArray& chosenFolder)
{
    // Only the last folder of the answer is the web root; the same name elsewhere in the path
    // (/home/www-data/www) belongs to other folders and stays.
    if (chosenFolder.isEmpty() || !testResult.endsWith('/' + chosenFolder))
        return testResult;
    // Matching on "/" plus the name keeps part-names out: "/home/u/mywww" with "www" stays whole,
    // while "/home/u/www" gives "/home/u/" with its trailing slash.
    return testResult.left(testResult.size() - chosenFolder.size());
}

QByteArray RelativePathFrom(const QByteArray& chosenFolder, const QByteArray& urlPath)
{
    // An empty folder gives "/" + "/a/", which the substitution makes "/a/"; "www" with "/a/"
    // gives "/www/a/".
    return SubstituteAll("//", "/", '/' + chosenFolder + urlPath);
}

TPathFinder::TPathFinder(QString programFolder, Fetch fetch, QObject* parent)
    : QObject(parent)
    , m_programFolder(std::move(programFolder))
    , m_fetch(std::move(fetch))
{
    // These are defaults; Connect overwrites the port, and active mode is used for transfers.
    m_ftp.Port = 21;
    m_ftp.TimeOut = kTimeOutMs;
    m_ftp.ReportLevel = 2;
    m_ftp.ParseList = true;
    m_ftp.Passive = false;
    using net::TNMFTP;
    connect(&m_ftp, &TNMFTP::OnStatus, this, [this](QObject*, const QByteArray& text) { emit statusLine(text); });
    connect(&m_ftp, &TNMFTP::OnError, this,
            [this](QObject*, quint16, const QByteArray& text) { emit statusLine(text); });
    connect(&m_ftp, &TNMFTP::OnHostResolved, this, [this](QObject*) { emit progress(); });
    // Connect clears m_listing before each List, so lines of an earlier listing are not mixed in.
    connect(&m_ftp, &TNMFTP::OnListItem, this, [this](const QByteArray& line) {
        m_listing.append(line);
        emit progress();
    });
}

TPathFinder::~TPathFinder() { Close(); }

QByteArrayList TPathFinder::Connect(const QByteArray& host, quint16 port, const QByteArray& user,
                                    const QByteArray& password)
{
    m_ftp.Host = host;
    m_ftp.Port = port;
    m_ftp.UserID = user;
    m_ftp.Password = password;
    m_ftp.Connect();
    emit progress();
    emit statusLine("Connected");
    emit statusLine("Listing directories...");
    m_listing.clear();
    // The folders are read as soon as List returns, so every list line must have arrived through
    // OnListItem by then.
    m_ftp.List();
    emit progress();
    emit statusLine("First list completed");
    return FolderNames(m_listing);
}

TPathFinder::TTestRun TPathFinder::TestRun(const QByteArray& chosenFolder, const QByteArray& baseUrl)
{
    // With no folder chosen the scripts go into the folder the login left the session in.
    if (!chosenFolder.isEmpty())
        m_ftp.ChangeDir(chosenFolder);
    TTestRun run;
    QByteArrayList uploaded;
    try {
        for (const char* script : kScripts) {
            m_ftp.Upload(m_programFolder + QLatin1String(script), script);
            // A script is recorded only after its upload returns, so cleanup deletes only files
            // that reached the server.
            uploaded.append(script);
            emit progress();
            // Comparing the pointers works because script iterates over kScripts itself; only the
            // Perl script is made executable.
            if (script == kScripts[Perl])
                m_ftp.DoCommand("SITE CHMOD 755 " + QByteArray(script));
        }
    } catch (...) {
        deleteScripts(uploaded);
        // The cleanup runs before the upload error is passed on to the caller.
        throw;
    }
    for (size_t i = 0; i < kScripts.size(); ++i) {
        // A script the server will not run (403, 404, 500...) says nothing of the others.
        try {
            run.results[i] = m_fetch(baseUrl + kScripts[i]);
        } catch (const std::exception& e) {
            run.results[i] = "Failed: " + QByteArray(e.what());
            emit statusLine(run.results[i]);
        }
        emit progress();
    }
    run.notDeleted = deleteScripts(uploaded);
    return run;
}

// Deletes each script, going on after a failure; one of them shows the server's folders to anyone
// who asks, so each that stays is reported.
QByteArrayList TPathFinder::deleteScripts(const QByteArrayList& uploaded)
{
    QByteArrayList notDeleted;
    for (const QByteArray& script : uploaded) {
        try {
            m_ftp.Delete(script);
        } catch (const std::exception& e) {
            notDeleted.append(script + ": " + e.what());
            emit statusLine("Could not delete " + script + " from the server: " + e.what());
        }
    }
    return notDeleted;
}

void TPathFinder::Close()
{
    try {
        // Close also runs from the destructor and from the dialog's done, so a failing Disconnect
        // falls back to Close rather than throwing further.
        m_ftp.Disconnect();
    } catch (const std::exception&) {
        m_ftp.Close();
    }
}

QByteArray FetchOverHttp(const QByteArray& url)
{
    const THttpClientReply reply = HttpGet(QUrl::fromEncoded(url));
    // The message carries the server's status line when it answered, or the transport error when
    // it did not.
    if (!reply.succeeded())
        throw std::runtime_error(("GET " + url + " failed: "
                                  + (reply.answered() ? reply.statusLine : reply.error.toUtf8()))
                                     .toStdString());
    return reply.body;
}

} // namespace bramik
