/*
 * Sends mail over SMTP with one libcurl easy handle kept across calls, so connect() and later
 * sends can reuse one connection. prepareHandle builds the handle from the account once. perform
 * runs it and turns libcurl's code, the last failure reply and the flags the callbacks set into a
 * TSmtpError. The callbacks share State: the debug callback logs the dialogue with credentials
 * hidden and tracks AUTH, the prereq callback refuses to go on unauthenticated, and the socket
 * callbacks record the descriptor so cancel() can shut it from another thread.
 */
#include "net/SmtpClient.h"

#include <QSysInfo>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace bramik {

namespace {

// Port 465 uses the smtps scheme, with TLS from the first byte; any other port uses smtp with
// STARTTLS.
constexpr int kImplicitTlsPort = 465;

void initialiseCurlOnce()
{
    // call_once makes curl_global_init run once per process, however many clients are created.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The host name goes into the URL path and EHLO. An empty name, or one with anything but letters,
// digits, dots and hyphens, becomes "localhost".
QByteArray ehloName()
{
    const QByteArray name = QSysInfo::machineHostName().toLatin1();
    for (const char c : name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'))
            return "localhost";
    }
    return name.isEmpty() ? QByteArray("localhost") : name;
}

// Lines shorter than three characters never count as failures.
bool replyIsFailure(const QByteArray& reply)
{
    return reply.size() >= 3 && (reply[0] == '4' || reply[0] == '5');
}

} // namespace

struct TSmtpClient::State {
    CURL* curl = nullptr;
    TSmtpAccount account;
    LogFunction log;
    std::atomic<bool> cancelled{false};

    // The socket of the open connection, so that cancel() can end a blocked read or write.
    std::mutex socketMutex;
    // Written by the socket callbacks on the transfer thread and read by cancel(), hence the
    // mutex.
    curl_socket_t socket = CURL_SOCKET_BAD;

    // What the exchange on the current connection has shown.
    bool authenticated = false;
    // True from AUTH until the first reply other than 334, so every line sent in between is logged
    // hidden.
    bool inAuthExchange = false;
    // Set by prereqCallback, so perform() can say why the transfer stopped.
    bool missingAuth = false;
    // After any failure, the next perform forces a new connection instead of reusing one in an
    // unknown state.
    bool reconnect = false;
    QByteArray lastFailureReply; // the last 4xx or 5xx reply of the current operation
    QByteArray setupError;

    // The message being uploaded.
    QByteArray data;
    qsizetype offset = 0;
    // Owned here and freed before a new list is built and in the destructor.
    curl_slist* recipients = nullptr;
    // perform clears the first byte before each transfer, so an old message is not reported again.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    void emitLine(const QByteArray& line)
    {
        if (log)
            log(line);
    }

    // A command on its way out, with whatever would reveal the credentials hidden.
    QByteArray onCommand(const QByteArray& line)
    {
        const QByteArray verb = line.left(5).toUpper();
        // A new greeting starts authentication over, as libcurl does after STARTTLS or on a new
        // connection.
        if (verb == "EHLO " || verb == "HELO ") {
            authenticated = false;
            inAuthExchange = false;
        }
        if (inAuthExchange)
            return "(credentials hidden)";
        if (verb == "AUTH ") {
            inAuthExchange = true;
            const QList<QByteArray> words = line.split(' ');
            // "AUTH PLAIN" followed by a third word keeps "AUTH PLAIN" and hides the rest; a
            // two-word line such as "AUTH LOGIN" is logged as it is.
            return words.size() > 2 ? words[0] + ' ' + words[1] + " (credentials hidden)" : line;
        }
        // A catch-all for any other line holding the password in clear or in base64.
        if (!account.password.isEmpty()
            && (line.contains(account.password) || line.contains(account.password.toBase64())))
            return "(credentials hidden)";
        return line;
    }

