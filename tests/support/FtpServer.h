#pragma once
// FTP peers for integration tests, run by /usr/bin/python3 on a free 127.0.0.1 port and stopped by
// their PID: a private FTP server (pyftpdlib) with one account whose home is a given folder, and a
// scripted peer that greets in a hostile way.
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
        qint64 keepStorBytes = -1;    // a stored file keeps this many bytes; the STOR is still 226
        bool refuseDelete = false;    // DELE answered with 550
        bool quotePassword = false;   // the reply to PASS quotes the password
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

// An FTP peer whose greeting breaks the rules in one chosen way (see ftp_scripted_peer.py); after it,
// USER, PASS and QUIT are answered as a server would.
class TScriptedFtpPeer {
public:
    enum class Greeting {
        Lines,     // value lines: value - 1 continuation lines and the last
        LineBytes, // one line of value bytes before its line end
        Endless,   // continuation lines for value seconds
        Unended,   // value bytes without a line end, then silence
        WideLines, // value lines of 8,000 bytes each: value - 1 continuation lines and the last
    };

    TScriptedFtpPeer(Greeting greeting, qint64 value);
    ~TScriptedFtpPeer(); // stop()
    TScriptedFtpPeer(const TScriptedFtpPeer&) = delete;
    TScriptedFtpPeer& operator=(const TScriptedFtpPeer&) = delete;

    bool start(QString* error);
    void stop();
    quint16 port() const { return m_port; }

private:
    Greeting m_greeting;
    qint64 m_value;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace bramik::test
