#pragma once
// One running program per user. The first start holds a lock file for its whole run and listens on
// a local socket; a later start finds the lock taken, asks the first one over the socket to come to
// the front, and ends. A lock or socket left behind by a crashed run does not stop the next start:
// the lock names its holder's process, and a dead holder's lock is taken over.
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace bramik {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: a per-user folder for the lock file and the socket (the runtime folder by default).
    explicit TSingleInstance(const QString& folder = DefaultFolder(), QObject* parent = nullptr);
    ~TSingleInstance() override;

    static QString DefaultFolder();

    // True when this is the first instance: the lock is held and the socket listens.
    bool becomePrimary();
    // From a later start: asks the first instance to come to the front. False when it could not be
    // reached within timeoutMs.
    bool activatePrimary(int timeoutMs = 3000);

    QString socketName() const { return m_folder + QStringLiteral("/bramik.instance"); }
    QString lockName() const { return m_folder + QStringLiteral("/bramik.lock"); }

signals:
    void activationRequested();

private:
    void readRequest();

    QString m_folder;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace bramik