    void onReply(const QByteArray& line)
    {
        if (replyIsFailure(line))
            lastFailureReply = line;
        // 334 is a challenge within AUTH. Any other reply ends the exchange, and only 235 counts
        // as success.
        if (inAuthExchange && !line.startsWith("334")) {
            inAuthExchange = false;
            authenticated = line.startsWith("235");
        }
    }
};

namespace {

// Only libcurl's text and protocol lines are logged, prefixed "* ", "< " and "> "; data is
// skipped.
int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* state = static_cast<TSmtpClient::State*>(user);
    QByteArray prefix;
    switch (type) {
    case CURLINFO_TEXT: prefix = "* "; break;
    case CURLINFO_HEADER_IN: prefix = "< "; break;
    case CURLINFO_HEADER_OUT: prefix = "> "; break;
    default: return 0;
    }
    // One call may carry several lines, and each one is logged on its own.
    for (QByteArray line : QByteArray(data, static_cast<qsizetype>(size)).split('\n')) {
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (type == CURLINFO_HEADER_IN)
            state->onReply(line);
        else if (type == CURLINFO_HEADER_OUT)
            line = state->onCommand(line);
        else if (line.startsWith("TLSv") || line.startsWith("SSLv") || line.startsWith('['))
            continue; // handshake steps: the outcome follows as its own line
        state->emitLine(prefix + line);
    }
    return 0;
}

// Runs after the connection is set up (greeting, EHLO, STARTTLS, AUTH) and before the first
// command of the transfer: the place to refuse going on unauthenticated.
int prereqCallback(void* user, char*, char*, int, int)
{
    auto* state = static_cast<TSmtpClient::State*>(user);
    // Applies only with a password; an account without one may send unauthenticated. Aborting here
    // means MAIL FROM never went out.
    if (!state->account.password.isEmpty() && !state->authenticated) {
        state->missingAuth = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

int progressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero makes libcurl abort the transfer; perform then reports Cancelled from the flag.
    return static_cast<TSmtpClient::State*>(user)->cancelled ? 1 : 0;
}

size_t readCallback(char* buffer, size_t size, size_t count, void* user)
{
    auto* state = static_cast<TSmtpClient::State*>(user);
    const qsizetype room = static_cast<qsizetype>(size * count);
    // Returning 0 ends the upload. For example, 40000 bytes read into 16384-byte buffers go as
    // 16384, 16384, 7232, then 0.
    const qsizetype n = std::min(room, state->data.size() - state->offset);
    std::memcpy(buffer, state->data.constData() + state->offset, static_cast<size_t>(n));
    state->offset += n;
    return static_cast<size_t>(n);
}

// Every byte is reported as taken, so the ignored responses do not fail the transfer.
size_t discardCallback(char*, size_t size, size_t count, void*) { return size * count; }

curl_socket_t openSocketCallback(void* user, curlsocktype, curl_sockaddr* address)
{
    auto* state = static_cast<TSmtpClient::State*>(user);
    const curl_socket_t fd = ::socket(address->family, address->socktype, address->protocol);
    if (fd != CURL_SOCKET_BAD) {
        const std::lock_guard lock(state->socketMutex);
        state->socket = fd;
        // If cancel() ran before this socket was recorded, it found nothing to shut, so the new
        // socket is shut here instead.
        if (state->cancelled)
            ::shutdown(fd, SHUT_RDWR);
    }
    return fd;
}

int closeSocketCallback(void* user, curl_socket_t fd)
{
    auto* state = static_cast<TSmtpClient::State*>(user);
    const std::lock_guard lock(state->socketMutex);
    // Clears the record only for the recorded socket, so closing an older socket leaves a newer
    // one in place.
    if (state->socket == fd)
        state->socket = CURL_SOCKET_BAD;
    return ::close(fd);
}

} // namespace

TSmtpClient::TSmtpClient() : m_state(std::make_unique<State>()) { initialiseCurlOnce(); }

TSmtpClient::~TSmtpClient()
{
    // Cleared before disconnect(), so the "Disconnecting" line and the QUIT dialogue are not
    // logged.
    m_state->log = nullptr; // whoever listened may be gone already
    disconnect();
    // Freed after the handle's cleanup, while the handle may still point at the list.
    curl_slist_free_all(m_state->recipients);
}

void TSmtpClient::setAccount(const TSmtpAccount& account)
{
    disconnect();
    m_state->account = account;
    // A new account also clears an earlier cancel, so the client works again.
    m_state->cancelled = false;
    m_state->reconnect = false;
}

void TSmtpClient::setLog(LogFunction log) { m_state->log = std::move(log); }

void TSmtpClient::cancel()
{
    // The flag is set before the lock, so a socket opened afterwards is shut by
    // openSocketCallback.
    m_state->cancelled = true;
    const std::lock_guard lock(m_state->socketMutex);
    if (m_state->socket != CURL_SOCKET_BAD)
        ::shutdown(m_state->socket, SHUT_RDWR);
}

void TSmtpClient::disconnect()
{
    if (!m_state->curl)
        return;
    m_state->emitLine("* Disconnecting from the mail server");
    curl_easy_cleanup(m_state->curl); // sends QUIT on a connection that is still open
    m_state->curl = nullptr;
    // A new handle must authenticate again.
    m_state->authenticated = false;
    m_state->inAuthExchange = false;
}

void TSmtpClient::prepareHandle()
{
    State& s = *m_state;
    // Built once per account; setAccount and disconnect clear it so the next call rebuilds it.
    if (s.curl)
        return;
    s.curl = curl_easy_init();
    s.setupError.clear();
    CURL* c = s.curl;
    const TSmtpAccount& a = s.account;

    CURLU* url = curl_url();
    const bool implicitTls = a.port == kImplicitTlsPort;
    curl_url_set(url, CURLUPART_SCHEME, implicitTls ? "smtps" : "smtp", 0);
    // The path names this machine in EHLO.
    curl_url_set(url, CURLUPART_PATH, "/" + ehloName(), CURLU_URLENCODE);
    // A bad host or port is kept in setupError and no URL is set; perform then reports a Connect
    // error without contacting any server.
    if (a.host.isEmpty() || a.host.contains('\0') || curl_url_set(url, CURLUPART_HOST, a.host.constData(), 0) != CURLUE_OK)
        s.setupError = "The mail server name \"" + a.host + "\" is not a valid host name.";
    else if (a.port < 1 || a.port > 65535)
        s.setupError = "The mail server port " + QByteArray::number(a.port) + " is not a valid port.";
    else
        curl_url_set(url, CURLUPART_PORT, QByteArray::number(a.port).constData(), 0);
    char* text = nullptr;
    if (s.setupError.isEmpty() && curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK)
        curl_easy_setopt(c, CURLOPT_URL, text);
    curl_free(text);
    curl_url_cleanup(url);

    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Keeps just the one connection that calls reuse.
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, s.errorBuffer);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, debugCallback);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &s);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, prereqCallback);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &s);
    // Progress callbacks are off by default; turning them on lets progressCallback see a cancel
    // mid-transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &s);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readCallback);
    curl_easy_setopt(c, CURLOPT_READDATA, &s);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discardCallback);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, openSocketCallback);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &s);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, closeSocketCallback);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &s);
    if (a.connectTimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(a.connectTimeoutMs));

    // STARTTLS whenever offered; required before a password goes out.
    curl_easy_setopt(c, CURLOPT_USE_SSL, a.password.isEmpty() ? static_cast<long>(CURLUSESSL_TRY)
                                                              : static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!a.caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, a.caFile.toLocal8Bit().constData());
    if (!a.password.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, a.user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, a.password.constData());
        // Fixes the AUTH mechanism to LOGIN.
        curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
}

