/*
 * An FTP client built on Qt sockets that runs every operation synchronously by spinning the event
 * loop in waitUntil. Each wait ends when its condition holds, its deadline passes, or Abort sets
 * the cancel flag. Connect resolves the host, opens the control socket and logs in with USER and
 * PASS. Commands go out through sendLine, and readReply collects their replies, gathering
 * continuation lines and masking the password. checkReply turns each reply code into OnSuccess,
 * OnFailure or an FTPException. List and Upload open a data connection in one of two ways: in
 * passive mode this side connects to the control peer, and in active mode it listens and sends
 * PORT. They then move the bytes and read the closing reply. closeControl clears m_open,
 * m_connected and m_binary together.
 */
#include "net/TNMFTP.h"

#include "base/Text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <exception>
#include <map>
#include <optional>

namespace bramik::net {

namespace {

// Upload reads the file in blocks of this size, and each block handed to the data socket raises
// one OnPacketSent.
constexpr qint64 kBlockSize = 64 * 1024; // one packet event per block of a transfer
// sendFile stops writing while more than four blocks still wait in the data socket's buffer, so
// memory stays bounded on a slow link.
constexpr qint64 kMaxQueued = 4 * kBlockSize;

// Socket error codes in the numbering the program reports, with their descriptions.
const std::map<int, const char*>& socketErrorDescriptions()
{
    // Built once, on the first call; SocketErrorText looks codes up here, and a code that is
    // absent gets the "Unknown Error No." text instead.
    static const std::map<int, const char*> table {
        { 10004, "Interrupted system call" },
        { 10013, "Permission denied" },
        { 10014, "Bad address" },
        { 10022, "Invalid argument" },
        { 10024, "Too many open files" },
        { 10035, "Operation would block" },
        { 10036, "Operation now in progress" },
        { 10037, "Operation already in progress" },
        { 10038, "Socket operation on non-socket" },
        { 10039, "Destination address required" },
        { 10040, "Message too long" },
        { 10041, "Protocol wrong type for socket" },
        { 10042, "Bad protocol option" },
        { 10043, "Protocol not supported" },
        { 10044, "Socket type not supported" },
        { 10045, "Operation not supported on socket" },
        { 10046, "Protocol family not supported" },
        { 10047, "Address family not supported by protocol family" },
        { 10048, "Address already in use" },
        { 10049, "Can't assign requested address" },
        { 10050, "Network is down" },
        { 10051, "Network is unreachable" },
        { 10052, "Network dropped connection on reset" },
        { 10053, "Software caused connection abort" },
        { 10054, "Connection reset by peer" },
        { 10055, "No buffer space available" },
        { 10056, "Socket is already connected" },
        { 10057, "Socket is not connected" },
        { 10058, "Can't send after socket shutdown" },
        { 10060, "Connection timed out" },
        { 10061, "Connection refused" },
        { 10064, "Host is down" },
        { 10065, "No route to host" },
        { 11001, "Host not found" },
        { 11002, "Non-authoritative host not found" },
        { 11004, "Valid name, no data record of requested type" },
    };
    return table;
}

// Maps Qt's socket error to a code of that table, so OnError and the exception text share one
// numbering; any error not listed becomes 10053.
int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return 10053;
    }
}

// The run of leading decimal digits (at most ten) of a reply line; 0 when there is none.
qint64 replyCode(const QByteArray& line)
{
    // For example, "226 Transfer complete" gives 226 and "-x" gives 0; at most ten digits keep
    // toLongLong in range, and readReply clamps the result to int.
    qsizetype n = 0;
    while (n < line.size() && n < 10 && line[n] >= '0' && line[n] <= '9')
        ++n;
    return n == 0 ? 0 : line.left(n).toLongLong();
}

QByteArray withoutLineEnd(QByteArray line)
{
    // Strips any mix of CR and LF at the end, so both "x\r\n" and a bare "x\n" become "x".
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// What the dialogue shows of a command line: a password never.
QByteArray shownCommand(const QByteArray& line)
{
    // The test is case-insensitive but needs the blank: "pass secret" is shown as "PASS", while
    // "PASSX" is shown as it is.
    return line.left(5).toUpper() == "PASS " ? QByteArray("PASS") : line;
}

TCmdType commandType(const QByteArray& line)
{
    // The first word runs up to the first blank, or is the whole line, and is upper-cased, so "cwd
    // /tmp" maps to cmdChangeDir. PWD matches only as the whole line, so "PWD x" falls through to
    // cmdDoCommand.
    const QByteArray word = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
    if (word == "CWD")
        return cmdChangeDir;
    if (word == "DELE")
        return cmdDelete;
    if (word == "MKD")
        return cmdMakeDir;
    if (word == "RMD")
        return cmdRemoveDir;
    if (line.toUpper() == "PWD")
        return cmdCurrentDir;
    return cmdDoCommand;
}

} // namespace

