/*
 * Serves each request of the remote management server. httpsCommandGet adds the privacy headers
 * and turns an exception from serve() into a plain-text failure reply. serve() answers the images
 * without a key, refuses addresses under back-off, and compares the key. It then runs the matching
 * routes under the model lock, on the model thread when one is set. TKeyBackoff counts wrong keys
 * per peer address under its own mutex, and each request reads one copy of the settings.
 */
#include "remote/RemoteDispatcher.h"

#include "accounts/Project.h"
#include "base/SafeFileWriter.h"
#include "base/Settings.h"
#include "base/Trace.h"
#include "net/HttpServer.h"
#include "remote/ModelThread.h"
#include "remote/RemoteKey.h"
#include "remote/RemotePages.h"
#include "remote/RemoteRequest.h"
#include "remote/RemoteRoutes.h"

#include <QFile>

#include <array>

namespace bramik {

namespace {

struct TImage {
    const char* name;
    const char* contentType;
};
// Any request line that contains one of these names gets that file, before the key is checked.
constexpr std::array<TImage, 4> kImages { {
    { "wait.gif", "image/gif" },
    { "email14.png", "image/png" },
    { "success.png", "image/png" },
    { "error.png", "image/png" },
} };

QByteArray basicUserName(const THttpRequest& request)
{
    const QByteArray auth = request.header("Authorization").trimmed();
    if (!auth.toLower().startsWith("basic "))
        return {};
    // mid(6) skips "basic ". The part before the first colon is returned, so "user:pw" yields
    // "user", and a pair without a colon comes back whole.
    const QByteArray pair = QByteArray::fromBase64(auth.mid(6).trimmed());
    const qsizetype colon = pair.indexOf(':');
    return colon < 0 ? pair : pair.left(colon);
}

constexpr std::size_t kMaxBackoffEntries = 4096;

// The key travels in every link: no page may pass it on or be kept.
void addPrivacyHeaders(THttpReply& reply)
{
    reply.headers.emplace_back("Referrer-Policy", "no-referrer");
    reply.headers.emplace_back("Cache-Control", "no-store");
}

QByteArray reasonFor(int status)
{
    // Only 400 and 409 have their own reason phrases; every other status gets the 500 phrase.
    switch (status) {
    case 400: return "Bad Request";
    case 409: return "Conflict";
    default: return "Internal Server Error";
    }
}

inline constexpr auto kRequestFailedError = "The request failed; the server's log tells why.";

} // namespace

TRemoteSettings TRemoteSettings::From(const TSettings& settings)
{
    TRemoteSettings s;
    s.webAuthKey = settings.webAuthKey;
    s.enableWSsendpass = settings.enableWSsendpass;
    s.smtpServer = settings.smtpServer;
    return s;
}

TKeyBackoff::TKeyBackoff(std::chrono::milliseconds firstPause, std::chrono::milliseconds longestPause)
    : m_first(firstPause)
    , m_longest(longestPause)
{
}

std::chrono::milliseconds TKeyBackoff::waitFor(const QByteArray& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(address);
    if (found == m_entries.end() || found->second.until <= now)
        return std::chrono::milliseconds(0);
    // Rounded up, so 0.4 ms left reads as 1 ms and not as zero, which would let the address try
    // early.
    return std::chrono::ceil<std::chrono::milliseconds>(found->second.until - now);
}

void TKeyBackoff::failed(const QByteArray& address, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    // Room is made only when a new address would pass the cap; an address already counted never
    // forces eviction.
    if (m_entries.size() >= kMaxBackoffEntries && !m_entries.count(address)) {
        // Addresses that are not held back right now are forgotten first.
        std::erase_if(m_entries, [&](const auto& e) { return e.second.until <= now; });
        // When every entry is still held back, the first in the map's key order is erased to make
        // room.
        if (m_entries.size() >= kMaxBackoffEntries)
            m_entries.erase(m_entries.begin());
    }
    Entry& e = m_entries[address];
    ++e.failures;
    // With the defaults (five free attempts, 1 s first pause, 5 min longest), failures 1 to 4 set
    // no pause. The 5th waits 1 s, the 6th 2 s and the 7th 4 s. From the 14th, 512 s is cut to 300
    // s. Capping the doublings at 20 keeps the shift in range.
    if (e.failures >= kFreeAttempts) {
        const int doublings = std::min(e.failures - kFreeAttempts, 20);
        const auto pause = std::min<std::chrono::milliseconds>(m_first * (1LL << doublings), m_longest);
        e.until = now + pause;
    }
}

void TKeyBackoff::succeeded(const QByteArray& address)
{
    std::lock_guard lock(m_mutex);
    // A right key forgets the whole count, so the free attempts start over.
    m_entries.erase(address);
}

TRemoteDispatcher::TRemoteDispatcher(TRemoteHost host, TKeyBackoff* backoff)
    : m_host(std::move(host))
    , m_backoff(backoff ? backoff : &m_ownBackoff)
{
}

void TRemoteDispatcher::setSettings(const TRemoteSettings& settings)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings = settings;
}

TRemoteSettings TRemoteDispatcher::settings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