bool TSmtpClient::perform(TSmtpError* error)
{
    State& s = *m_state;
    s.errorBuffer[0] = '\0';
    s.missingAuth = false;
    s.lastFailureReply.clear();
    TSmtpError failure;
    CURLcode rc = CURLE_OK;
    // A cancelled client makes no network call until setAccount clears the flag.
    if (s.cancelled) {
        failure.kind = TSmtpError::Cancelled;
    } else if (!s.setupError.isEmpty()) {
        failure.kind = TSmtpError::Connect;
        failure.message = QString::fromUtf8(s.setupError);
    } else {
        if (s.reconnect) {
            s.emitLine("* The last exchange failed; connecting to the mail server again");
            curl_easy_setopt(s.curl, CURLOPT_FRESH_CONNECT, 1L);
        }
        rc = curl_easy_perform(s.curl);
        // Fresh connect applies to one transfer only.
        curl_easy_setopt(s.curl, CURLOPT_FRESH_CONNECT, 0L);
        if (rc == CURLE_OK) {
            s.reconnect = false;
            return true;
        }
    }
    // Every failure, including setup errors and cancels, makes the next transfer reconnect.
    s.reconnect = true;

    if (failure.kind == TSmtpError::None) {
        const QString detail = s.errorBuffer[0] ? QString::fromUtf8(s.errorBuffer)
                                                : QString::fromUtf8(curl_easy_strerror(rc));
        failure.message = detail;
        if (!s.lastFailureReply.isEmpty())
            failure.message += QStringLiteral(" (server: %1)").arg(QString::fromUtf8(s.lastFailureReply));
        // The order decides the kind: cancel, then missing AUTH, login denied, STARTTLS refused,
        // any 4xx or 5xx reply, and last the connection-level codes.
        if (s.cancelled) {
            failure.kind = TSmtpError::Cancelled;
        } else if (s.missingAuth) {
            failure.kind = TSmtpError::Authenticate;
            failure.message = QStringLiteral("The mail server offers no authentication (AUTH) although a password "
                                             "is set; nothing was sent.");
        } else if (rc == CURLE_LOGIN_DENIED) {
            failure.kind = TSmtpError::Authenticate;
        } else if (rc == CURLE_USE_SSL_FAILED) {
            failure.kind = TSmtpError::NoStartTls;
            failure.message = QStringLiteral("The mail server offers no STARTTLS, so the password is not sent: it "
                                             "would travel in clear text. Nothing was sent. (%1)").arg(detail);
        } else if (!s.lastFailureReply.isEmpty()) {
            failure.kind = TSmtpError::Refused;
        } else {
            // These codes mean no usable session came about, for example DNS failure, a refused
            // connection or a certificate failure.
            switch (rc) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_CONNECT:
            case CURLE_OPERATION_TIMEDOUT:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_GOT_NOTHING:
            case CURLE_WEIRD_SERVER_REPLY:
            case CURLE_URL_MALFORMAT:
                failure.kind = TSmtpError::Connect;
                break;
            default:
                failure.kind = TSmtpError::Other;
            }
        }
    }
    if (failure.kind == TSmtpError::Cancelled)
        failure.message = QStringLiteral("Cancelled.");
    long osError = 0;
    // The OS error of the last failed call; 0 leaves systemMessage empty.
    if (s.curl)
        curl_easy_getinfo(s.curl, CURLINFO_OS_ERRNO, &osError);
    if (osError != 0)
        failure.systemMessage = QString::fromLocal8Bit(std::strerror(static_cast<int>(osError)));
    if (error)
        *error = failure;
    return false;
}