// For example, 10061 yields "10061:Connection refused", while a code absent from the table, such
// as 5, yields "Unknown Error No. 5".
QByteArray SocketErrorText(int code)
{
    const auto found = socketErrorDescriptions().find(code);
    if (found == socketErrorDescriptions().end())
        return "Unknown Error No. " + QByteArray::number(code);
    return QByteArray::number(code) + ':' + found->second;
}

// The control socket is a child of this object, so Qt deletes it together with the client.
TNMFTP::TNMFTP(QObject* parent)
    : QObject(parent)
    , m_control(new QTcpSocket(this))
{
    // What the server sends ahead of our reading stays bounded: reply lines are short.
    m_control->setReadBufferSize(8 * kMaxReplyLineBytes);
}

TNMFTP::~TNMFTP() = default;

void TNMFTP::status(int level, const QByteArray& text)
{
    // A message goes out only when its level is at most ReportLevel; higher levels are dropped
    // silently.
    if (level <= ReportLevel)
        emit OnStatus(this, text);
}

// Each public operation calls this first, so an Abort left over from an earlier operation cannot
// cancel the next one.
void TNMFTP::startOperation() { m_cancel = false; }

void TNMFTP::Abort()
{
    // Only a flag: the running waitUntil sees it on its next pass, after processEvents returns,
    // and ends with Cancelled.
    m_cancel = true;
    status(StatusLevel::Internal, "Canceling");
}

TNMFTP::WaitEnd TNMFTP::waitUntil(const std::function<bool()>& done)
{
    // Each wait that has no deadline of its own gets a fresh TimeOut, so a long transfer is
    // limited per wait, not as a whole. A negative TimeOut never expires; zero expires at once
    // unless the condition already holds.
    return waitUntil(done, QDeadlineTimer(TimeOut));
}

