/*
 * Checks the address, then sends one GET or HEAD through a local network manager. It waits in a
 * local event loop that ends on the reply's finish, the time limit, or the thread being told to
 * quit. The reply then becomes status, headers and body, or an error text.
 */
#include "net/HttpClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace bramik {

QByteArray THttpClientReply::header(const QByteArray& name) const
{
    // Returns the first field that matches regardless of case, so "content-type" finds
    // "Content-Type".
    for (const auto& [field, value] : headers)
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

THttpClientReply HttpRequest(const THttpClientRequest& request)
{
    THttpClientReply result;
    const QUrl& url = request.url;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        result.error = QStringLiteral("\"%1\" is not a web address (http:// or https:// and a host name).")
                           .arg(url.toString());
        return result;
    }

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest outgoing(url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    outgoing.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    outgoing.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!request.userAgent.isEmpty())
        outgoing.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    if (!request.accept.isEmpty())
        outgoing.setRawHeader("Accept", request.accept);

    // Any method other than HEAD is sent as GET.
    QNetworkReply* reply = request.method == "HEAD" ? manager.head(outgoing) : manager.get(outgoing);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(request.timeoutMs);
    if (!reply->isFinished())
        loop.exec();

    if (!reply->isFinished()) {
        // An active timer means the loop ended some other way, such as the thread being told to
        // quit. An expired one means the time limit: 2500 ms reads "within 2.5 seconds".
        result.error = limit.isActive()
            ? QStringLiteral("The request to %1 was stopped.").arg(url.toString())
            : QStringLiteral("No answer from %1 within %2 seconds.").arg(url.host()).arg(request.timeoutMs / 1000.0);
        reply->abort();
        delete reply;
        return result;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Any HTTP status counts as an answer, 404 included; the network error text is used only when
    // there is no status.
    if (status.isValid() && status.toInt() > 0) {
        result.status = status.toInt();
        result.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        // Always labelled HTTP/1.1: status 401 with "Unauthorized" gives "HTTP/1.1 401
        // Unauthorized", and an empty reason leaves no trailing space.
        result.statusLine = "HTTP/1.1 " + QByteArray::number(result.status)
                            + (result.reason.isEmpty() ? QByteArray() : ' ' + result.reason);
        result.headers = reply->rawHeaderPairs();
        result.body = reply->readAll();
    } else {
        result.error = reply->errorString();
    }
    delete reply;
    return result;
}

THttpClientReply HttpGet(const QUrl& url, int timeoutMs)
{
    THttpClientRequest request;
    request.url = url;
    request.timeoutMs = timeoutMs;
    return HttpRequest(request);
}

} // namespace bramik
