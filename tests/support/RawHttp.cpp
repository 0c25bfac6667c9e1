/*
 * Builds raw HTTP/1.1 requests, sends one over a fresh loopback connection, and splits the bytes
 * read back into a TRawResponse. RawExchange parses the growing buffer again after each read to
 * see whether the announced body has arrived.
 */
#include "support/RawHttp.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace bramik::test {

QByteArray TRawResponse::header(const QByteArray& name) const
{
    // Each header line still ends in CR, which trimmed() drops. Name matching ignores case and the
    // first matching line wins; a line that starts with a colon never matches.
    for (const QByteArray& line : headers.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

TRawResponse ParseResponse(const QByteArray& raw)
{
    TRawResponse r;
    r.raw = raw;
    const qsizetype lineEnd = raw.indexOf("\r\n");
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    // Without both a status line end and the blank line, or without the HTTP/ prefix, only raw is
    // set and status stays 0.
    if (lineEnd < 0 || headEnd < 0 || !raw.startsWith("HTTP/"))
        return r;
    const QByteArray statusLine = raw.left(lineEnd);
    const qsizetype sp1 = statusLine.indexOf(' ');
    const qsizetype sp2 = statusLine.indexOf(' ', sp1 + 1);
    // For "HTTP/1.1 200 OK", sp1 is 8 and sp2 is 12, so status reads the three bytes from 9 and
    // reason is "OK". With no second space the status runs to the end of the line and reason stays
    // empty.
    r.status = statusLine.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1).toInt();
    r.reason = sp2 < 0 ? QByteArray() : statusLine.mid(sp2 + 1);
    r.headers = raw.mid(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
    r.body = raw.mid(headEnd + 4);
    return r;
}

TRawResponse RawExchange(quint16 port, const QByteArray& request, int timeoutMs, bool untilClosed)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(timeoutMs);
    QByteArray raw;
    // Until the server closes the connection, or the body its Content-Length announces is in.
    auto complete = [&] {
        const TRawResponse head = ParseResponse(raw);
        const QByteArray length = head.header("Content-Length");
        return !untilClosed && head.status != 0 && !length.isEmpty() && head.body.size() >= length.toLongLong();
    };
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired() && !complete()) {
        // The wait never drops below 1 ms, and the deadline check in the loop condition ends the
        // polling.
        if (socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            raw += socket.readAll();
    }
    // Bytes that arrived just before the connection closed are still buffered and are taken here.
    raw += socket.readAll();
    TRawResponse r = ParseResponse(raw);
    r.closed = socket.state() != QAbstractSocket::ConnectedState;
    return r;
}

QByteArray GetRequest(const QByteArray& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

QByteArray PostRequest(const QByteArray& target, const QByteArray& form)
{
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           + QByteArray::number(form.size()) + "\r\n\r\n" + form;
}

} // namespace bramik::test
