#include "shell/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace bramik {

namespace {
constexpr char kActivate[] = "activate\n";
}

TSingleInstance::TSingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(QDir::cleanPath(folder))
    , m_lock(m_folder + QStringLiteral("/bramik.lock"))
{
    m_lock.setStaleLockTime(0); // only a holder that is gone makes the lock stale
}

TSingleInstance::~TSingleInstance()
{
    if (m_server)
        m_server->close();
}

QString TSingleInstance::DefaultFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

bool TSingleInstance::becomePrimary()
{
    QDir().mkpath(m_folder);
    if (!m_lock.tryLock(0))
        return false;
    // The lock is ours, so any socket file left here belongs to a run that has ended.
    QLocalServer::removeServer(socketName());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketName()))
        return true; // still the only instance; later starts just cannot bring us forward
    connect(m_server.get(), &QLocalServer::newConnection, this, &TSingleInstance::readRequest);
    return true;
}

void TSingleInstance::readRequest()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->readAll().contains(kActivate))
                emit activationRequested();
            socket->disconnectFromServer();
        });
    }
}

bool TSingleInstance::activatePrimary(int timeoutMs)
{
    // The first instance may still be starting: its socket appears shortly after its lock.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket socket;
        socket.connectToServer(socketName());
        if (socket.waitForConnected(200)) {
            socket.write(kActivate);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return sent;
        }
        QThread::msleep(50);
    }
    return false;
}

} // namespace bramik
