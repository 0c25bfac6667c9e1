/*
 * Fetches the version file on a thread of its own and reads the leading release number. When one
 * is found, it queues the comparison result to the creating thread. The object deletes itself when
 * the thread finishes.
 */
#include "net/CheckUp.h"

namespace bramik {

std::optional<int> ParseReleaseNumber(const QByteArray& body)
{
    bool ok = false;
    // Takes at most five characters: "41024\n" gives 41024 and "4102" gives 4102; text that is not
    // a number gives nothing.
    const int number = body.left(5).toInt(&ok, 10);
    return ok ? std::optional(number) : std::nullopt;
}

TCheckUp::TCheckUp(const QUrl& versionFile, std::function<void(Outcome)> onOutcome, QObject* parent, int timeoutMs)
    : QThread(parent)
    , m_versionFile(versionFile)
    , m_onOutcome(std::move(onOutcome))
    , m_timeoutMs(timeoutMs)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

TCheckUp::~TCheckUp()
{
    requestInterruption();
    // requestInterruption alone would not wake the request waiting in its local event loop; quit
    // ends that loop so wait() can return.
    quit(); // ends the request's local event loop
    wait();
}

void TCheckUp::run()
{
    if (isInterruptionRequested())
        return;
    THttpClientRequest request;
    request.url = m_versionFile;
    request.userAgent = kCheckUpUserAgent;
    request.timeoutMs = m_timeoutMs;
    const THttpClientReply reply = HttpRequest(request);
    if (!reply.succeeded() || isInterruptionRequested())
        return;
    const std::optional<int> release = ParseReleaseNumber(reply.body);
    if (!release)
        return;
    const Outcome outcome = *release > kThisRelease ? Outcome::NewerRelease : Outcome::NoNewerRelease;
    // This object lives on the creating thread: the call is queued there.
    QMetaObject::invokeMethod(this, [this, outcome] { m_onOutcome(outcome); }, Qt::QueuedConnection);
}

} // namespace bramik
