#pragma once
// A private SMTP server for integration tests: aiosmtpd (tests/support/smtp_server.py) on a free
// 127.0.0.1 port, started with /usr/bin/python3 and stopped by its PID. It offers STARTTLS with a
// throwaway self-signed certificate made at start, AUTH LOGIN after STARTTLS when an account is
// given, and keeps every message it accepts, byte for byte, for the test to read.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace bramik::test {

struct TSmtpServerOptions {
    QByteArray user;     // with a user, AUTH LOGIN is offered and required before MAIL
    QByteArray password;
    bool tls = true;       // offer STARTTLS
    bool offerAuth = true; // false: the EHLO reply lists no AUTH at all
    QList<QByteArray> refuse; // recipients answered with 550
};

struct TReceivedMail {
    QByteArray data;     // the DATA bytes as they arrived, dot-stuffing undone
    QByteArray mailFrom;
    QList<QByteArray> rcptTo;
    bool tls = false;    // the message came over a STARTTLS connection
    QByteArray authUser; // the user that authenticated; empty when none did
};

class TSmtpServer {
public:
    static constexpr auto kPython = "/usr/bin/python3";

    explicit TSmtpServer(TSmtpServerOptions options = {});
    ~TSmtpServer(); // stop()
    TSmtpServer(const TSmtpServer&) = delete;
    TSmtpServer& operator=(const TSmtpServer&) = delete;

    // Makes the certificate, starts the server and waits until it answers.
    bool start(QString* error);
    void stop(); // SIGTERM, then SIGKILL when it does not end in time

    quint16 port() const { return m_port; }
    // The server's certificate: the file a client must trust to reach it over STARTTLS.
    QString certificateFile() const;
    // Every accepted message, in arrival order.
    QList<TReceivedMail> received() const;
    QString output() const; // what the server printed so far

private:
    bool makeCertificate(QString* error);
    bool startOnce(QString* error, bool* portTaken);

    TSmtpServerOptions m_options;
    QTemporaryDir m_root;
    QProcess m_process;
    quint16 m_port = 0;
    mutable QByteArray m_output;
};

} // namespace bramik::test
