#pragma once
// The requests behind "Get information on web server" and "Get external IP address", and the
// addresses on the maker's web site.
#include "net/HttpClient.h"

#include <QByteArray>
#include <QUrl>

namespace bramik {

inline constexpr auto kToolUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
inline constexpr auto kToolAccept = "text/html, */*";
inline constexpr auto kIpEchoPath = "/scripts/getip.pl";
inline constexpr auto kHomePagePath = "/bramik/index.php";

// base ("https://host" or "https://host/folder/", trailing slashes ignored) followed by path.
QUrl MakerUrl(const QByteArray& base, const char* path);

// HEAD for address with the tools' client.
THttpClientReply AskWebServer(const QUrl& address, int timeoutMs = kHttpTimeoutMs);
// The status line, CR LF, the Server header, CR LF, then the WWW-Authenticate header and CR LF when
// there is one (several received are joined by ", ").
QByteArray WebServerReport(const THttpClientReply& reply);

// GET the IP echo script with the tools' client.
THttpClientReply AskExternalIp(const QUrl& ipEcho, int timeoutMs = kHttpTimeoutMs);
// The address in a successful answer (line feeds removed), or the error for any other.
struct TExternalIp {
    QByteArray address;
    QString error;
};
TExternalIp ExternalIpFrom(const THttpClientReply& reply);

} // namespace bramik
