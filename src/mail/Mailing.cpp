#include "mail/Mailing.h"

#include "accounts/TUserList.h"
#include "base/Ask.h"
#include "mail/MessageTemplate.h"

#include <QEventLoop>
#include <QThread>

namespace bramik {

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

int ProgressPercent(int done, int total)
{
    if (total <= 0)
        return 0;
    const long long scaled = static_cast<long long>(done) * 100;
    const long long quotient = scaled / total;
    const long long twiceRemainder = 2 * (scaled % total);
    if (twiceRemainder > total || (twiceRemainder == total && quotient % 2 == 1))
        return static_cast<int>(quotient + 1);
    return static_cast<int>(quotient);
}

TMailing::TMailing(TAsk& ask, QObject* parent) : QObject(parent), m_ask(ask)
{
    // The client reports on the worker thread; the lines reach the log on this object's thread,
    // in order, ahead of the end of the operation that produced them.
    m_client.setLog([this](const QByteArray& line) {
        QMetaObject::invokeMethod(this, [this, text = QString::fromUtf8(line)] { emit logLine(text); },
                                  Qt::QueuedConnection);
    });
}

template <typename Work>
bool TMailing::runAside(Work work)
{
    bool result = false;
    QEventLoop loop;
    QThread* worker = QThread::create([&] { result = work(); });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    return result;
}

void TMailing::showError(const QString& lead, const TSmtpError& error)
{
    m_ask.MessageBox(lead + QStringLiteral("\r\n\r\nError  Message: ") + error.message
                         + QStringLiteral("\r\n\r\nSystem Message: ") + error.systemMessage,
                     QStringLiteral("Error"), MessageFlags::Error);
}

void TMailing::run(const std::vector<TUser>& recipients, const TMailingSetup& setup)
{
    m_running = true;
    m_cancelled = false;
    TSmtpAccount account = setup.account;
    account.connectTimeoutMs = kConnectTimeoutMs;
    m_client.setAccount(account);

    TSmtpError error;
    if (!runAside([&] { return m_client.connect(&error); })) {
        if (error.kind == TSmtpError::Authenticate)
            showError(QStringLiteral("Could not authenticate SMTP user.\rCheck Server info in Options, or check VPN "
                                     "connection."),
                      error);
        else if (error.kind != TSmtpError::Cancelled)
            showError(QStringLiteral("Could not connect to mail server. Check Options for correct server info."),
                      error);
    }

    const int total = static_cast<int>(recipients.size());
    for (int p = 1; p <= total && !m_cancelled; ++p) {
        const TUser& account = recipients[static_cast<size_t>(p - 1)];
        TMailMessage message;
        message.to = account.email();
        message.fromName = setup.fromName;
        message.fromAddress = setup.fromAddress;
        message.subject = setup.subject;
        message.body = ExpandTemplate(setup.bodyTemplate, account);
        m_lastRecipients = message.to;
        if (!runAside([&] { return m_client.send(message, &error); })) {
            if (m_cancelled)
                break;
            showError(QStringLiteral("Exception while connecting/sending."), error);
        }
        emit progress(ProgressPercent(p, total));
        emit logLine(QStringLiteral("Sent: %1 of %2 messages").arg(p).arg(total));
    }

    runAside([&] {
        m_client.disconnect();
        return true;
    });
    emit logLine(QString::fromLatin1(kMailingComplete));
    m_running = false;
}

void TMailing::cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    m_client.cancel();
    emit logLine(QString::fromLatin1(kMailingCancelled));
}

} // namespace bramik
