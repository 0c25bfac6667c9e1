#pragma once
// SMTP on libcurl. One client keeps one connection across messages while they succeed; after a
// failed message the next one connects afresh. Every operation blocks its caller; cancel() may be
// called from any other thread and ends the running operation at once.
//
// Security: when a password is set, the connection must be upgraded with STARTTLS (or be implicit
// TLS on port 465) before LOGIN runs, and a server that lists no AUTH is an error: nothing is sent
// unauthenticated. Without a password, STARTTLS is still used whenever the server offers it. The
// server's certificate is always verified.
#include "net/MailMessage.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace bramik {

struct TSmtpAccount {
    QByteArray host;
    int port = 25;
    QByteArray user;
    QByteArray password;     // empty: no authentication
    int connectTimeoutMs = 0; // 0: libcurl's own limit
    // A certificate file trusted besides the system's store (a private or test CA); empty: only
    // the system's store.
    QString caFile;
};

struct TSmtpError {
    // NoStartTls: the server answered but offers no STARTTLS while a password is set, so the
    // password is not sent and nothing goes out.
    enum Kind { None, Connect, Authenticate, NoStartTls, Refused, Cancelled, Other };
    Kind kind = None;
    QString message;       // what went wrong, with the server's last reply when there was one
    QString systemMessage; // the operating system's text for its last error code; empty when it set none
};

class TSmtpClient {
public:
    using LogFunction = std::function<void(const QByteArray& line)>;

    TSmtpClient();
    ~TSmtpClient(); // disconnect(), without logging
    TSmtpClient(const TSmtpClient&) = delete;
    TSmtpClient& operator=(const TSmtpClient&) = delete;

    // Takes effect at the next connection; a connection that is open is closed first.
    void setAccount(const TSmtpAccount& account);
    // Each status text of the exchange: commands ("> "), replies ("< ") and libcurl's own notes
    // ("* "). The exchange's credentials are never passed on. Called on the operating thread.
    void setLog(LogFunction log);

    // Opens the connection: greeting, EHLO, STARTTLS, AUTH LOGIN when a password is set.
    bool connect(TSmtpError* error);
    // Sends one message, connecting first when there is no connection.
    bool send(const TMailMessage& message, TSmtpError* error);
    // The same with the wire form already composed.
    bool sendComposed(const QByteArray& from, const QByteArray& to, const QByteArray& data, TSmtpError* error);
    // QUIT and close; the next operation connects again.
    void disconnect();
    // From any thread: ends the running operation (its error kind is Cancelled).
    void cancel();

    struct State; // the handle and what the exchange has shown so far (libcurl's callbacks use it)

private:
    bool perform(TSmtpError* error);
    void prepareHandle();

    std::unique_ptr<State> m_state;
};

} // namespace bramik