TNMFTP::WaitEnd TNMFTP::waitUntil(const std::function<bool()>& done, const QDeadlineTimer& deadline)
{
    // Socket events, Abort and the caller's own events all wake the loop below; this timer wakes it
    // when the time is up (set again should it fire before the deadline).
    QTimer timeUp;
    timeUp.setSingleShot(true);
    timeUp.setTimerType(Qt::PreciseTimer);
    // The condition is tested before the cancel flag and the deadline, so a wait whose condition
    // already holds succeeds even after Abort or expiry.
    while (!done()) {
        if (m_cancel)
            return WaitEnd::Cancelled;
        if (deadline.hasExpired())
            return WaitEnd::TimedOut;
        // The timer is armed only while it is idle; if it fired early, the next pass arms it again
        // with the remaining time.
        if (!timeUp.isActive() && !deadline.isForever())
            timeUp.start(static_cast<int>(deadline.remainingTime()));
        // WaitForMoreEvents blocks until something arrives, and without the timer a wait with no
        // socket activity would never wake to see the deadline. Any other handler of the
        // application can run here, including one that calls Abort.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return WaitEnd::Done;
}

void TNMFTP::requireConnection()
{
    // Each command except Connect, Close and Disconnect passes through here; without a login it
    // emits OnConnectionRequired and then throws ENetError.
    if (m_connected)
        return;
    bool handled = false;
    emit OnConnectionRequired(handled);
    throw ENetError("Not Connected");
}

[[noreturn]] void TNMFTP::socketError(QTcpSocket& socket)
{
    // Marked noreturn, and callers rely on that to end their branch; the code is narrowed to 16
    // bits for OnError.
    const int code = socketErrorCode(socket.error());
    const QByteArray text = SocketErrorText(code);
    emit OnError(this, static_cast<quint16>(code), text);
    throw ESockError(text);
}

void TNMFTP::brokenControl()
{
    // With m_connected cleared, later commands stop in requireConnection until Connect succeeds
    // again; the socket itself is left to closeControl.
    m_connected = false;
    socketError(*m_control);
}

// ---- connecting ----------------------------------------------------------------------------

QByteArray TNMFTP::resolveHost()
{
    // A literal address skips the lookup and its wait, and is returned in Qt's normalized text
    // form.
    const QHostAddress literal(QString::fromLatin1(Host));
    if (!literal.isNull())
        return literal.toString().toLatin1();

    // At most two lookups run: a second runs only when the first gave no address and an
    // OnInvalidHost handler set handled.
    for (int attempt = 0; attempt < 2; ++attempt) {
        status(StatusLevel::Internal, "Resolve Host");
        std::optional<QHostInfo> result;
        // The answer is delivered to a functor tied to this local object, so once the object is
        // destroyed at the end of the pass, a late answer can no longer write into result.
        QObject context; // the answer is dropped once this wait is over
        const int id = QHostInfo::lookupHost(QString::fromUtf8(Host), &context,
                                             [&result](const QHostInfo& info) { result = info; });
        const WaitEnd end = waitUntil([&result] { return result.has_value(); });
        if (end != WaitEnd::Done) {
            QHostInfo::abortHostLookup(id);
            throw ESockError(end == WaitEnd::TimedOut ? "Host Lookup Timed Out" : "Host Lookup Canceled");
        }
        // HostNotFound is not thrown here: it leaves the address list empty and so reaches the
        // OnInvalidHost path below.
        if (result->error() != QHostInfo::NoError && result->error() != QHostInfo::HostNotFound)
            throw ESockError("Host Lookup Failed");
        // IPv4 first: the PORT command carries four numbers.
        QHostAddress chosen;
        for (const QHostAddress& a : result->addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = a;
                break;
            }
        }
        // A host with only IPv6 addresses gets its first one; active mode later refuses to listen
        // on a non-IPv4 local address.
        if (chosen.isNull() && !result->addresses().isEmpty())
            chosen = result->addresses().first();
        if (!chosen.isNull())
            return chosen.toString().toLatin1();
        bool handled = false;
        emit OnInvalidHost(handled);
        if (!handled)
            break;
    }
    // Reached when no address came back and no handler asked for another try, or after the second
    // try.
    throw ESockError("Null Remote Address");
}

void TNMFTP::openControl(const QByteArray& address)
{
    // Aborting first drops whatever an earlier connection left, so connectToHost starts from the
    // unconnected state. The wait below then ends on either outcome: a connection, or a failure
    // that returns the socket to unconnected.
    m_control->abort();
    status(StatusLevel::Internal, "Connecting");
    m_control->connectToHost(QHostAddress(QString::fromLatin1(address)), static_cast<quint16>(Port));
    const WaitEnd end = waitUntil([this] {
        return m_control->state() == QAbstractSocket::ConnectedState
            || m_control->state() == QAbstractSocket::UnconnectedState;
    });
    if (end == WaitEnd::Done && m_control->state() == QAbstractSocket::ConnectedState) {
        // m_open records that OnDisconnect is owed on closing; m_connected is set only after the
        // login.
        m_open = true;
        return;
    }
    m_control->abort();
    emit OnConnectionFailed(this);
    throw ESockError(end == WaitEnd::TimedOut   ? "Connection Timed out"
                     : end == WaitEnd::Cancelled ? "Connection Canceled"
                                                 : "Connection Failed");
}

void TNMFTP::Connect()
{
    startOperation();
    // Calling Connect while logged in does nothing.
    if (m_connected)
        return;
    // Discards stale bytes so that the first reply read is the new greeting.
    if (m_control->isOpen())
        m_control->readAll(); // whatever an earlier connection left behind
    m_remoteAddress = resolveHost();
    emit OnHostResolved(this);
    m_binary = false; // a new connection starts in the server's default type
    openControl(m_remoteAddress);
    try {
        const Reply greeting = readReply();
        // A greeting above 400, such as 421, ends the attempt; a greeting of exactly 400 does not.
        if (greeting.code > 400) {
            emit OnConnectionFailed(this);
            throw FTPException(greeting.line);
        }
        // Emitted when either value is empty; UserID and Password are read after this, so a
        // handler can still fill them in.
        if (UserID.isEmpty() || Password.isEmpty()) {
            bool handled = false;
            emit OnAuthenticationNeeded(handled);
        }
        // Replies from 401 to 599 refuse. A reply of 230 logs in without PASS, 331 asks for PASS,
        // and any other code, such as 332, is taken as logged in.
        const auto refused = [](const Reply& r) { return r.code >= 401 && r.code <= 599; };
        sendLine("USER " + UserID, "USER " + UserID);
        Reply reply = readReply();
        if (!refused(reply) && reply.code == 331) {
            // The dialogue shows only the word PASS, never the password.
            sendLine("PASS " + Password, "PASS");
            reply = readReply();
        }
        if (refused(reply)) {
            emit OnConnectionFailed(this);
            throw FTPException(reply.line);
        }
        m_connected = true;
        emit OnConnect(this);
    } catch (...) {
        // Any failure after the socket opened closes it, emits OnDisconnect and clears all flags
        // before the exception goes on.
        m_connected = false;
        closeControl();
        status(StatusLevel::Internal, "Disconnected");
        throw;
    }
}

