/*
 * Serves HTTP/1.x with Boost.Beast on a pool of io_contexts, one thread each. The acceptor hands
 * each socket to the next context in turn. A connection then loops: it reads one request with
 * Beast's parser, runs the handler synchronously on that context's thread, and writes the reply
 * with deadline-bounded sends on the raw descriptor. Impl is shared by the accept loop, every
 * connection and every thread, and its connection set under connMutex lets stop() shut sockets
 * from another thread. start() builds the listener before any thread runs, and stop() joins the
 * threads before the contexts are destroyed.
 */
#include "net/HttpServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace bramik {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Copies rather than views, since the parser these views point into is replaced for the next
// request.
QByteArray bytes(beast::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Header texts never carry a line break: one would start a header of the client's choosing.
QByteArray oneLine(QByteArray text)
{
    // Each CR or LF becomes one space, so "a\r\nb" turns into "a  b" with the same length.
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    return text;
}

// Writes all of data to fd before the deadline; false when the peer is gone or too slow.
bool sendAll(int fd, const char* data, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    // Each pass either sends some bytes or waits in poll() for room, so a full socket buffer never
    // blocks the thread past the deadline.
    while (size > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT returns EAGAIN
        // instead of blocking.
        const ssize_t sent = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The remaining time is recomputed before each wait, so all partial sends share one
            // deadline. For example, with 10 ms left, poll waits at most 10 ms, and under 1 ms
            // truncates to 0 and ends the send.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p { fd, POLLOUT, 0 };
            // A timeout (0), a poll failure (-1), or an error or hang-up bit on the socket all
            // count as the peer being gone.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return false;
            continue;
        }
        // Any other errno, or a send of 0 bytes, ends the write.
        return false;
    }
    return true;
}

// A complete close-delimited error response whose body is the default block, with an exact
// Content-Length.
QByteArray plainReply(int status, const char* reason)
{
    THttpReply reply;
    reply.status = status;
    reply.reason = reason;
    reply.setBody(reply.defaultBlock());
    return reply.head(reply.body().size(), false) + reply.body();
}

} // namespace

// Arrival order, so among duplicate headers the first one wins.
QByteArray THttpRequest::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}

// m_hasBody tells a set empty body from none: write() sends the default block only when no body
// was set, while handle() sends an empty body.
void THttpReply::setBody(const QByteArray& body)
{
    m_body = body;
    m_hasBody = true;
}

// Appends, so a second call sends two Location headers.
void THttpReply::redirect(const QByteArray& location)
{
    status = 302;
    reason = "Found";
    headers.emplace_back("Location", location);
}

QByteArray THttpReply::defaultBlock() const
{
    // For example, status 404 with reason "Not Found" gives "<HTML><BODY><B>404 Not
    // Found</B></BODY></HTML>".
    return "<HTML><BODY><B>" + QByteArray::number(status) + ' ' + reason + "</B></BODY></HTML>";
}

QByteArray THttpReply::head(qint64 bodyLength, bool keepAlive) const
{
    QByteArray h = "HTTP/1.1 " + QByteArray::number(status) + ' ' + oneLine(reason) + "\r\n";
    h += "Content-Type: " + oneLine(contentType) + "\r\n";
    for (const auto& [name, value] : headers)
        h += oneLine(name) + ": " + oneLine(value) + "\r\n";
    // Without a length, the client can only find the body's end when the connection closes.
    if (bodyLength >= 0)
        h += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    h += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return h;
}

void THttpReply::write()
{
    // The body is chosen on each call, so a later call repeats the whole current body.
    const QByteArray body = m_hasBody ? m_body : defaultBlock();
    QByteArray out;
    // Only the first call sends the head, and it says Connection: close with no length, which is
    // why handle() closes the connection after an early write.
    if (!m_written)
        out = head(-1, false);
    if (!headRequest)
        out += body;
    // Set whether or not the sink succeeds, so a failed send still counts as written.
    m_written = true;
    if (sink)
        sink(out);
}

struct THttpServerConnection;

struct THttpServer::Impl : std::enable_shared_from_this<THttpServer::Impl> {
    THttpHandler handler;
    THttpRequestLog log;
    THttpLimits limits;

