/*
 * Carries one pending command from any thread to the thread this object lives on. Arm writes the
 * command and interval under the mutex, then starts the timer, directly or through a queued call.
 * When the timer fires, tick reads the command and runs the matching callback. An Arm that comes
 * before the timer fires replaces the command, so only the latest one runs.
 */
#include "remote/DeferredCommands.h"

#include "base/Trace.h"
#include "remote/RemotePages.h"

#include <QThread>

namespace bramik {

TDeferredCommands::TDeferredCommands(QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_dataFolder(std::move(dataFolder))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TDeferredCommands::tick);
}

void TDeferredCommands::Arm(const QByteArray& command, std::optional<int> intervalMs)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = command;
        if (intervalMs)
            m_interval = *intervalMs;
    }
    // A QTimer may only be started from its own thread, so other threads queue the call instead.
    if (QThread::currentThread() == thread())
        applyArming();
    else
        QMetaObject::invokeMethod(this, &TDeferredCommands::applyArming, Qt::QueuedConnection);
}

void TDeferredCommands::applyArming()
{
    const int wanted = interval();
    // Restarting an active timer with the same interval would reset its countdown, so repeated
    // requests could put the command off again and again.
    if (!m_timer.isActive() || m_timer.interval() != wanted)
        m_timer.start(wanted);
}

QByteArray TDeferredCommands::pendingCommand() const
{
    std::lock_guard lock(m_mutex);
    return m_pending;
}

int TDeferredCommands::interval() const
{
    std::lock_guard lock(m_mutex);
    return m_interval;
}

bool TDeferredCommands::isArmed() const { return m_timer.isActive(); }

void TDeferredCommands::tick()
{
    m_timer.stop();
    const QByteArray command = pendingCommand();
    if (command == kCmdSaveAndUpload) {
        // A missing callback still writes an empty results log.
        const QByteArrayList log = saveAndUpload ? saveAndUpload() : QByteArrayList();
        try {
            WriteFtpResults(m_dataFolder, log);
        } catch (const std::exception& e) {
            trace(QStringLiteral("Deferred command: ") + QString::fromLocal8Bit(e.what()));
        }
    } else if (command == kCmdRefresh) {
        if (refreshView)
            refreshView();
    } else if (command == kCmdRefreshAndPublish) {
        if (refreshView)
            refreshView();
        // The publish is queued as a fresh command, so it runs on a later tick after the refresh
        // has been painted, at the current interval.
        Arm(kCmdSaveAndUpload);
    } else {
        // An unknown command runs nothing and emits no commandRan.
        return;
    }
    emit commandRan(command);
}

} // namespace bramik