void TNMFTP::closeControl()
{
    status(StatusLevel::Internal, "Disconnecting");
    status(StatusLevel::Buffer, "Request Close Socket");
    // abort rather than a graceful close: unsent bytes are dropped and nothing waits. closeData
    // then drops any data socket or listener.
    m_control->abort();
    closeData();
    // OnDisconnect comes only when the socket had opened, so calling Close twice emits it once.
    const bool wasOpen = m_open;
    m_open = false;
    m_connected = false;
    m_binary = false;
    if (wasOpen)
        emit OnDisconnect(this);
}

void TNMFTP::Close()
{
    startOperation();
    closeControl();
}

void TNMFTP::Disconnect()
{
    startOperation();
    // Without a login it returns without closing anything; Close releases a socket that a failed
    // reply left open.
    if (!m_connected)
        return;
    Reply reply;
    // The error is held so that the socket closes even when QUIT cannot be sent or answered, and
    // is rethrown afterwards.
    std::exception_ptr error;
    try {
        sendLine("QUIT", "QUIT");
        reply = readReply();
    } catch (...) {
        error = std::current_exception();
    }
    closeControl();
    if (error)
        std::rethrow_exception(error);
    // A QUIT reply from 301 to 599 throws, after closing; the usual 221 passes.
    if (reply.code >= 301 && reply.code <= 599)
        throw FTPException(reply.line);
}

// ---- the control connection ------------------------------------------------------------------

void TNMFTP::sendLine(const QByteArray& line, const QByteArray& shown)
{
    // An empty shown text keeps the command out of the dialogue, as for PASV and PORT.
    if (!shown.isEmpty())
        status(StatusLevel::Dialogue, shown);
    if (m_control->state() != QAbstractSocket::ConnectedState)
        brokenControl();
    m_control->write(line + "\r\n");
    // Waits until Qt has passed the whole line to the system, or the connection dropped; the check
    // below tells the two apart.
    const WaitEnd end = waitUntil([this] {
        return m_control->bytesToWrite() == 0 || m_control->state() != QAbstractSocket::ConnectedState;
    });
    if (end == WaitEnd::Cancelled)
        throw EAbortError("Socket send aborted");
    if (end == WaitEnd::TimedOut)
        throw ESockError("Socket send timed out");
    // Bytes still queued here mean the socket left the connected state before sending them.
    if (m_control->bytesToWrite() != 0)
        brokenControl();
}

// One line of a reply, without its line end. The time left for the whole reply bounds the wait.
QByteArray TNMFTP::readControlLine(const QDeadlineTimer& deadline)
{
    // A line of the longest allowed length with its CR LF fits; anything longer is refused as soon
    // as that much has arrived without a line end.
    constexpr qint64 longest = kMaxReplyLineBytes + 2;
    const auto lineOrOverflow = [this] {
        // The constructor capped the read buffer, so waiting for an overflow cannot let buffered
        // data grow without bound.
        return m_control->canReadLine() || m_control->bytesAvailable() > longest;
    };
    for (;;) {
        if (lineOrOverflow()) {
            // Looks for a line end within the first longest + 1 bytes. If none is there, or the
            // line without its ending is over the limit, the reply is refused.
            const qsizetype end = m_control->peek(longest + 1).indexOf('\n');
            const QByteArray line = end < 0 ? QByteArray() : withoutLineEnd(m_control->read(end + 1));
            if (end < 0 || line.size() > kMaxReplyLineBytes)
                replyTooLong("a reply line longer than " + QByteArray::number(kMaxReplyLineBytes) + " bytes");
            return line;
        }
        // Checked only after buffered data, so a reply sent just before the server closed is still
        // read.
        if (m_control->state() != QAbstractSocket::ConnectedState)
            brokenControl();
        // The reply's own deadline is used, not a fresh TimeOut.
        const WaitEnd end = waitUntil(
            [&] { return lineOrOverflow() || m_control->state() != QAbstractSocket::ConnectedState; }, deadline);
        if (end == WaitEnd::Cancelled)
            throw EAbortError("Socket readln aborted");
        if (end == WaitEnd::TimedOut)
            throw ESockError("Socket readln timed out");
    }
}