bool TSmtpClient::connect(TSmtpError* error)
{
    prepareHandle();
    CURL* c = m_state->curl;
    // connect() only tries the session, with NOOP and no envelope or upload. It also clears
    // options left by an earlier send.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, nullptr);
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "NOOP");
    return perform(error);
}

bool TSmtpClient::send(const TMailMessage& message, TSmtpError* error)
{
    return sendComposed(message.fromAddress, message.to,
                        ComposeMessage(message, QDateTime::currentDateTime(), NewMessageId(message.fromAddress)),
                        error);
}

bool TSmtpClient::sendComposed(const QByteArray& from, const QByteArray& to, const QByteArray& data,
                               TSmtpError* error)
{
    State& s = *m_state;
    QString refusal;
    if (to.isEmpty())
        refusal = QStringLiteral("The message has no recipient address.");
    else if (!IsSendableAddress(to))
        refusal = QStringLiteral("The recipient address \"%1\" holds characters that cannot be sent.")
                      .arg(QString::fromUtf8(to.simplified()));
    else if (!IsSendableAddress(from))
        refusal = QStringLiteral("The sender address \"%1\" holds characters that cannot be sent.")
                      .arg(QString::fromUtf8(from.simplified()));
    if (!refusal.isEmpty()) {
        if (error)
            *error = TSmtpError{TSmtpError::Refused, refusal, QString()};
        return false;
    }

    prepareHandle();
    CURL* c = s.curl;
    curl_slist_free_all(s.recipients);
    // The angle brackets are added here, which is why addresses with < or > are refused above.
    s.recipients = curl_slist_append(nullptr, ("<" + to + ">").constData());
    s.data = data;
    // readCallback streams s.data from the start.
    s.offset = 0;
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    // libcurl copies the string, so the temporary is enough.
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, ("<" + from + ">").constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, s.recipients);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data.size()));
    return perform(error);
}

} // namespace bramik
