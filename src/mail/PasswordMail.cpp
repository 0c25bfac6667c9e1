/*
 * Checks an address with a byte-level state machine and finds the account that owns it by
 * case-insensitive comparison. It then builds the password message from the settings and that
 * account, and sends it over a fresh SMTP connection. SendPasswordMail chains these steps in that
 * order, with the server check between building and sending. A process-wide mutex serialises every
 * send, so callers on any thread queue up.
 */
#include "mail/PasswordMail.h"

#include "accounts/TUserList.h"
#include "base/Settings.h"
#include "mail/MessageTemplate.h"

#include <mutex>

namespace bramik {

namespace {

// Rejects space, control bytes, DEL and the listed specials; bytes from 128 up pass, so UTF-8
// local parts are accepted byte by byte.
bool isAtomCharacter(unsigned char c)
{
    if (c < 33 || c == 127)
        return false;
    return !QByteArray("()<>@,;:\\/\".[]").contains(static_cast<char>(c));
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

QString lowerCase(const QByteArray& text) { return QString::fromUtf8(text).toLower(); }

} // namespace

bool CheckEmailAddress(const QByteArray& text)
{
    // Each byte either moves the state or rejects at once. For "a.b@x-y.org": a goes to Atom, '.'
    // to LocalDot, b to Atom, '@' to DomainStart, x to DomainLabel, '-' to Hyphen, y to
    // DomainLabel, '.' to DomainStart with labels 2, and o to DomainLabel, so the address is
    // accepted.
    enum State { Start, Atom, Quoted, QuotedEscape, QuoteEnd, LocalDot, DomainStart, DomainLabel, Hyphen };
    State state = Start;
    int labels = 1;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (state) {
        case Start:
            if (isAtomCharacter(c)) state = Atom;
            else if (c == '"') state = Quoted;
            else return false;
            break;
        case Atom:
            if (c == '@') state = DomainStart;
            else if (c == '.') state = LocalDot;
            else if (!isAtomCharacter(c)) return false;
            break;
        case Quoted:
            if (c == '\\') state = QuotedEscape;
            else if (c == '"') state = QuoteEnd;
            else if (c == '\r') return false;
            break;
        // Any byte after a backslash is taken literally, so \" does not close the quoted part.
        case QuotedEscape:
            state = Quoted;
            break;
        case QuoteEnd:
            if (c == '@') state = DomainStart;
            else if (c == '.') state = LocalDot;
            else return false;
            break;
        case LocalDot:
            if (isAtomCharacter(c)) state = Atom;
            else if (c == '"') state = Quoted;
            else return false;
            break;
        case DomainStart:
            if (isLetter(c)) state = DomainLabel;
            else return false;
            break;
        case DomainLabel:
            if (c == '.') { state = DomainStart; ++labels; }
            else if (c == '-') state = Hyphen;
            else if (!isLetter(c) && !isDigit(c)) return false;
            break;
        case Hyphen:
            // Runs of hyphens stay here; only a letter or digit returns to DomainLabel, so a label
            // cannot end on a hyphen.
            if (isLetter(c) || isDigit(c)) state = DomainLabel;
            else if (c != '-') return false;
            break;
        }
    }
    // Empty text, a trailing dot or hyphen, and a single-label domain such as "a@b" all fail here.
    return state == DomainLabel && labels >= 2;
}

int FindAccountByEmail(const TUserList& users, const QByteArray& address)
{
    const QString wanted = lowerCase(address);
    for (int i = 0; i < users.Count(); ++i) {
        if (lowerCase(users.Item(i).email()) == wanted)
            return i;
    }
    return -1;
}

TSmtpAccount SmtpAccountFrom(const TSettings& settings, const QString& caFile)
{
    TSmtpAccount account;
    account.host = settings.smtpServer;
    account.port = settings.smtpPort;
    account.user = settings.smtpUsername;
    account.password = settings.smtpPassword;
    account.caFile = caFile;
    return account;
}

std::optional<TMailMessage> PasswordMessage(const TSettings& settings, const TUserList& users,
                                            const QByteArray& address)
{
    if (!CheckEmailAddress(address))
        return std::nullopt;
    const int index = FindAccountByEmail(users, address);
    if (index < 0)
        return std::nullopt;
    return PasswordMessageFor(settings, users.Item(index));
}

TMailMessage PasswordMessageFor(const TSettings& settings, const TUser& account)
{
    TMailMessage message;
    message.to = account.email();
    message.fromName = settings.myEmailName;
    message.fromAddress = settings.myEmail;
    message.subject = settings.sendPassEmailSubj;
    message.body = ExpandTemplate(settings.sendPassEmailText, account);
    return message;
}

bool SendMailOnce(const TSmtpAccount& account, const TMailMessage& message, QString* error)
{
    static std::mutex oneAtATime;
    // Held across connect, send and disconnect, so a second caller waits until the first
    // connection is closed.
    const std::lock_guard lock(oneAtATime);
    TSmtpClient client;
    client.setAccount(account);
    TSmtpError failure;
    const bool sent = client.connect(&failure) && client.send(message, &failure);
    client.disconnect();
    // The system text follows the message directly in parentheses: "Cannot connect" with "timed
    // out" gives "Cannot connect(timed out)".
    if (!sent && error)
        *error = failure.systemMessage.isEmpty()
                     ? failure.message
                     : failure.message + QLatin1Char('(') + failure.systemMessage + QLatin1Char(')');
    return sent;
}

bool SendPasswordMail(const TSettings& settings, const TUserList& users, const QByteArray& address,
                      QString* error, const QString& caFile)
{
    if (error)
        error->clear();
    const std::optional<TMailMessage> message = PasswordMessage(settings, users, address);
    if (!message)
        return false;
    // Checked only after the message is built, so a bad address or unknown account returns with an
    // empty error even when no server is set.
    if (settings.smtpServer.isEmpty()) {
        if (error)
            *error = QStringLiteral("No SMTP server is set.");
        return false;
    }
    return SendMailOnce(SmtpAccountFrom(settings, caFile), *message, error);
}

} // namespace bramik
