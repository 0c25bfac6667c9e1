/*
 * Carries work from server threads to this object's thread and blocks the caller until it ends. A
 * TJob shared by run() and its queued attempt goes from Waiting to Running to Done, or to Dropped
 * when the waiter gives up, and it changes only under m_mutex. The attempt starts work only while
 * the job is Waiting, and it posts itself again every 50 ms while the hold answers true.
 */
#include "remote/ModelThread.h"

#include "remote/RemoteRequest.h"

#include <QThread>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>

namespace bramik {

namespace {

struct TJob {
    enum class State { Waiting, Running, Done, Dropped };
    State state = State::Waiting;
    std::exception_ptr error;
};

} // namespace

TModelThread::TModelThread(QObject* parent)
    : QObject(parent)
{
}

void TModelThread::run(const std::function<void()>& work)
{
    // On the owner's own thread the work runs at once, because waiting here would block the event
    // loop that has to run it.
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    auto job = std::make_shared<TJob>();
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            throw TRemoteError("The server is stopping.");
    }
    // Runs the work on this object's thread, or looks again shortly while the owner holds it.
    auto attempt = std::make_shared<std::function<void()>>();
    // Weak, so the stored lambda does not own itself; each retry timer locks a strong copy that
    // keeps it alive until the timer fires.
    std::weak_ptr<std::function<void()>> self = attempt;
    *attempt = [this, job, &work, self] {
        {
            std::lock_guard lock(m_mutex);
            if (job->state != TJob::State::Waiting)
                return; // the waiter has gone; work refers to its stack
            if (m_hold && m_hold()) {
                QTimer::singleShot(50, this, [again = self.lock()] { (*again)(); });
                return;
            }
            job->state = TJob::State::Running;
        }
        try {
            work();
        } catch (...) {
            job->error = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            job->state = TJob::State::Done;
        }
        m_changed.notify_all();
    };
    QMetaObject::invokeMethod(this, [attempt] { (*attempt)(); }, Qt::QueuedConnection);

    std::unique_lock lock(m_mutex);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_waitLimitMs);
    m_changed.wait_until(lock, limit, [&] {
        // A closed object releases only a job that has not begun.
        return job->state == TJob::State::Done || (job->state == TJob::State::Waiting && m_closed);
    });
    // Work that has begun refers to this stack: it is waited for whatever the limit.
    m_changed.wait(lock, [&] { return job->state != TJob::State::Running; });
    if (job->state != TJob::State::Done) {
        // Dropped makes any later retry return at the state check without touching work.
        job->state = TJob::State::Dropped;
        throw TRemoteError(m_closed ? "The server is stopping." : "The program is busy; please try again.");
    }
    if (job->error)
        std::rethrow_exception(job->error);
}

void TModelThread::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

void TModelThread::setHold(std::function<bool()> hold, int waitLimitMs)
{
    std::lock_guard lock(m_mutex);
    m_hold = std::move(hold);
    m_waitLimitMs = waitLimitMs;
}

void TModelThread::reopen()
{
    std::lock_guard lock(m_mutex);
    m_closed = false;
}

} // namespace bramik
