#pragma once
// Runs the server's work on the project on the thread that owns the project (the window's), so that
// a request and the window never touch the model at the same time. Server threads wait for their
// work; closing releases every waiter, so the owner can stop the server without a deadlock.
#include <QObject>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace bramik {

class TModelThread : public QObject {
    Q_OBJECT
public:
    explicit TModelThread(QObject* parent = nullptr);

    // Any thread: runs work on this object's thread and returns when it has run, rethrowing what it
    // threw. Throws TRemoteError when the object is closed before the work began (then it never runs).
    void run(const std::function<void()>& work);

    // This object's thread: work not yet begun is dropped and its waiters are released; run()
    // refuses until reopen().
    void close();
    void reopen();

    // While hold() answers true on the owner's thread (say, a dialog edits an account by its
    // index), work waits; a caller that waited longer than waitLimitMs gets TRemoteError and its
    // work never runs.
    void setHold(std::function<bool()> hold, int waitLimitMs = 30000);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::function<bool()> m_hold;
    int m_waitLimitMs = 30000;
};

} // namespace bramik
