/*
 * Sends one message per chosen account over SMTP on a worker thread while the caller's thread
 * keeps running its event loop. run() posts sendAll to a QObject living on the worker thread and
 * waits in a local QEventLoop. The worker queues log lines and progress under m_mutex, and a timer
 * on the caller's thread drains them in batches through flush(), which emits the signals. An error
 * box is shown on the caller's thread while the worker blocks. cancel() sets a flag that sendAll
 * checks before each message.
 */
#include "mail/Mailing.h"

#include "accounts/TUserList.h"
#include "base/Ask.h"
#include "mail/MessageTemplate.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace bramik {

// Selected yields at most one account, and none for an index out of range. All yields every
// account, Enabled the enabled ones and any other choice the disabled ones.
std::vector<TUser> CollectRecipients(const TUserList& users, TRecipientChoice choice, int selectedIndex)
{
    std::vector<TUser> chosen;
    if (choice == TRecipientChoice::Selected) {
        if (selectedIndex >= 0 && selectedIndex < users.Count())
            chosen.push_back(users.Item(selectedIndex));
        return chosen;
    }
    for (int i = 0; i < users.Count(); ++i) {
        const TUser& user = users.Item(i);
        if (choice == TRecipientChoice::All || (choice == TRecipientChoice::Enabled) == user.enabled)
            chosen.push_back(user);
    }
    return chosen;
}

QString MailingEndLine(int delivered, int total)
{
    // Also the case of no recipients, where 0 of 0 counts as complete.
    if (delivered == total)
        return QString::fromLatin1(kMailingComplete);
    return QStringLiteral("Mailing finished: %1 of %2 messages sent.").arg(delivered).arg(total);
}

// done*100/total rounded to the nearest whole number, ties to even: 1 of 8 gives 12.5, whose
// quotient 12 is even, so 12; 3 of 8 gives 37.5, so 38; 1 of 3 gives 33.
int ProgressPercent(int done, int total)
{
    // A total of zero or less gives 0 instead of a division by zero.
    if (total <= 0)
        return 0;
    // Widened so that done*100 cannot overflow int.
    const long long scaled = static_cast<long long>(done) * 100;
    const long long quotient = scaled / total;
    const long long twiceRemainder = 2 * (scaled % total);
    if (twiceRemainder > total || (twiceRemainder == total && quotient % 2 == 1))
        return static_cast<int>(quotient + 1);
    return static_cast<int>(quotient);
}

