#pragma once
// Raw HTTP over a socket for tests: the exact bytes go out, the answer is read as it comes.
#include <QByteArray>
#include <QString>

namespace bramik::test {

struct TRawResponse {
    int status = 0; // 0 when no response could be read
    QByteArray reason;
    QByteArray headers; // lines after the status line, each ending CR LF
    QByteArray body;
    QByteArray raw;
    bool closed = false; // the server closed the connection
    QByteArray header(const QByteArray& name) const;
};

// Splits what came off the wire into status, reason, headers and body (everything after the blank line).
TRawResponse ParseResponse(const QByteArray& raw);

// Sends request on a new connection to 127.0.0.1:port and reads until the server closes the
// connection, the body its Content-Length announces is complete (unless untilClosed), or the time
// is up.
TRawResponse RawExchange(quint16 port, const QByteArray& request, int timeoutMs = 10000, bool untilClosed = false);

// "GET target HTTP/1.1" with Host and Connection: close.
QByteArray GetRequest(const QByteArray& target);
// A url-encoded form POST with Connection: close.
QByteArray PostRequest(const QByteArray& target, const QByteArray& form);

} // namespace bramik::test