// A reply beyond the limits: the rest of the stream cannot be trusted, so the connection is given up
// (OnDisconnect follows when the owner closes it).
void TNMFTP::replyTooLong(const QByteArray& why)
{
    // abort discards the unread rest of the reply; m_open stays set, so OnDisconnect still comes
    // from closeControl.
    m_connected = false;
    m_control->abort();
    throw ESockError("The server sent " + why + "; the connection was closed");
}

QByteArray TNMFTP::masked(const QByteArray& line) const
{
    // Every occurrence of the password is replaced before a reply is shown or put in an exception;
    // raw keeps the original for parsing.
    return Password.isEmpty() ? line : SubstituteAll(Password, kPasswordMask, line);
}

TNMFTP::Reply TNMFTP::readReply()
{
    // The time-out bounds the whole reply, however many continuation lines the server sends.
    const QDeadlineTimer deadline(TimeOut);
    Reply reply;
    reply.raw = readControlLine(deadline);
    reply.line = masked(reply.raw);
    status(StatusLevel::Dialogue, reply.line);
    // replyCode can yield up to ten nines, which is clamped to the int range.
    reply.code = static_cast<int>(std::min<qint64>(replyCode(reply.raw), 0x7fffffff));
    // For example, "220-Welcome" starts a reply that ends with "220 ready" or a bare "220". The
    // code stays the first line's code, while raw and line end up holding the last line.
    if (reply.raw.size() > 3 && reply.raw[3] == '-') {
        // Continued: lines up to the one that starts with the same code and a blank.
        const QByteArray code = reply.raw.left(3);
        for (int lines = 1;; ++lines) {
            // The first line counts toward the limit, so at most kMaxReplyLines - 1 continuation
            // lines are read.
            if (lines >= kMaxReplyLines)
                replyTooLong("a reply of more than " + QByteArray::number(kMaxReplyLines) + " lines");
            reply.raw = readControlLine(deadline);
            reply.line = masked(reply.raw);
            status(StatusLevel::Dialogue, reply.line);
            if (reply.raw == code || reply.raw.startsWith(code + ' '))
                break;
        }
    }
    return reply;
}

bool TNMFTP::checkReply(const Reply& reply, int firstFailure, TCmdType type, bool final)
{
    // A code below firstFailure, or above 599, counts as success, and so does a reply with no
    // digits (code 0). With 400, 250 passes and 550 fails; with 301, used for preliminary steps,
    // 150 passes and 350 fails.
    if (reply.code < firstFailure || reply.code > 599) {
        // Preliminary steps pass final as false, so OnSuccess comes once, at the end of the whole
        // operation.
        if (final)
            emit OnSuccess(type);
        return true;
    }
    // Codes from 500 to 502 also raise OnUnSupportedFunction before OnFailure.
    if (reply.code >= 500 && reply.code <= 502)
        emit OnUnSupportedFunction(type);
    bool handled = false;
    emit OnFailure(handled, type);
    if (!handled)
        throw FTPException(reply.line);
    // False only when a handler took the failure; callers then stop without throwing.
    return false;
}

TNMFTP::Reply TNMFTP::simpleCommand(const QByteArray& line, TCmdType type)
{
    startOperation();
    requireConnection();
    sendLine(line, shownCommand(line));
    const Reply reply = readReply();
    // The result is ignored, so a failure that a handler took still returns its reply.
    checkReply(reply, 400, type);
    return reply;
}

