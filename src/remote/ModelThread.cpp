#include "remote/ModelThread.h"

#include "remote/RemoteRequest.h"

#include <QThread>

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
    QMetaObject::invokeMethod(
        this,
        [this, job, &work] {
            {
                std::lock_guard lock(m_mutex);
                if (job->state != TJob::State::Waiting)
                    return; // the waiter has gone; work refers to its stack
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
        },
        Qt::QueuedConnection);

    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        return job->state == TJob::State::Done || (job->state == TJob::State::Waiting && m_closed);
    });
    if (job->state != TJob::State::Done) {
        job->state = TJob::State::Dropped;
        throw TRemoteError("The server is stopping.");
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

void TModelThread::reopen()
{
    std::lock_guard lock(m_mutex);
    m_closed = false;
}

} // namespace bramik