    // One context per thread: a connection lives on one of them for its whole life, so its
    // handlers run one at a time without locks, and no thread wakes another for its work.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    // With 4 contexts, accepted sockets go to contexts 0, 1, 2, 3, 0 and so on.
    std::size_t nextContext = 0; // the acceptor's thread only
    std::optional<tcp::acceptor> acceptor;
    // Read without the lock by connection threads. Once stop() clears it, keep-alive loops and the
    // accept loop stop re-arming.
    std::atomic<bool> running { false };
    // Taken from local_endpoint(), so port 0 in start() reports the port the system picked.
    std::uint16_t boundPort = 0;

    std::vector<std::thread> threads;

    // Open connections, so that stop() can end them.
    mutable std::mutex connMutex;
    // A connection enters this set when accepted and leaves it in close(), both under connMutex.
    std::set<THttpServerConnection*> connections;

    void doAccept();
};

// Each pending async operation captures a shared_ptr to the connection. When the last one finishes
// without starting another, the connection is destroyed.
struct THttpServerConnection : std::enable_shared_from_this<THttpServerConnection> {
    THttpServerConnection(std::shared_ptr<THttpServer::Impl> server, tcp::socket socket)
        : server(std::move(server))
        , stream(std::move(socket)) // runs on the context it was accepted on
    {
    }

    // Keeps Impl, and with it the handler, limits and connMutex, alive for the connection's whole
    // life.
    std::shared_ptr<THttpServer::Impl> server;
    beast::tcp_stream stream;
    // Kept across requests, so bytes of a pipelined next request stay buffered for the next read.
    beast::flat_buffer buffer;
    // A Beast parser takes one message, so it is rebuilt, with its limits, for each request.
    std::optional<http::request_parser<http::string_body>> parser;
    QByteArray peer;
    // Makes close() idempotent. It is reached from onRead, replyAndClose, handle and the
    // destructor.
    bool closed = false; // guarded by server->connMutex

    int fd() { return stream.socket().native_handle(); }

    void start()
    {
        // If the peer has already gone, peer stays empty; the read that follows then fails and
        // closes the connection.
        boost::system::error_code ec;
        const auto endpoint = stream.socket().remote_endpoint(ec);
        if (!ec)
            peer = QByteArray::fromStdString(endpoint.address().to_string());
        readRequest();
    }

    void readRequest()
    {
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(server->limits.headerBytes));
        parser->body_limit(server->limits.bodyBytes);
        // One timer covers the request line, headers and body together, so trickling bytes cannot
        // stretch the read past requestDeadline.
        stream.expires_after(server->limits.requestDeadline);
        http::async_read(stream, buffer, *parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
    }

    void onRead(beast::error_code ec)
    {
        if (ec) {
            // Size caps get their own status, and other errors in Beast's HTTP category get 400. A
            // close between or inside a request (end_of_stream, partial_message) and socket errors
            // such as a timeout get no reply.
            if (ec == http::error::header_limit)
                replyAndClose(plainReply(431, "Request Header Fields Too Large"));
            else if (ec == http::error::body_limit)
                replyAndClose(plainReply(413, "Payload Too Large"));
            else if (ec.category() == beast::error_code(http::error::end_of_stream).category() && ec != http::error::end_of_stream
                     && ec != http::error::partial_message)
                replyAndClose(plainReply(400, "Bad Request"));
            else
                close(); // the client went away or took too long
            return;
        }
        // The handler's writes are bounded by handle()'s own deadline instead.
        stream.expires_never();
        auto& msg = parser->get();
        auto request = std::make_shared<THttpRequest>();
        request->method = bytes(msg.method_string());
        request->target = bytes(msg.target());
        // The parser takes exactly "METHOD SP TARGET SP HTTP/d.d", so this is the line as received.
        request->requestLine = request->method + ' ' + request->target + " HTTP/"
                               + QByteArray::number(msg.version() / 10) + '.' + QByteArray::number(msg.version() % 10);
        request->peerAddress = peer;
        for (const auto& field : msg)
            request->headers.emplace_back(bytes(field.name_string()), bytes(field.value()));
        request->body = QByteArray::fromStdString(msg.body());
        // keep_alive() follows the version default (on for 1.1, off for 1.0) unless a Connection
        // header overrides it.
        const bool keepAlive = msg.keep_alive();
        const auto verb = msg.method();
        // Any other method gets 501, and the handler is not called.
        if (verb != http::verb::get && verb != http::verb::post && verb != http::verb::head) {
            replyAndClose(plainReply(501, "Not Implemented"));
            return;
        }
        handle(*request, keepAlive, verb == http::verb::head);
    }