void TNMFTP::ChangeDir(const QByteArray& path) { simpleCommand("CWD " + path, cmdChangeDir); }
void TNMFTP::MakeDirectory(const QByteArray& path) { simpleCommand("MKD " + path, cmdMakeDir); }
void TNMFTP::Delete(const QByteArray& name) { simpleCommand("DELE " + name, cmdDelete); }
void TNMFTP::DoCommand(const QByteArray& line) { simpleCommand(line, commandType(line)); }

void TNMFTP::Rename(const QByteArray& from, const QByteArray& to)
{
    startOperation();
    requireConnection();
    sendLine("RNFR " + from, "RNFR " + from);
    const Reply pending = readReply();
    // 350 asks for RNTO; anything else ends the transaction with that reply.
    if (pending.code != 350) {
        // A reply under 400 other than 350, such as 250, is recast as 550 with the server's text,
        // so it counts as a failure.
        checkReply(pending.code >= 400 ? pending : Reply { 550, pending.line }, 400, cmdRename);
        return;
    }
    sendLine("RNTO " + to, "RNTO " + to);
    checkReply(readReply(), 400, cmdRename);
}

// ---- data connections ------------------------------------------------------------------------

void TNMFTP::closeData()
{
    if (m_data) {
        m_data->abort();
        // Deletion waits for the event loop, but the pointers are cleared at once, so later code
        // sees no data connection.
        m_data->deleteLater();
        m_data = nullptr;
    }
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
}

bool TNMFTP::openDataConnection(TCmdType type)
{
    closeData();
    if (Passive) {
        sendLine("PASV", QByteArray());
        const Reply reply = readReply();
        // With the threshold 301, the usual 227 passes.
        if (!checkReply(reply, 301, type, false))
            return false;
        // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the six numbers after the code.
        QList<int> numbers;
        // The first three characters are skipped, so the reply code is not taken as a number. For
        // example, "227 Entering Passive Mode (10,0,0,1,19,137)" gives port 19 * 256 + 137 = 5001.
        const QByteArray rest = reply.raw.mid(3);
        qsizetype i = 0;
        while (i < rest.size() && numbers.size() < 6) {
            if (rest[i] >= '0' && rest[i] <= '9') {
                qsizetype j = i;
                while (j < rest.size() && rest[j] >= '0' && rest[j] <= '9')
                    ++j;
                numbers.append(rest.mid(i, j - i).toInt());
                i = j;
            } else {
                ++i;
            }
        }
        // The first four numbers are read but not used; port bytes above 255 are refused.
        if (numbers.size() < 6 || numbers[4] > 255 || numbers[5] > 255)
            throw ESockError("Invalid passive mode reply: " + reply.line);
        // The data connection goes to the server the control connection reached, whatever address
        // the reply names: a reply naming another host must not make us connect there.
        const quint16 port = static_cast<quint16>(numbers[4] * 256 + numbers[5]);
        m_data = new QTcpSocket(this);
        m_data->connectToHost(m_control->peerAddress(), port);
        const WaitEnd end = waitUntil([this] {
            return m_data->state() == QAbstractSocket::ConnectedState
                || m_data->state() == QAbstractSocket::UnconnectedState;
        });
        if (end == WaitEnd::Cancelled)
            throw EAbortError("Data connection canceled");
        if (end == WaitEnd::TimedOut)
            throw ESockError("Data connection timed out");
        // A failed connect returns the socket to the unconnected state, and socketError throws.
        if (m_data->state() != QAbstractSocket::ConnectedState)
            socketError(*m_data);
        return true;
    }

    m_listener = new QTcpServer(this);
    // Active mode listens on the local address of the control connection, on a port the system
    // picks, because PORT can carry only an IPv4 address.
    const QHostAddress local = m_control->localAddress();
    bool isIPv4 = false;
    const quint32 ip = local.toIPv4Address(&isIPv4);
    if (!isIPv4 || !m_listener->listen(local, 0))
        throw ESockError("Cannot listen for a data connection on " + local.toString().toLatin1());
    const quint16 port = m_listener->serverPort();
    const QByteArray command = "PORT " + QByteArray::number((ip >> 24) & 0xff) + ',' + QByteArray::number((ip >> 16) & 0xff)
        + ',' + QByteArray::number((ip >> 8) & 0xff) + ',' + QByteArray::number(ip & 0xff) + ','
        + QByteArray::number(port >> 8) + ',' + QByteArray::number(port & 0xff);
    sendLine(command, QByteArray());
    return checkReply(readReply(), 301, type, false);
}

