#pragma once
// The deferred command slot: remote requests (on server threads) hand window work to the thread
// this object lives on. One slot, latest wins; a one-shot timer runs the command in the slot.
#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <mutex>
#include <optional>

namespace bramik {

inline constexpr auto kCmdRefresh = "lvRefresh";
inline constexpr auto kCmdRefreshAndPublish = "lvRefreshAndPublish";
inline constexpr auto kCmdSaveAndUpload = "remotesaveandupload";

class TDeferredCommands : public QObject {
    Q_OBJECT
public:
    static constexpr int kStartInterval = 100; // ms, until the first request that sets 1000
    static constexpr int kLongInterval = 1000;

    explicit TDeferredCommands(QString dataFolder, QObject* parent = nullptr);

    // Set by the owner before the server starts; both run on this object's thread.
    std::function<void()> refreshView;          // the account view's row count and repaint
    std::function<QByteArrayList()> saveAndUpload; // the wizard's save and apply; returns its progress log

    // Any thread: stores command in the slot, takes the interval when one is given and switches the
    // timer on. A timer already on keeps its countdown unless the interval changes.
    void Arm(const QByteArray& command, std::optional<int> intervalMs = std::nullopt);

    QByteArray pendingCommand() const;
    int interval() const;
    bool isArmed() const; // this object's thread only

signals:
    void commandRan(const QByteArray& command);

private:
    void applyArming();
    void tick();

    QString m_dataFolder;
    QTimer m_timer;
    mutable std::mutex m_mutex;
    QByteArray m_pending;
    int m_interval = kStartInterval;
};

} // namespace bramik