    // Runs the handler and writes its reply on the connection's own thread.
    void handle(const THttpRequest& request, bool keepAlive, bool head)
    {
        // One deadline covers every byte the handler and the final reply send.
        const auto deadline = std::chrono::steady_clock::now() + server->limits.requestDeadline;
        // After one failed send, later sink calls send nothing, so a vanished client costs no
        // further waits.
        bool sinkOk = true;
        THttpReply reply;
        reply.headRequest = head;
        // The reference capture is valid because the sink is used only during this call.
        reply.sink = [&](const QByteArray& data) {
            if (sinkOk)
                sinkOk = sendAll(fd(), data.constData(), static_cast<std::size_t>(data.size()), deadline);
        };
        try {
            server->handler(request, reply);
        } catch (const std::exception& e) {
            // Nothing has been sent yet, so the reply becomes a 500 carrying the exception text
            // and keeping the handler's headers; it is sent below like any reply.
            if (!reply.written()) {
                THttpReply failure;
                failure.status = 500;
                failure.reason = "Internal Server Error";
                // Plain text: the message may quote what the client sent.
                failure.contentType = "text/plain; charset=utf-8";
                failure.headers = reply.headers;
                failure.setBody(QByteArray(e.what()));
                reply = failure;
                // The copied failure has no headRequest flag and no sink. The flag is set again;
                // no sink is needed because sendAll sends it below.
                reply.headRequest = head;
            } else {
                // Headers have already gone out, so the exception text is appended to the body
                // stream.
                reply.sink(QByteArray(e.what()));
            }
        }
        if (!reply.written()) {
            const QByteArray body = reply.hasBody() ? reply.body() : QByteArray();
            // For HEAD, Content-Length still gives the body's size, though no body follows.
            // Keep-alive is announced only while the server runs.
            QByteArray out = reply.head(body.size(), keepAlive && server->running);
            if (!head)
                out += body;
            sinkOk = sendAll(fd(), out.constData(), static_cast<std::size_t>(out.size()), deadline);
        } else {
            // After write() the head promised Connection: close and gave no length, so the
            // connection must end.
            keepAlive = false;
        }
        // Logs the final status, for example 500 after an exception that came before any write.
        if (server->log)
            server->log(request, reply.status);
        if (keepAlive && sinkOk && server->running)
            readRequest();
        else
            close();
    }

    void replyAndClose(const QByteArray& text)
    {
        auto data = std::make_shared<QByteArray>(text);
        // A short fixed deadline keeps a client that does not read from holding the connection
        // open for an error reply.
        stream.expires_after(std::chrono::seconds(2));
        asio::async_write(stream, asio::buffer(data->constData(), static_cast<std::size_t>(data->size())),
                          [self = shared_from_this(), data](beast::error_code, std::size_t) { self->close(); });
    }

    void close()
    {
        // Under connMutex, stop() never sees a connection being removed or its socket being
        // closed.
        std::lock_guard lock(server->connMutex);
        if (closed)
            return;
        closed = true;
        server->connections.erase(this);
        boost::system::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream.socket().close(ec);
    }

    // Covers paths that never called close(), so the set never keeps a pointer to a destroyed
    // connection.
    ~THttpServerConnection() { close(); }
};

void THttpServer::Impl::doAccept()
{
    // The socket is created on the chosen context, so all its I/O runs on that context's thread.
    asio::io_context& home = *contexts[nextContext++ % contexts.size()];
    acceptor->async_accept(home, [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
        // Other accept errors while running are skipped, and the loop re-arms below.
        if (ec) {
            if (ec == asio::error::operation_aborted || !self->running)
                return;
        } else {
            bool full = false;
            std::shared_ptr<THttpServerConnection> connection;
            {
                std::lock_guard lock(self->connMutex);
                // Check and insert share one lock, so with maxConnections open the next client is
                // refused.
                full = static_cast<int>(self->connections.size()) >= self->limits.maxConnections;
                if (!full) {
                    connection = std::make_shared<THttpServerConnection>(self, std::move(socket));
                    self->connections.insert(connection.get());
                }
            }
            if (full) {
                // One try to say why, then the connection ends.
                static const QByteArray busy = plainReply(503, "Service Unavailable");
                ::send(socket.native_handle(), busy.constData(), static_cast<std::size_t>(busy.size()),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                connection->start();
            }
        }
        // Exactly one accept is outstanding while running.
        if (self->running)
            self->doAccept();
    });
}

THttpServer::THttpServer(THttpHandler handler, THttpLimits limits)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->handler = std::move(handler);
    m_impl->limits = limits;
}