void TNMFTP::acceptDataConnection()
{
    // In passive mode there is no listener, and m_data is already connected.
    if (!m_listener)
        return;
    // Only the server the control connection reached may open the data connection.
    const QHostAddress server = m_control->peerAddress();
    for (;;) {
        const WaitEnd end = waitUntil([this] { return m_listener->hasPendingConnections(); });
        if (end == WaitEnd::Cancelled)
            throw EAbortError("Data connection canceled");
        if (end == WaitEnd::TimedOut)
            throw ESockError("Data connection timed out");
        QTcpSocket* socket = m_listener->nextPendingConnection();
        // A connection from any other address is aborted and the wait starts again, each time with
        // a fresh TimeOut.
        if (socket->peerAddress().isEqual(server, QHostAddress::TolerantConversion)) {
            m_data = socket;
            m_data->setParent(this);
            break;
        }
        socket->abort();
        socket->deleteLater();
    }
    // The listener closes after the first accepted connection, so no second one can arrive.
    m_listener->close();
    m_listener->deleteLater();
    m_listener = nullptr;
}

void TNMFTP::sendFile(QIODevice& file)
{
    acceptDataConnection();
    emit OnTransactionStart(this);
    status(StatusLevel::Internal, "Transaction");
    const auto gone = [this] { return m_data->state() != QAbstractSocket::ConnectedState; };
    const auto wait = [&](const std::function<bool()>& done) {
        const WaitEnd end = waitUntil(done);
        if (end == WaitEnd::Cancelled)
            throw EAbortError("Socket send aborted");
        if (end == WaitEnd::TimedOut)
            throw ESockError("Socket send timed out");
        // A connection that is gone with nothing left queued is not an error, because all its
        // bytes went out.
        if (gone() && m_data->bytesToWrite() > 0)
            socketError(*m_data);
    };
    // One buffer is reused for every block.
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(block.data(), kBlockSize);
        if (n < 0)
            throw ENetError("Cannot read the local file: " + file.errorString().toUtf8());
        if (n == 0)
            break;
        if (gone())
            socketError(*m_data);
        status(StatusLevel::Buffer, "Sending Buffer");
        m_data->write(block.constData(), n);
        // Flow control: writing resumes only when the queue falls below kMaxQueued; m_bytesSent
        // counts the bytes handed to the socket.
        wait([&] { return m_data->bytesToWrite() < kMaxQueued || gone(); });
        m_bytesSent += n;
        emit OnPacketSent(this);
    }
    // Drains the queue; disconnectFromHost then closes gracefully, which marks the end of the file
    // for the server's STOR.
    wait([&] { return m_data->bytesToWrite() == 0 || gone(); });
    emit OnTransactionStop(this);
    m_data->disconnectFromHost();
    wait([&] { return gone(); });
    closeData();
}

void TNMFTP::receiveListing()
{
    acceptDataConnection();
    emit OnTransactionStart(this);
    status(StatusLevel::Internal, "Transaction");
    QByteArray pending;
    for (;;) {
        // The listing has no length: it ends when the server closes the data connection.
        const WaitEnd end = waitUntil([this] {
            return m_data->bytesAvailable() > 0 || m_data->state() != QAbstractSocket::ConnectedState;
        });
        if (end == WaitEnd::Cancelled)
            throw EAbortError("Socket readln aborted");
        if (end == WaitEnd::TimedOut)
            throw ESockError("Socket readln timed out");
        const QByteArray bytes = m_data->readAll();
        // Nothing to read after the wait means the socket has left the connected state.
        // RemoteHostClosedError is the normal end of a listing; any other error throws.
        if (bytes.isEmpty()) {
            if (m_data->error() != QAbstractSocket::RemoteHostClosedError)
                socketError(*m_data);
            break;
        }
        m_bytesRecvd += bytes.size();
        pending += bytes;
        qsizetype lineEnd;
        // Each LF ends one item with its CR stripped; a line split across packets waits in
        // pending.
        while ((lineEnd = pending.indexOf('\n')) >= 0) {
            emit OnListItem(withoutLineEnd(pending.left(lineEnd + 1)));
            pending.remove(0, lineEnd + 1);
        }
        emit OnPacketRecvd(this);
    }
    // A last line without LF is still delivered.
    if (!pending.isEmpty())
        emit OnListItem(withoutLineEnd(pending));
    emit OnTransactionStop(this);
    closeData();
}

