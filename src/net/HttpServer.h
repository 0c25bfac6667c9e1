#pragma once
// A small HTTP/1.x server: protocol only. It reads requests on its own threads, hands each one to a
// handler on a worker thread and writes what the handler replies. It knows nothing of what the
// requests mean.
//
// Limits: the request line and headers together, the body, the time to receive one request and to
// write one reply, and the number of open connections are capped. A request that cannot be parsed
// gets 400 (431 or 413 for one over a size cap) and its connection is closed; the server goes on.
//
// Threads: a few threads of the server's own, each with its connections: it reads their requests,
// runs the handler and writes the replies. A slow handler holds up the connections of its thread
// only. stop() waits for running handlers: a handler must therefore never
// wait for the thread that calls stop() (handlers here take locks; they never wait for the
// user-interface thread, and stop() must not be called while holding such a lock).
#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace bramik {

struct THttpRequest {
    QByteArray requestLine; // the first line exactly as received, without its CR LF
    QByteArray method;
    QByteArray target;      // path and query string as sent
    QByteArray peerAddress; // dotted text
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const; // first of that name, any letter case; empty when none
};

// What a handler sends back. Untouched, it is "200 OK", text/html, no body. write() sends the reply
// at once while the handler goes on; what the handler does afterwards happens after the client has
// its answer. A reply written early ends its connection when the handler returns.
class THttpReply {
public:
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType = "text/html";
    std::vector<std::pair<QByteArray, QByteArray>> headers; // sent after Content-Type

    void setBody(const QByteArray& body);
    bool hasBody() const { return m_hasBody; }
    const QByteArray& body() const { return m_body; }
    void redirect(const QByteArray& location); // status 302 with a Location header

    // "<HTML><BODY><B>" + status + " " + reason + "</B></BODY></HTML>"
    QByteArray defaultBlock() const;

    // Writes the reply now: at the first call the status line, the headers and the body (the default
    // block when none is set), at later calls the body (or the default block) once more. A client that
    // has gone away does not make this fail; written() still turns true.
    void write();
    bool written() const { return m_written; }

    // The bytes of the status line and headers; bodyLength < 0 sends no Content-Length.
    QByteArray head(qint64 bodyLength, bool keepAlive) const;

    // Set by the server: where write() sends bytes.
    std::function<void(const QByteArray&)> sink;
    bool headRequest = false; // HEAD: headers only

private:
    QByteArray m_body;
    bool m_hasBody = false;
    bool m_written = false;
};

using THttpHandler = std::function<void(const THttpRequest&, THttpReply&)>;
// Told once per request after its reply was sent (or failed): for a request log.
using THttpRequestLog = std::function<void(const THttpRequest&, int status)>;

struct THttpLimits {
    std::size_t headerBytes = 16 * 1024;
    std::size_t bodyBytes = 256 * 1024;
    std::chrono::milliseconds requestDeadline { 15000 }; // to receive one request, and to write one reply
    int maxConnections = 256;
    int threads = 4;
};

class THttpServer {
public:
    explicit THttpServer(THttpHandler handler, THttpLimits limits = {});
    ~THttpServer(); // stop()
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    void setRequestLog(THttpRequestLog log); // before start()

    // Listens on address:port ("127.0.0.1", "0.0.0.0"; port 0 picks a free one). A running server is
    // stopped first, so this also changes the port. Throws std::runtime_error when it cannot listen.
    void start(const QByteArray& address, std::uint16_t port);
    // Closes the listener and every connection and waits for running handlers. Safe to call twice.
    void stop();
    bool isRunning() const;
    std::uint16_t port() const; // the bound port while running

    int openConnections() const;

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace bramik