TMailing::TMailing(TAsk& ask, QObject* parent) : QObject(parent), m_ask(ask)
{
    // The client logs from the worker thread, so its lines are queued; progress -1 marks a log
    // line.
    m_client.setLog([this](const QByteArray& line) { queue({-1, QString::fromUtf8(line)}); });
    m_worker = new QThread(this);
    // Made without a parent because Qt moves only objects that have none; it is deleted by
    // deleteLater once the thread finishes.
    m_workerContext = new QObject;
    m_workerContext->moveToThread(m_worker);
    connect(m_worker, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_worker->start();
}

TMailing::~TMailing()
{
    // The callback is cleared first so that the worker stops queueing into this object before the
    // thread is stopped.
    m_client.setLog(nullptr);
    m_worker->quit();
    // Waits until the worker thread has ended, before any member is destroyed.
    m_worker->wait();
}

QByteArray TMailing::lastRecipients() const
{
    // Written by the worker in sendAll, hence the lock.
    const std::lock_guard lock(m_mutex);
    return m_lastRecipients;
}

// Lines and progress wait here until this object's thread takes them, in order (see run()).
void TMailing::queue(TEvent event)
{
    const std::lock_guard lock(m_mutex);
    m_pending.push_back(std::move(event));
}

void TMailing::flush()
{
    std::vector<TEvent> events;
    {
        const std::lock_guard lock(m_mutex);
        // Swapped out under the lock and emitted after it, so the worker can keep queueing while
        // slots run.
        events.swap(m_pending);
    }
    for (const TEvent& event : events) {
        if (event.progress >= 0)
            emit progress(event.progress);
        else
            emit logLine(event.line);
    }
}

void TMailing::showError(const QString& lead, const TSmtpError& error)
{
    QString text = lead + QStringLiteral("\r\n\r\nError  Message: ") + error.message;
    // Only an error the system reported has a system message ("Success" would tell nothing).
    if (!error.systemMessage.isEmpty())
        text += QStringLiteral("\r\n\r\nSystem Message: ") + error.systemMessage;
    // The box belongs to the caller's thread; the worker waits until it is closed.
    QMetaObject::invokeMethod(this, [this, text] {
        // Pending lines go out first, so the log shows everything that came before the error.
        flush();
        m_ask.MessageBox(text, QStringLiteral("Error"), MessageFlags::Error);
    }, Qt::BlockingQueuedConnection);
}

void TMailing::run(const std::vector<TUser>& recipients, const TMailingSetup& setup)
{
    // These two flags decide whether cancel() has any effect.
    m_running = true;
    m_cancelled = false;
    TSmtpAccount account = setup.account;
    // The timeout is set on a copy; setup.account keeps its own.
    account.connectTimeoutMs = kConnectTimeoutMs;
    m_client.setAccount(account);

    // The log and progress are taken over in batches a few times a second: live for the operator,
    // and cheap for a run of thousands of messages.
    QTimer batches;
    connect(&batches, &QTimer::timeout, this, &TMailing::flush);
    batches.start(kBatchIntervalMs);
    QEventLoop loop;
    // Runs on the worker thread; recipients and setup are taken by reference, which holds because
    // run waits in the loop until sendAll returns.
    QMetaObject::invokeMethod(m_workerContext, [&] {
        sendAll(recipients, setup);
        // Queued, so the loop quits from its own thread.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    loop.exec();
    // Takes the events queued after the timer's last tick.
    flush();

    emit logLine(MailingEndLine(m_delivered, static_cast<int>(recipients.size())));
    m_running = false;
}

void TMailing::sendAll(const std::vector<TUser>& recipients, const TMailingSetup& setup)
{
    m_delivered = 0;
    TSmtpError error;
    if (!m_client.connect(&error)) {
        if (error.kind == TSmtpError::NoStartTls)
            showError(QStringLiteral("The mail server offers no STARTTLS, so the SMTP password is not sent and no "
                                     "message can go out.\rAsk the mail server's administrator for STARTTLS, or "
                                     "check the server info in Options."),
                      error);
        else if (error.kind == TSmtpError::Authenticate)
            showError(QStringLiteral("Could not authenticate SMTP user.\rCheck Server info in Options, or check VPN "
                                     "connection."),
                      error);
        else if (error.kind != TSmtpError::Cancelled)
            showError(QStringLiteral("Could not connect to mail server. Check Options for correct server info."),
                      error);
    }

    const int total = static_cast<int>(recipients.size());
    // The cancel flag is checked before each message.
    for (int p = 1; p <= total && !m_cancelled; ++p) {
        const TUser& account = recipients[static_cast<size_t>(p - 1)];
        TMailMessage message;
        message.to = account.email();
        message.fromName = setup.fromName;
        message.fromAddress = setup.fromAddress;
        message.subject = setup.subject;
        message.body = ExpandTemplate(setup.bodyTemplate, account);
        {
            const std::lock_guard lock(m_mutex);
            // The address being sent to, readable from the caller's thread through
            // lastRecipients().
            m_lastRecipients = message.to;
        }
        if (m_client.send(message, &error)) {
            ++m_delivered;
        } else {
            // After a cancel a failed send shows no box; a cancel made while the box was open ends
            // the loop after it closes.
            if (m_cancelled)
                break;
            showError(QStringLiteral("Exception while connecting/sending."), error);
            if (m_cancelled)
                break;
        }
        // Only delivered messages count, in the bar as in the log.
        queue({ProgressPercent(m_delivered, total), QString()});
        queue({-1, QStringLiteral("Sent: %1 of %2 messages").arg(m_delivered).arg(total)});
    }
    // Reached after a cancel as well.
    m_client.disconnect();
}

void TMailing::cancel()
{
    // With no run going, or after a cancel, nothing happens, so the cancel line is logged once per
    // run.
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    // Lets a connect or send in progress on the worker return.
    m_client.cancel();
    flush(); // what happened before the cancel shows before it
    emit logLine(QString::fromLatin1(kMailingCancelled));
}

} // namespace bramik