void TNMFTP::List()
{
    startOperation();
    // Waits run the event loop, so a handler could call List again during a listing; this flag
    // refuses that.
    if (m_listing)
        throw ENetError("A list command is already being processed!");
    requireConnection();
    m_listing = true;
    // Clears m_listing on every exit, including exceptions.
    struct Done {
        TNMFTP* ftp;
        ~Done() { ftp->m_listing = false; }
    } done { this };
    m_bytesSent = m_bytesRecvd = 0;
    try {
        if (!openDataConnection(cmdList)) {
            closeData(); // a refused data connection the owner handled
            return;
        }
        sendLine("LIST", "LIST");
        if (!checkReply(readReply(), 301, cmdList, false)) {
            closeData();
            return;
        }
        receiveListing();
    } catch (...) {
        closeData();
        throw;
    }
    // The closing reply after the data, such as 226, is the final step, so OnSuccess is emitted
    // here.
    checkReply(readReply(), 400, cmdList);
}

void TNMFTP::Upload(const QString& localFile, const QByteArray& remoteName)
{
    startOperation();
    requireConnection();
    // An empty remoteName stores the file under its local file name.
    const QByteArray name = remoteName.isEmpty() ? QFile::encodeName(QFileInfo(localFile).fileName()) : remoteName;
    m_bytesSent = m_bytesRecvd = 0;
    try {
        QFile file(localFile);
        if (!file.open(QIODevice::ReadOnly))
            throw ENetError("Cannot open " + QFile::encodeName(localFile) + ": " + file.errorString().toUtf8());
        if (!m_binary) {
            // Binary: the file arrives byte for byte, so that its size can be checked.
            sendLine("TYPE I", "TYPE I");
            if (!checkReply(readReply(), 400, cmdUpload, false))
                return;
            m_binary = true;
        }
        if (!openDataConnection(cmdUpload)) {
            closeData(); // a refused data connection the owner handled
            return;
        }
        sendLine("STOR " + name, "STOR " + name);
        // With the threshold 301, the preliminary 150 or 125 passes.
        if (!checkReply(readReply(), 301, cmdUpload, false)) {
            closeData();
            return;
        }
        sendFile(file);
        // A transfer the server reports as failed (426, 451, 552...) is a failure, not a success.
        if (!checkReply(readReply(), 400, cmdUpload, false))
            return;
        // Reached only when the closing reply was under 400, or above 599.
        checkStoredSize(name);
    } catch (const FTPException&) {
        // This also covers the FTPException from checkStoredSize, raised after its OnFailure.
        closeData(); // a refusing reply: the failure events have run already
        throw;
    } catch (const ENetError&) {
        // An ENetError that did not come from a reply gets its OnFailure here; a handler that sets
        // handled suppresses the exception.
        closeData();
        bool handled = false;
        emit OnFailure(handled, cmdUpload);
        if (!handled)
            throw;
        return;
    }
}

// A server may answer 226 for a file it did not keep whole: what it holds must be what was sent.
// A server without SIZE cannot be asked; its 226 is taken as it is.
void TNMFTP::checkStoredSize(const QByteArray& name)
{
    sendLine("SIZE " + name, "SIZE " + name);
    const Reply reply = readReply();
    // These replies mean the server does not take SIZE, so the upload counts as done.
    if (reply.code == 500 || reply.code == 501 || reply.code == 502 || reply.code == 504) {
        emit OnSuccess(cmdUpload);
        return;
    }
    bool ok = false;
    // For example, "213 1048576" gives 1048576, compared with m_bytesSent; any other reply, such
    // as 550, leaves ok false and fails below.
    const qint64 stored = reply.code == 213 ? reply.raw.mid(4).trimmed().toLongLong(&ok) : -1;
    if (ok && stored == m_bytesSent) {
        emit OnSuccess(cmdUpload);
        return;
    }
    const QByteArray held = ok ? QByteArray::number(stored) + " bytes" : "nothing it can measure (" + reply.line + ")";
    bool handled = false;
    emit OnFailure(handled, cmdUpload);
    if (!handled)
        throw FTPException("Upload incomplete: " + QByteArray::number(m_bytesSent) + " bytes were sent, the server holds "
                           + held + " of " + name);
}

} // namespace bramik::net