void TRemoteDispatcher::httpsCommandGet(const THttpRequest& request, THttpReply& reply)
{
    // Set before serve() so that successful pages carry them too; fail() builds a new reply and
    // adds them again.
    addPrivacyHeaders(reply);
    try {
        serve(request, reply);
    } catch (const TRemoteError& e) {
        fail(reply, e.status(), e.what(), e.detail());
    } catch (const std::exception& e) {
        fail(reply, 500, kRequestFailedError, e.what());
    }
}

void TRemoteDispatcher::logDetail(const QByteArray& detail)
{
    if (detail.isEmpty())
        return;
    trace(QString::fromLocal8Bit(detail));
    if (m_host.logFailure)
        m_host.logFailure(detail);
}

void TRemoteDispatcher::fail(THttpReply& reply, int status, const QByteArray& text, const QByteArray& detail)
{
    logDetail(detail);
    // When the reply reports itself written, its status and headers are not replaced; the text is
    // only passed to its sink.
    if (reply.written()) {
        reply.sink(text);
        return;
    }
    THttpReply failure;
    failure.status = status;
    failure.reason = reasonFor(status);
    // Plain text: the message may quote what the client sent.
    failure.contentType = "text/plain; charset=utf-8";
    addPrivacyHeaders(failure);
    failure.setBody(text);
    // The failure keeps the original's sink and head-request flag, so it goes out the same way the
    // original would have.
    failure.sink = reply.sink;
    failure.headRequest = reply.headRequest;
    reply = failure;
}

// bramik-cli serve shows the project as it is on disk: another program may have changed it.
void TRemoteDispatcher::followFile()
{
    TProject& project = *m_host.project;
    // An untitled project has no file to follow; a saved one is read again only when
    // changedOnDisk() reports a change.
    if (project.users.fileName == kUntitled || !project.changedOnDisk())
        return;
    try {
        project.OpenProject(project.users.fileName);
    } catch (const TFileError& e) {
        // The requests go on with the project as last read; a change then fails on its own.
        logDetail(e.what());
    }
}

void TRemoteDispatcher::serve(const THttpRequest& request, THttpReply& reply)
{
    const QByteArray& line = request.requestLine;
    if (traceEnabled())
        trace(QStringLiteral("HTTP CommandGet: ") + QString::fromUtf8(RedactedRequestLine(line))
              + QStringLiteral(" : user: ") + QString::fromUtf8(basicUserName(request)) + QStringLiteral("  .. pass: *****"));
    for (const TImage& image : kImages) {
        if (!line.contains(image.name))
            continue;
        const QString path = m_host.programFolder + QLatin1String(image.name);
        QByteArray body;
        try {
            body = ReadWholeFile(path);
        } catch (const TFileError& e) {
            throw TRemoteError("The image " + QByteArray(image.name) + " cannot be read.",
                               "Cannot open file " + QByteArray(e.what()));
        }
        reply.contentType = image.contentType;
        reply.setBody(body);
        trace(QStringLiteral("response set."));
        return;
    }

    const TRequestParams params(request);
    const QByteArray authkey = params.value("authkey");

    const TRemoteSettings settings = this->settings();
    const auto now = TKeyBackoff::Clock::now();
    // The back-off is checked before the key, so an address that is held back gets no comparison
    // at all.
    const auto wait = m_backoff->waitFor(request.peerAddress, now);
    if (wait.count() > 0) {
        trace(QStringLiteral("HTTP: too many wrong keys from ") + QString::fromLatin1(request.peerAddress));
        reply.status = 429;
        reply.reason = "Too Many Requests";
        // Whole seconds, rounded up: 1200 ms left gives Retry-After 2.
        reply.headers.emplace_back("Retry-After", QByteArray::number((wait.count() + 999) / 1000));
        reply.setBody(reply.defaultBlock());
        return;
    }
    // An empty key would let in every request that carries none.
    if (settings.webAuthKey.isEmpty() || !KeysEqual(authkey, settings.webAuthKey)) {
        // Only a wrong key that was actually sent counts; a request without any key just gets the
        // page asking for one.
        if (!authkey.isEmpty())
            m_backoff->failed(request.peerAddress, now);
        trace(QStringLiteral("HTTP: No AuthKey Credientials Provided."));
        reply.setBody("<!doctype html>" + LoadTextFile(m_host.programFolder + QLatin1String("bramikauthneeded.html")));
        trace(QStringLiteral("response set."));
        return;
    }
    m_backoff->succeeded(request.peerAddress);
    trace(QStringLiteral("HTTP: Credientials Work!"));
    trace(QStringLiteral("HTTP : Serving up."));

    // Captures by reference: run() returns only after the work has run or was dropped unrun, so
    // the references stay valid. The lock is taken inside, on whichever thread runs the work.
    const auto work = [&] {
        std::unique_lock lock(*m_host.modelLock);
        if (m_host.saving == TRemoteSaving::ReadChangeWrite)
            followFile();
        TRouteCall call { request, reply, params, m_host, m_state, settings, lock };
        // Each route whose text occurs in the request line runs, in table order, until one marks
        // the call finished.
        for (const TRoute& route : RemoteRoutes()) {
            if (!line.contains(route.text))
                continue;
            route.handler(call);
            if (call.finished)
                break;
        }
    };
    if (m_host.modelThread)
        m_host.modelThread->run(work);
    else
        work();
}

} // namespace bramik