THttpServer::~THttpServer() { stop(); }

// Written without a lock, so it belongs before start(), while no thread runs.
void THttpServer::setRequestLog(THttpRequestLog log) { m_impl->log = std::move(log); }

void THttpServer::start(const QByteArray& address, std::uint16_t port)
{
    // Stopping first clears old threads and contexts, so start() on a running server moves it to
    // the new address and port.
    stop();
    Impl& d = *m_impl;
    // At least one context, even when limits.threads is 0 or negative. The hint 1 tells Asio each
    // context runs on one thread.
    for (int i = 0; i < std::max(1, d.limits.threads); ++i)
        d.contexts.push_back(std::make_unique<asio::io_context>(1));
    try {
        const tcp::endpoint endpoint(asio::ip::make_address(address.toStdString()), port);
        // The acceptor lives on context 0, so accept completions and doAccept run on that thread.
        d.acceptor.emplace(*d.contexts[0]);
        d.acceptor->open(endpoint.protocol());
        // Lets a restart bind a port whose old connections linger in TIME_WAIT.
        d.acceptor->set_option(asio::socket_base::reuse_address(true));
        d.acceptor->bind(endpoint);
        d.acceptor->listen(asio::socket_base::max_listen_connections);
        d.boundPort = d.acceptor->local_endpoint().port();
    } catch (const std::exception& e) {
        // On failure the contexts are dropped as well, so a later stop() finds nothing to do.
        d.acceptor.reset();
        d.contexts.clear();
        throw std::runtime_error("Cannot listen on " + address.toStdString() + ":" + std::to_string(port) + ": "
                                 + e.what());
    }
    // Set before the accept loop and the threads start, since both stop re-arming once it reads
    // false.
    d.running = true;
    d.doAccept();
    for (auto& context : d.contexts) {
        // Each context keeps running while it has no connection.
        d.threads.emplace_back([impl = m_impl, c = context.get()] {
            auto guard = asio::make_work_guard(*c);
            c->run();
        });
    }
}

void THttpServer::stop()
{
    Impl& d = *m_impl;
    // No contexts means never started or already stopped, so a second stop() and the destructor do
    // nothing.
    if (d.contexts.empty())
        return;
    d.running = false;
    // Closed on the acceptor's own thread, because Asio objects must not be used from two threads
    // at once. Closing aborts the pending accept.
    asio::post(d.acceptor->get_executor(), [impl = m_impl] {
        boost::system::error_code ec;
        impl->acceptor->close(ec);
    });
    {
        // Wakes handlers blocked writing and readers waiting for a request.
        std::lock_guard lock(d.connMutex);
        // shutdown, not close: the descriptor stays owned by its connection, while blocked reads
        // and sends on it return at once.
        for (THttpServerConnection* c : d.connections)
            ::shutdown(c->fd(), SHUT_RDWR);
    }
    // Handlers still running end soon: their writes fail on the shut sockets.
    for (auto& context : d.contexts)
        context->stop();
    for (std::thread& t : d.threads)
        t.join();
    d.threads.clear();
    d.acceptor.reset();
    // Destroying a context destroys its queued handlers and the connection pointers they hold,
    // whose destructors close the sockets.
    d.contexts.clear(); // ends the connections still waiting in them
    d.boundPort = 0;
}

bool THttpServer::isRunning() const { return m_impl->running; }

std::uint16_t THttpServer::port() const { return m_impl->boundPort; }

int THttpServer::openConnections() const
{
    std::lock_guard lock(m_impl->connMutex);
    return static_cast<int>(m_impl->connections.size());
}

} // namespace bramik
