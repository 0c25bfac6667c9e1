/*
 * Builds addresses on the maker's site and runs the two tool requests through HttpRequest with
 * fixed User-Agent and Accept headers: HEAD to report on a web server, GET for the external IP. It
 * then turns each reply into report text or an address.
 */
#include "net/NetworkTools.h"

namespace bramik {

QUrl MakerUrl(const QByteArray& base, const char* path)
{
    QByteArray root = base.trimmed();
    while (root.endsWith('/'))
        root.chop(1);
    // StrictMode leaves a malformed result invalid instead of fixing it up.
    return QUrl(QString::fromUtf8(root + path), QUrl::StrictMode);
}

namespace {
THttpClientReply toolRequest(const QUrl& url, const QByteArray& method, int timeoutMs)
{
    THttpClientRequest request;
    request.url = url;
    request.method = method;
    request.userAgent = kToolUserAgent;
    request.accept = kToolAccept;
    request.timeoutMs = timeoutMs;
    return HttpRequest(request);
}
}

THttpClientReply AskWebServer(const QUrl& address, int timeoutMs) { return toolRequest(address, "HEAD", timeoutMs); }

QByteArray WebServerReport(const THttpClientReply& reply)
{
    QByteArray report = reply.statusLine + "\r\n" + reply.header("Server") + "\r\n";
    const QByteArray challenge = reply.header("WWW-Authenticate");
    if (!challenge.isEmpty())
        report += challenge + "\r\n";
    return report;
}

THttpClientReply AskExternalIp(const QUrl& ipEcho, int timeoutMs) { return toolRequest(ipEcho, "GET", timeoutMs); }

TExternalIp ExternalIpFrom(const THttpClientReply& reply)
{
    if (!reply.answered())
        return {{}, reply.error};
    if (!reply.succeeded())
        return {{}, QStringLiteral("The IP address service answered %1.").arg(QString::fromLatin1(reply.statusLine))};
    QByteArray address = reply.body;
    // Only line feeds are removed; a CR or spaces stay.
    address.replace('\n', QByteArray());
    return {address, {}};
}

} // namespace bramik
