#pragma once
// A private FTP server for integration tests: pyftpdlib run by /usr/bin/python3 on a free 127.0.0.1
// port, one account whose home is a given folder, stopped by its PID.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace bramik::test {

class TFtpServer {
public:
    static constexpr auto kPython = "/usr/bin/python3";

    struct Options {
        bool refuseRename = false;    // RNFR answered with 502
        qint64 dropStorAfter = -1;    // a STOR loses its connections after this many bytes
    };

    TFtpServer(QString root, QByteArray user, QByteArray password, Options options);
    TFtpServer(QString root, QByteArray user, QByteArray password)
        : TFtpServer(std::move(root), std::move(user), std::move(password), Options()) {}
    ~TFtpServer(); // stop()
    TFtpServer(const TFtpServer&) = delete;
    TFtpServer& operator=(const TFtpServer&) = delete;

    // Starts the server and waits until its port accepts connections; false with a message holding
    // the server's output otherwise.
    bool start(QString* error);
    void stop(); // SIGTERM to its PID, SIGKILL when it does not end in time

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString output(); // what the server wrote to its standard error so far

private:
    QString m_root;
    QByteArray m_user;
    QByteArray m_password;
    Options m_options;
    QProcess m_process;
    QByteArray m_stderr;
    quint16 m_port = 0;
};

} // namespace bramik::test
