#pragma once
// TNMFTP: an FTP client (RFC 959) whose operations block the caller but keep the caller's event
// loop turning while they wait, so that buttons, repaints and the client's own events run during an
// operation, and handlers may call further operations on the same object.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <stdexcept>

class QTcpServer;
class QTcpSocket;
class QIODevice;

namespace bramik::net {

// The transaction a success or failure belongs to.
enum TCmdType {
    cmdChangeDir = 0,
    cmdMakeDir = 1,
    cmdDelete = 2,
    cmdRemoveDir = 3,
    cmdList = 4,
    cmdRename = 5,
    cmdUpRestore = 6,
    cmdDownRestore = 7,
    cmdDownload = 8,
    cmdUpload = 9,
    cmdAppend = 10,
    cmdReInit = 11,
    cmdAllocate = 12,
    cmdNList = 13,
    cmdDoCommand = 14,
    cmdCurrentDir = 15,
};

// The general error of the network layer; raised as is for misuse ("Not Connected", ...).
class ENetError : public std::runtime_error {
public:
    explicit ENetError(const QByteArray& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QByteArray& message() const { return m_message; }

private:
    QByteArray m_message;
};

// Socket and lookup failures.
class ESockError : public ENetError {
public:
    using ENetError::ENetError;
};

// An operation stopped by Abort().
class EAbortError : public ENetError {
public:
    using ENetError::ENetError;
};

// A refusing server reply; the message is the reply line.
class FTPException : public ENetError {
public:
    using ENetError::ENetError;
};

// Status levels: which status texts reach OnStatus for a given ReportLevel.
namespace StatusLevel {
inline constexpr int Dialogue = 1; // commands sent and reply lines received
inline constexpr int Buffer = 4;   // buffer and socket housekeeping
inline constexpr int Internal = 8; // internal steps
}

class TNMFTP : public QObject {
    Q_OBJECT
public:
    // Limits on what one server reply may hold; beyond them the connection fails.
    static constexpr qsizetype kMaxReplyLineBytes = 8192; // a line without its line end
    static constexpr int kMaxReplyLines = 1000;
    // What stands in every reported reply line in place of the password.
    static constexpr auto kPasswordMask = "********";

    explicit TNMFTP(QObject* parent = nullptr);
    ~TNMFTP() override;

    // Properties; they keep their values from one connection to the next.
    QByteArray Host;
    int Port = 21;
    QByteArray UserID;
    QByteArray Password;
    int TimeOut = 30000;   // milliseconds for a lookup, a connect and each wait for data
    int ReportLevel = 2;   // status texts of this level or lower reach OnStatus
    bool Passive = false;  // PASV data connections when true, PORT when false
    bool ParseList = false; // listings are reported as raw lines either way
    int Vendor = 2411;     // server type; 2411: detect
    enum TFirewallType { FTUser, FTOpen, FTSite, FTProxy };
    TFirewallType FirewallType = FTUser; // no proxy and no firewall login are used
    bool FWAuthenticate = false;
    int ProxyPort = 0;
    int Tag = 0;           // free for the owner

    bool Connected() const { return m_connected; }
    qint64 BytesSent() const { return m_bytesSent; }
    qint64 BytesRecvd() const { return m_bytesRecvd; }
    QByteArray RemoteAddress() const { return m_remoteAddress; }

    // Blocking operations. Each raises ESockError, EAbortError, FTPException or ENetError after the
    // events that belong to the failure have run.
    void Connect();
    void Disconnect();
    void ChangeDir(const QByteArray& path);
    void MakeDirectory(const QByteArray& path);
    void Delete(const QByteArray& name);
    void DoCommand(const QByteArray& line);
    void List();
    // Stores localFile as remoteName (the local file's own name when remoteName is empty), in binary
    // mode (TYPE I). When the server answers SIZE for the stored file, a size other than the bytes
    // sent is a failure of the upload.
    void Upload(const QString& localFile, const QByteArray& remoteName);
    // Renames on the server (RNFR then RNTO); transaction type 5.
    void Rename(const QByteArray& from, const QByteArray& to);
    // Marks the running operation as cancelled; its wait ends with its "Canceled"/"aborted" error.
    void Abort();
    // Closes the control connection without QUIT (OnDisconnect when it was open).
    void Close();

signals:
    void OnStatus(QObject* Sender, const QByteArray& Status);
    void OnHostResolved(QObject* Sender);
    void OnInvalidHost(bool& Handled);
    void OnConnectionFailed(QObject* Sender);
    void OnConnect(QObject* Sender);
    void OnAuthenticationNeeded(bool& Handled);
    void OnAuthenticationFailed(bool& Handled);
    void OnConnectionRequired(bool& Handled);
    void OnError(QObject* Sender, quint16 Errno, const QByteArray& Errmsg);
    void OnDisconnect(QObject* Sender);
    void OnTransactionStart(QObject* Sender);
    void OnTransactionStop(QObject* Sender);
    void OnPacketSent(QObject* Sender);
    void OnPacketRecvd(QObject* Sender);
    void OnListItem(const QByteArray& Listing);
    void OnSuccess(TCmdType Trans_Type);
    void OnFailure(bool& Handled, TCmdType Trans_Type);
    void OnUnSupportedFunction(TCmdType Trans_Type);

private:
    struct Reply {
        int code = 0;
        QByteArray line; // the last line, without its line end, the password masked
        QByteArray raw;  // the same line as received
    };
    enum class WaitEnd { Done, TimedOut, Cancelled };

    void status(int level, const QByteArray& text);
    void startOperation();
    void requireConnection();
    WaitEnd waitUntil(const std::function<bool()>& done);
    WaitEnd waitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline);
    QByteArray resolveHost();
    void openControl(const QByteArray& address);
    void sendLine(const QByteArray& line, const QByteArray& shown);
    Reply readReply();
    QByteArray readControlLine(const QDeadlineTimer& deadline);
    [[noreturn]] void replyTooLong(const QByteArray& why);
    QByteArray masked(const QByteArray& line) const;
    void useBinaryType();
    void checkStoredSize(const QByteArray& name);
    [[noreturn]] void socketError(QTcpSocket& socket);
    void brokenControl();
    Reply simpleCommand(const QByteArray& line, TCmdType type);
    // The failure rule; OnSuccess only for a transaction's final reply. False: a failure the owner handled.
    bool checkReply(const Reply& reply, int firstFailure, TCmdType type, bool final = true);
    void closeControl();

    // Data connections.
    bool openDataConnection(TCmdType type); // false: a refusal the owner handled
    void acceptDataConnection();
    void closeData();
    void sendFile(QIODevice& file);
    void receiveListing();

    QTcpSocket* m_control = nullptr;
    QTcpServer* m_listener = nullptr;
    QTcpSocket* m_data = nullptr;
    bool m_open = false;      // the control connection is open (OnDisconnect owed when it closes)
    bool m_connected = false; // logged in
    bool m_cancel = false;
    bool m_listing = false;
    bool m_binary = false;    // TYPE I is in force on this connection
    qint64 m_bytesSent = 0;
    qint64 m_bytesRecvd = 0;
    QByteArray m_remoteAddress;
};

// The text of a socket error code: the number, ":" and its description, or "Unknown Error No. " and
// the number for a code the table does not hold.
QByteArray SocketErrorText(int code);

} // namespace bramik::net
