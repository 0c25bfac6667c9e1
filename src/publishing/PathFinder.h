#pragma once
// The path finder: logs in by FTP, lists the login folder, uploads three small test scripts into the
// web root folder, fetches them through the web server, and derives from a script's answer the full
// host path and the FTP path of the protected folder.
#include "net/TNMFTP.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace bramik {

// The scheme with "://", the host, and "/" ("http://example.com/" for "http://example.com/a/b/").
QByteArray BaseUrl(const QByteArray& url);
// The text after the host from its first "/", or "/" when there is none ("/a/b/" for the URL above).
QByteArray UrlPath(const QByteArray& url);
// The folder names of a Unix-style listing: lines beginning "d", the text after the last blank,
// without "." and "..".
QByteArrayList FolderNames(const QByteArrayList& listing);
// A script's answer cut before its last "/" (its folder); empty when it holds no "/".
QByteArray TestResult(const QByteArray& body);
// The full host path: the test result without the chosen web root folder at its end.
QByteArray FullPathFrom(const QByteArray& testResult, const QByteArray& chosenFolder);
// "/" + chosen folder + the URL path, each "//" then made "/" in one pass.
QByteArray RelativePathFrom(const QByteArray& chosenFolder, const QByteArray& urlPath);

// The program's fetcher for the test scripts: GET over HTTP or HTTPS (redirects followed); an answer
// other than 2xx, or none, throws std::runtime_error naming the address.
QByteArray FetchOverHttp(const QByteArray& url);

class TPathFinder : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimeOutMs = 15000;
    enum Script { Perl, Php, Asp };
    static constexpr std::array<const char*, 3> kScripts { "whereperl.pl", "wherephp.php", "whereasp.asp" };

    // fetch(url) returns the response body; it throws std::exception on failure.
    using Fetch = std::function<QByteArray(const QByteArray& url)>;

    TPathFinder(QString programFolder, Fetch fetch, QObject* parent = nullptr);
    ~TPathFinder() override;

    net::TNMFTP& ftp() { return m_ftp; }

    // Logs in and lists the login folder; returns its folder names. Errors reach the caller.
    QByteArrayList Connect(const QByteArray& host, quint16 port, const QByteArray& user, const QByteArray& password);
    struct TTestRun {
        // Per script (Perl, PHP, ASP): its answer, or "Failed: " and what its fetch met.
        std::array<QByteArray, 3> results;
        // The scripts still on the server, each as "name: reason".
        QByteArrayList notDeleted;
    };
    // Uploads the scripts into chosenFolder (the login folder when empty), fetches every one from
    // baseUrl whatever the others answered, and deletes the scripts it uploaded in every case, an
    // upload that fails included (its error then reaches the caller). Each script left on the server
    // is also reported as a status line.
    TTestRun TestRun(const QByteArray& chosenFolder, const QByteArray& baseUrl);
    // Disconnects, ignoring errors.
    void Close();

signals:
    void statusLine(const QByteArray& line); // for the status memos
    void progress();                        // one step done: the progress label gets a "."

private:
    QByteArrayList deleteScripts(const QByteArrayList& uploaded);

    QString m_programFolder;
    Fetch m_fetch;
    net::TNMFTP m_ftp;
    QByteArrayList m_listing;
};

} // namespace bramik
