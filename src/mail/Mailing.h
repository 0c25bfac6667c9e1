#pragma once
// A mailing: one message per chosen account over one SMTP connection, each body filled from the
// template for its account. The run blocks its caller but keeps the caller's event loop turning:
// the messages go out from a worker thread, the log and progress come back in batches, and an
// error box is shown on the caller's thread while the worker waits for it to be closed.
#include "accounts/TUser.h"
#include "net/SmtpClient.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class QThread;

namespace bramik {

class TAsk;
class TUserList;

enum class TRecipientChoice { Selected, All, Enabled, Disabled };

// The accounts a choice names, copied in list order. Selected names the account at selectedIndex
// and none when that index is outside the list. Accounts without an e-mail address are kept.
std::vector<TUser> CollectRecipients(const TUserList& users, TRecipientChoice choice, int selectedIndex);

// done / total as a whole percentage, an exact half rounded to the even number.
int ProgressPercent(int done, int total);

struct TMailingSetup {
    TSmtpAccount account;
    QByteArray fromName;
    QByteArray fromAddress;
    QByteArray subject;      // sent as typed: placeholders in it are not filled
    QByteArray bodyTemplate; // filled per account
};

// Log lines of a mailing (the status log shows them besides the SMTP exchange).
inline constexpr auto kMailingComplete = "Mailing complete!";
inline constexpr auto kMailingCancelled = "Mailing cancelled!";
// The last line of a mailing: kMailingComplete when every message was delivered, otherwise how many were.
QString MailingEndLine(int delivered, int total);

class TMailing : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kBatchIntervalMs = 50;

    explicit TMailing(TAsk& ask, QObject* parent = nullptr);
    ~TMailing() override;

    // Connects (time-out 5 s) and authenticates when a password is set, then sends one message per
    // recipient. Connection, authentication and message failures are shown as error boxes and the
    // run goes on. The log's count and the progress count delivered messages only. Returns when
    // every message was tried, or after cancel().
    void run(const std::vector<TUser>& recipients, const TMailingSetup& setup);
    // Stops the run: the message under way is abandoned and no further one is tried.
    void cancel();
    bool isRunning() const { return m_running; }
    // The recipient address of the last message tried.
    QByteArray lastRecipients() const;

signals:
    void logLine(const QString& line);
    void progress(int percent);

private:
    struct TEvent {
        int progress = -1; // a progress value, or -1 for a log line
        QString line;
    };
    void sendAll(const std::vector<TUser>& recipients, const TMailingSetup& setup); // on the worker
    void showError(const QString& lead, const TSmtpError& error);                  // from the worker
    void queue(TEvent event);
    void flush();

    TAsk& m_ask;
    TSmtpClient m_client;
    QThread* m_worker = nullptr;
    QObject* m_workerContext = nullptr; // lives on m_worker: the run is posted to it
    std::atomic<bool> m_cancelled{false};
    int m_delivered = 0; // by the running or last run; written by the worker while it runs
    bool m_running = false;
    mutable std::mutex m_mutex; // guards what the worker hands over
    std::vector<TEvent> m_pending;
    QByteArray m_lastRecipients;
};

} // namespace bramik
