#pragma once
// A plain blocking HTTP(S) client: one request, awaited in a local event loop so that the calling
// thread keeps handling its events (a window stays responsive), with an overall time limit.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace bramik {

inline constexpr int kHttpTimeoutMs = 10000;

// The answer to one request. Every HTTP answer counts, 401 and 404 included; error is set only when
// there was none (no connection, time limit, TLS failure, bad address).
struct THttpClientReply {
    int status = 0;                                  // 0 when there was no answer
    QByteArray reason;                               // "Unauthorized"
    QByteArray statusLine;                           // "HTTP/1.1 401 Unauthorized"
    QList<QPair<QByteArray, QByteArray>> headers;    // as received; repeated fields joined by ", "
    QByteArray body;
    QString error;

    bool answered() const { return status != 0; }
    bool succeeded() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray& name) const; // any case; empty when missing
};

struct THttpClientRequest {
    QUrl url;                  // http or https
    QByteArray method = "GET"; // GET or HEAD
    QByteArray userAgent;      // empty: Qt's own
    QByteArray accept;         // empty: none sent
    int timeoutMs = kHttpTimeoutMs;
};

// Sends the request without a proxy, follows redirects (never from https to http), and waits for
// the whole answer up to the time limit. Ends early, with an error, when the thread's event loops
// are told to quit.
THttpClientReply HttpRequest(const THttpClientRequest& request);
THttpClientReply HttpGet(const QUrl& url, int timeoutMs = kHttpTimeoutMs);

} // namespace bramik
